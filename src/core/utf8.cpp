/*
 * Walks the bytes once, sequence by sequence, and stops at the first fault. The lead byte fixes
 * the sequence's length and the range its second byte may take. first_invalid_utf8 runs the same
 * walk and keeps only the offset.
 */
#include "core/utf8.h"

namespace riduridiz {

Utf8Check check_utf8(std::span<const std::uint8_t> v) noexcept {
    const std::size_t len = v.size();
    std::size_t i = 0;
    while (i < len) {
        const std::uint8_t first = v[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        auto fail = [&](unsigned n) { return Utf8Check{false, start, n}; };
        // Continuation byte k of the sequence, or the end of the data.
        auto at = [&](std::size_t k, std::uint8_t& b) {
            if (start + k >= len) return false;
            b = v[start + k];
            return true;
        };
        auto cont = [](std::uint8_t b) { return (b & 0xc0) == 0x80; };
        std::uint8_t b1 = 0, b2 = 0, b3 = 0;
        // 0xc0 and 0xc1 are left out: they could only start overlong forms of ASCII.
        if (first >= 0xc2 && first <= 0xdf) {
            if (!at(1, b1)) return fail(0);
            if (!cont(b1)) return fail(1);
            i += 2;
        } else if (first >= 0xe0 && first <= 0xef) {
            if (!at(1, b1)) return fail(0);
            // After 0xe0 a second byte below 0xa0 would be overlong (e0 a0 80 is U+0800); after
            // 0xed one above 0x9f would be a surrogate (ed a0 80 is U+D800).
            const bool second_ok = (first == 0xe0)   ? (b1 >= 0xa0 && b1 <= 0xbf)
                                   : (first == 0xed) ? (b1 >= 0x80 && b1 <= 0x9f)
                                                     : cont(b1);
            // Judged before the third byte is looked for, so data ending in e0 80 is invalid (1),
            // not cut short (0).
            if (!second_ok) return fail(1);
            if (!at(2, b2)) return fail(0);
            if (!cont(b2)) return fail(2);
            i += 3;
        } else if (first >= 0xf0 && first <= 0xf4) {
            if (!at(1, b1)) return fail(0);
            // f0 90 80 80 is U+10000 and f4 8f bf bf is U+10FFFF, the two ends of the four-byte
            // range.
            const bool second_ok = (first == 0xf0)   ? (b1 >= 0x90 && b1 <= 0xbf)
                                   : (first == 0xf4) ? (b1 >= 0x80 && b1 <= 0x8f)
                                                     : cont(b1);
            if (!second_ok) return fail(1);
            if (!at(2, b2)) return fail(0);
            if (!cont(b2)) return fail(2);
            if (!at(3, b3)) return fail(0);
            if (!cont(b3)) return fail(3);
            i += 4;
        } else {
            // A stray continuation byte, 0xc0, 0xc1 or 0xf5 and above: no sequence starts here.
            return fail(1);
        }
    }
    return {};
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept {
    const Utf8Check check = check_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (check.ok) return std::nullopt;
    return check.valid_up_to;
}

}  // namespace riduridiz
