// A request to stop from outside: SIGINT or SIGTERM on POSIX, a console
// control event (Ctrl+C, Ctrl+Break, the console closing, log-off,
// shut-down) on Windows. The handler sets a flag and calls the wake given,
// if any, so that a loop asleep until its next event sees it at once.
#pragma once

namespace riduridiz::tool {

// Installs the handlers (once per process). wake: called from the signal
// handler (POSIX) or the console handler's thread (Windows), so it must be
// async-signal-safe.
void install_stop_handlers(void (*wake)() = nullptr);

// True once a stop was requested.
bool stop_requested();

}  // namespace riduridiz::tool
