// riduridiz-tool connect: one relay connection without the window, printing
// each status change and each received timecode.
#pragma once

#include <span>
#include <string_view>

namespace riduridiz::tool {

// args are the words after "connect":
//   CODE [--seconds N] [--relay-domain D] [--port P] [--ca-file PEM] [--resolve HOST:ADDRESS]
// Prints "status N" on every status change and "timecode HH:MM:SS:FF fps=N"
// for every received timecode, plus the program's log lines. Returns 0 when
// the connection was established, 1 when not, 2 for bad arguments.
int run_connect_command(std::span<const std::string_view> args);

}  // namespace riduridiz::tool
