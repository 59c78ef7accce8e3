// A request to stop from outside: SIGINT or SIGTERM on POSIX, a console
// control event (Ctrl+C, Ctrl+Break, the console closing, log-off,
// shut-down) on Windows. The handler only sets a flag; the subcommand's
// loop polls it.
#pragma once

namespace riduridiz::tool {

// Installs the handlers (once per process).
void install_stop_handlers();

// True once a stop was requested.
bool stop_requested();

}  // namespace riduridiz::tool
