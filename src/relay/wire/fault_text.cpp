/*
 * Builds the texts that explain why received data was refused. The unexpected_ functions describe
 * the offending value, and invalid_type or invalid_value joins that description to what was
 * expected. Floats go through format_float and strings through quote_text, which imitate Rust's
 * output where the C++ library differs. quote_text decodes without checking, so its input must
 * already be valid UTF-8; is_valid_utf8 tests that and utf8_error_text words the failure.
 */
#include "relay/wire/fault_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "core/utf8.h"

namespace riduridiz::wire {

namespace {

template <class Int>
void append_decimal(std::string& out, Int value) {
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// Both ends are inclusive. in_ranges needs its table sorted by first, without overlaps.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "relay/wire/unicode_escape_tables.inc"

bool in_ranges(std::span<const CodePointRange> table, char32_t cp) {
    // Finds the first range that starts after cp, so only the one before it can contain cp. With
    // 10-20 and 30-40, cp 25 lands on the second, and 25 > 20 rules out the first.
    const auto after = std::upper_bound(table.begin(), table.end(), cp,
                                        [](char32_t c, const CodePointRange& range) { return c < range.first; });
    return after != table.begin() && cp <= std::prev(after)->last;
}

// Rust's core::unicode::printable::is_printable.
bool is_printable(char32_t cp) {
    if (cp < 0x20) return false;
    if (cp < 0x7f) return true;
    return !in_ranges(NOT_PRINTABLE, cp);
}

// Rust's char::is_grapheme_extended.
bool is_grapheme_extended(char32_t cp) { return cp > 0x2ff && in_ranges(GRAPHEME_EXTEND, cp); }

// Decodes the code point starting at text[i] (valid UTF-8) and advances i.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept {
    // Going through unsigned char stops bytes of 0x80 and above from being sign-extended.
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
    const char32_t c = b(0);
    char32_t cp;
    std::size_t n;
    // The lead byte alone decides the length, and each following byte adds six bits: C3 A9 gives
    // (3 << 6) | 0x29 = 0xE9.
    if (c < 0x80) { cp = c; n = 1; }
    else if (c < 0xe0) { cp = ((c & 0x1f) << 6) | (b(1) & 0x3f); n = 2; }
    else if (c < 0xf0) { cp = ((c & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f); n = 3; }
    else { cp = ((c & 0x07) << 18) | ((b(1) & 0x3f) << 12) | ((b(2) & 0x3f) << 6) | (b(3) & 0x3f); n = 4; }
    i += n;
    return cp;
}

// The significant digits and decimal exponent of a scientific-form text
// ("-1.25e+03" -> "125", 3, negative).
struct SciDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

SciDigits split_scientific(std::string_view text) {
    SciDigits out;
    const std::size_t e = text.find('e');
    for (const char c : text.substr(0, e)) {
        if (c == '-') out.negative = true;
        else if (c != '.') out.digits += c;
    }
    const std::string_view exp_text = text.substr(e + 1);
    // from_chars accepts a minus but no plus, so a plus is skipped.
    std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                    out.exponent);
    return out;
}

// When the value lies exactly halfway between the two shortest candidates,
// to_chars picks the even one; the fault texts take the one away from zero.
void break_tie_away_from_zero(double value, SciDigits& shortest) {
    const std::size_t n = shortest.digits.size();
    // A double's exact decimal expansion has at most 767 significant digits.
    char exact_text[800];
    // 780 decimals give 781 significant digits, enough for an exact expansion. Sign, point and
    // exponent bring the text to at most 788 characters, within the buffer.
    const auto res = std::to_chars(exact_text, exact_text + sizeof exact_text, value,
                                   std::chars_format::scientific, 780);
    if (res.ec != std::errc{}) return;
    SciDigits exact = split_scientific({exact_text, static_cast<std::size_t>(res.ptr - exact_text)});
    // The fixed precision pads with zeros. They must go before the digit counts are compared.
    const auto last = exact.digits.find_last_not_of('0');
    exact.digits.resize(last == std::string::npos ? 1 : last + 1);
    // A tie: exactly one digit more than the shortest form, and it is a 5,
    // with the shortest form on the lower side.
    if (exact.digits.size() != n + 1 || exact.digits.back() != '5' || exact.exponent != shortest.exponent ||
        exact.digits.compare(0, n, shortest.digits) != 0)
        return;
    // Adds one to the last digit, carrying through nines. In shortened digits, exact 1225 with
    // shortest 122 becomes 123, and 199 becomes 200.
    std::string& d = shortest.digits;
    std::size_t i = n;
    while (i > 0 && d[i - 1] == '9') d[--i] = '0';
    // All digits were nines: 999 has become 000, so a leading 1 goes in front and the exponent
    // rises by one.
    if (i == 0) {
        d.insert(d.begin(), '1');
        ++shortest.exponent;
    } else {
        ++d[i - 1];
    }
    // Zeros left by a carry are dropped, because format_float places the point by digit count.
    const auto end = d.find_last_not_of('0');
    d.resize(end + 1);
}

}  // namespace

// Never uses an exponent, however large or small the value, and a finite result always has a
// decimal point. Zero gives 0.0, negative zero keeps its sign, and the sign of a NaN is dropped.
std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest round-trip digits come from the scientific form
    // ("1.8446744073709552e+19"); they are then laid out positionally,
    // padding with zeros ("18446744073709552000").
    char sci[32];
    // At most 17 digits plus sign, point and exponent make 24 characters, so the buffer suffices.
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    SciDigits parts = split_scientific({sci, static_cast<std::size_t>(res.ptr - sci)});
    if (value != 0.0) break_tie_away_from_zero(value, parts);
    std::string out = parts.negative ? "-" : "";
    const std::string& digits = parts.digits;
    const int exponent = parts.exponent;
    const int n = static_cast<int>(digits.size());
    // Below one: digits 125 with exponent -3 get two zeros after the point, giving 0.00125.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent + 1 >= n) {
        // No fraction left: digits 15 with exponent 3 are padded to 1500 and closed with .0.
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
        out += ".0";
    } else {
        // The point falls inside the digits: 125 with exponent 1 gives 12.5.
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
}

