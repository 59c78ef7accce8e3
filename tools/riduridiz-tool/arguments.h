// Small helpers the subcommands share for reading their arguments.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/result.h"
#include "timecode/timecode.h"

namespace riduridiz::tool {

// The whole text as one number of type T (an integer in the given base, or
// floating point); false for an empty text, trailing characters or a value
// out of range.
template <typename T>
bool parse_number(std::string_view text, T& out, int base = 10) {
    const char* end = text.data() + text.size();
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>) {
        (void)base;
        result = std::from_chars(text.data(), end, out);
    } else {
        result = std::from_chars(text.data(), end, out, base);
    }
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

// Options shared by the subcommands that make LTC. Each stores the value,
// or fails with the error line for a bad value.
Result<void, std::string> read_fps_option(std::string_view value, unsigned& fps);
Result<void, std::string> read_start_option(std::string_view value, Timecode& start);
Result<void, std::string> read_seconds_option(std::string_view value, double& seconds);

// Channel bits, channel 0 rightmost, in binary (101, 0b101) or hex (0x5);
// none when the text is not such a number.
std::optional<std::uint64_t> parse_channel_bits(std::string_view text);

}  // namespace riduridiz::tool
