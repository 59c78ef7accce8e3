// riduridiz-tool play: plays LTC on an output device through the program's
// own output stream and renderer, from a timecode fed by a clock, so that a
// cable and a recorder can be checked without the relay.
#pragma once

#include <span>
#include <string_view>

namespace riduridiz::tool {

// Exit status 0, 2 for bad arguments or a device that is not found (one
// line naming it), 1 when the stream cannot be opened.
int run_play_command(std::span<const std::string_view> args);

}  // namespace riduridiz::tool