std::string quote_text(std::string_view text) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        // Each continue moves on to the next code point. Only the default case reaches the
        // printability test below.
        switch (cp) {
        case U'"': out += "\\\""; continue;
        case U'\\': out += "\\\\"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\0': out += "\\0"; continue;
        default: break;
        }
        if (is_grapheme_extended(cp) || !is_printable(cp)) {
            // \u{1b}, \u{7b2}: lowercase hex without padding.
            out += "\\u{";
            // Six hex digits cover the largest code point, 0x10FFFF. Leading zeros are skipped, so
            // 0x1b starts at shift 4 and writes 1, then b.
            int shift = 20;
            while (shift > 0 && ((cp >> shift) & 0xf) == 0) shift -= 4;
            for (; shift >= 0; shift -= 4) out += HEX[(cp >> shift) & 0xf];
            out += '}';
        } else {
            // Copies the original bytes, so nothing is encoded again.
            out.append(text.substr(start, i - start));
        }
    }
    out += '"';
    return out;
}

std::string unexpected_unsigned(std::uint64_t value) {
    std::string out = "integer `";
    append_decimal(out, value);
    out += '`';
    return out;
}

std::string unexpected_signed(std::int64_t value) {
    std::string out = "integer `";
    append_decimal(out, value);
    out += '`';
    return out;
}

std::string unexpected_float(double value) {
    return "floating point `" + format_float(value) + "`";
}

std::string unexpected_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string unexpected_str(std::string_view text) { return "string " + quote_text(text); }

// unexpected is inserted as it stands, so it must already be worded and quoted, as the unexpected_
// functions do: boolean true with a string expected reads "invalid type", the value, then
// "expected a string".
std::string invalid_type(std::string_view unexpected, std::string_view expected) {
    std::string out = "invalid type: ";
    out += unexpected;
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
    std::string out = "invalid value: ";
    out += unexpected;
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_length(std::uint64_t n, std::string_view expected) {
    std::string out = "invalid length ";
    append_decimal(out, n);
    out += ", expected ";
    out += expected;
    return out;
}

std::string missing_field(std::string_view name) {
    std::string out = "missing field `";
    out += name;
    out += '`';
    return out;
}

std::string duplicate_field(std::string_view name) {
    std::string out = "duplicate field `";
    out += name;
    out += '`';
    return out;
}

// n is the expected length; the text does not mention the actual one.
std::string array_length_mismatch(std::uint64_t n) {
    std::string out = "array had incorrect length, expected ";
    append_decimal(out, n);
    return out;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept { return check_utf8(bytes).ok; }

// Valid input gives an empty string. The index is the number of bytes that were valid before the
// fault.
std::string utf8_error_text(std::span<const std::uint8_t> bytes) {
    const Utf8Check c = check_utf8(bytes);
    if (c.ok) return {};
    std::string out;
    // An error_len of 0 marks a sequence cut off by the end of the input, which has no faulty
    // length to report.
    if (c.error_len == 0) {
        out = "incomplete utf-8 byte sequence from index ";
    } else {
        // With error_len 1 and valid_up_to 2 this reads "invalid utf-8 sequence of 1 bytes from
        // index 2"; the plural is fixed.
        out = "invalid utf-8 sequence of ";
        append_decimal(out, c.error_len);
        out += " bytes from index ";
    }
    append_decimal(out, c.valid_up_to);
    return out;
}

}  // namespace riduridiz::wire
