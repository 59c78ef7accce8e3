// riduridiz-tool ltc: writes the LTC the generator produces as a WAV file.
#pragma once

#include <span>
#include <string_view>

namespace riduridiz::tool {

// args are the words after "ltc". Returns the exit status: 0, or 2 for bad
// arguments or an unwritable output (one line on stderr, no file left).
int run_ltc_command(std::span<const std::string_view> args);

}  // namespace riduridiz::tool
