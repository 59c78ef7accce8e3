/*
 * Turns option text into checked values for the subcommands. Each option reader parses into a
 * local and stores it only once it has passed, so a refused value leaves the caller's earlier one
 * untouched.
 */
#include "arguments.h"

#include <cmath>

#include "timecode/timecode_text.h"

namespace riduridiz::tool {

Result<void, std::string> read_fps_option(std::string_view value, unsigned& fps) {
    long long f = 0;
    if (!parse_number(value, f) || f < 1 || f > 255)
        return Failure("--fps must be a whole number from 1 to 255, not '" + std::string(value) + "'");
    fps = static_cast<unsigned>(f);
    return {};
}

Result<void, std::string> read_start_option(std::string_view value, Timecode& start) {
    auto tc = parse_timecode(value);
    if (!tc) return Failure("--start must be a timecode HH:MM:SS:FF, not '" + std::string(value) + "'");
    start = *tc;
    return {};
}

Result<void, std::string> read_seconds_option(std::string_view value, double& seconds) {
    double s = 0;
    // The finite test is needed for "nan", which parses as a number and passes both range
    // comparisons.
    if (!parse_number(value, s) || !std::isfinite(s) || s < 0 || s > 86400)
        return Failure("--seconds must be a number from 0 to 86400, not '" + std::string(value) + "'");
    seconds = s;
    return {};
}

std::optional<std::uint64_t> parse_channel_bits(std::string_view text) {
    std::uint64_t mask = 0;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        if (!parse_number(text.substr(2), mask, 16)) return std::nullopt;
        return mask;
    }
    // Without a prefix the digits are binary too: "101" and "0x5" both give 5. A bare "0b" leaves
    // an empty text, which parse_number refuses.
    if (text.starts_with("0b") || text.starts_with("0B")) text.remove_prefix(2);
    if (text.size() > 64 || !parse_number(text, mask, 2)) return std::nullopt;
    return mask;
}

}  // namespace riduridiz::tool
