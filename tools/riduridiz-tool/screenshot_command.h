// riduridiz-tool screenshot: renders the main window with given values on
// the offscreen platform and writes it as a PNG, so that its look can be
// reviewed without a display. Built only with the GUI.
#pragma once

#include <span>
#include <string_view>

namespace riduridiz::tool {

// args are the words after "screenshot":
//   OUT.png [--width W] [--code TEXT] [--status N] [--fps N] [--timecode TEXT]
//           [--devices A,B] [--current I] [--channels 1010] [--muted] [--gain G]
//           [--open-devices] [--timing]
// --open-devices shows the device popup open; --timing prints
// "first frame after N ms, resident memory M KiB" on stdout.
// Exit status 0; bad arguments or a failed render or write: one line on
// stderr, status 2, no file left behind.
int run_screenshot_command(std::span<const std::string_view> args);

}  // namespace riduridiz::tool
