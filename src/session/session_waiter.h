// How the core gets its owner's loop to run: any thread (a relay task, the
// audio backend's error callback, a stop signal's handler) calls notify();
// the owner sleeps in wait_until() until then or until its next deadline,
// and so wakes only when something happened.
#pragma once

#include <chrono>
#include <functional>

namespace riduridiz {

// Asks the owner's loop to run soon; callable from any thread.
using Wakeup = std::function<void()>;

class SessionWaiter {
public:
    using Clock = std::chrono::steady_clock;

    SessionWaiter();
    ~SessionWaiter();
    SessionWaiter(const SessionWaiter&) = delete;
    SessionWaiter& operator=(const SessionWaiter&) = delete;

    // Any thread, and a POSIX signal handler: one write to a pipe on POSIX,
    // SetEvent on Windows.
    void notify() noexcept;
    // Returns at the deadline or once notify() was called since the last
    // return, whichever is first; every notification so far counts as seen.
    void wait_until(Clock::time_point deadline);
    Wakeup wakeup() {
        return [this] { notify(); };
    }

private:
#ifdef _WIN32
    void* event_ = nullptr;
#else
    int read_end_ = -1;
    int write_end_ = -1;
#endif
};

}  // namespace riduridiz
