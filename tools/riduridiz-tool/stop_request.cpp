/*
 * Turns a signal or console event into one atomic flag that stop_requested reads.
 * install_stop_handlers stores the wake function and registers the platform's handler, which goes
 * through request_stop. Nothing here clears the flag, so a stop once requested stays requested.
 */
#include "stop_request.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace riduridiz::tool {

namespace {

std::atomic<bool> requested{false};
std::atomic<void (*)()> wake_on_stop{nullptr};
// A signal handler may only touch atomics that are lock-free: a lock held by the interrupted
// thread would never be released.
static_assert(std::atomic<bool>::is_always_lock_free);

void request_stop() {
    // The flag is set before the wake, so that a loop woken by it already finds the stop.
    requested.store(true);
    if (auto* wake = wake_on_stop.load()) wake();
}

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            request_stop();
            // For a close, log-off or shut-down the process ends when this
            // returns: give the loop the moment it needs to leave first.
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(1500);
            return TRUE;
        default:
            return FALSE;
    }
}
#else
extern "C" void on_stop_signal(int) { request_stop(); }
#endif

}  // namespace

void install_stop_handlers(void (*wake)()) {
    // Stored before the handlers are registered, so that a signal arriving straight after finds
    // the wake in place.
    wake_on_stop.store(wake);
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    // The empty braces leave sa_flags at zero, without SA_RESTART, so a blocking system call can
    // return with EINTR on a signal.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool stop_requested() { return requested.load(); }

}  // namespace riduridiz::tool
