/*
 * Prints a timecode as text and reads one back; the parser makes a single pass over the characters
 * and checks the ranges at the end.
 */
#include "timecode/timecode_text.h"

#include <array>
#include <cstdio>

namespace riduridiz {

std::string format_timecode(const Timecode& tc) {
    // Four three-digit fields, three colons and the terminator need 16 characters at most.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u:%02u", unsigned(tc.hours), unsigned(tc.minutes),
                  unsigned(tc.seconds), unsigned(tc.frames));
    return buffer;
}

std::optional<Timecode> parse_timecode(std::string_view text) {
    std::array<unsigned, 4> fields{};
    std::size_t field = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Two digits keep a field at 99 or less, so the 8-bit casts below lose nothing.
            if (++digits > 2) return std::nullopt;
            fields[field] = fields[field] * 10 + unsigned(c - '0');
        } else if (c == ':' && digits > 0 && field < 3) {
            // At most three colons get here, so field stays a valid index.
            ++field;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    // Catches text that ends early, such as "01:02:03" or "01:02:03:".
    if (field != 3 || digits == 0) return std::nullopt;
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
    return Timecode{static_cast<std::uint8_t>(fields[0]), static_cast<std::uint8_t>(fields[1]),
                    static_cast<std::uint8_t>(fields[2]), static_cast<std::uint8_t>(fields[3])};
}

}  // namespace riduridiz
