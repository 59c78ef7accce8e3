// riduridiz-tool bridge: the program's relay link and LTC output without the
// window, for a machine that runs it as a service. It reconnects by itself
// and reopens the output device when that fails.
#pragma once

#include <span>
#include <string_view>

namespace riduridiz::tool {

// args are the words after "bridge" (see BRIDGE_USAGE in the source for the
// options and the output lines). Runs until SIGINT or SIGTERM (a console
// control event on Windows) and then ends the process with status 0;
// returns 2 for bad arguments, after one line on standard error.
int run_bridge_command(std::span<const std::string_view> args);

}  // namespace riduridiz::tool
