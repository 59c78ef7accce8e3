// One connection to the PulseAudio server on its own threaded main loop.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include "audio/audio_error.h"

namespace riduridiz::audio::pulse {

// How long any single request to the server may take before we give up.
inline constexpr std::chrono::milliseconds SERVER_TIMEOUT{5000};

class PulseConnection {
public:
    // Connects (never spawning a server) and waits until the context is ready.
    static AudioResult<std::unique_ptr<PulseConnection>> connect(const char* client_name);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    // The server's description of the context's last error.
    std::string last_error() const;

    // With the main loop locked: waits until done() holds or `timeout`
    // passes. Whatever done() depends on must signal the main loop.
    template <typename Done>
    bool wait_locked(Done done, std::chrono::milliseconds timeout = SERVER_TIMEOUT);

    // With the main loop locked: waits for an operation to finish (or be
    // cancelled) and releases it. False on time-out.
    bool wait_operation_locked(pa_operation* operation);

private:
    PulseConnection() = default;
    void* start_timer_locked(std::chrono::milliseconds timeout, bool* fired);
    void stop_timer_locked(void* timer);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

template <typename Done>
bool PulseConnection::wait_locked(Done done, std::chrono::milliseconds timeout) {
    bool fired = false;
    void* timer = start_timer_locked(timeout, &fired);
    while (!done() && !fired) pa_threaded_mainloop_wait(mainloop_);
    stop_timer_locked(timer);
    return done();
}

// Locks a threaded main loop for a scope.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

}  // namespace riduridiz::audio::pulse
