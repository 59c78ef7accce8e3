/*
 * Runs a PulseAudio context on its own loop thread and turns the library's asynchronous answers
 * into blocking calls with a time limit. Callbacks on the loop thread only set state and signal;
 * the waiting thread, holding the loop lock, wakes and tests its condition again. Methods ending
 * in _locked therefore need that lock held by the caller. Setup runs loop, context, thread, then
 * the wait for readiness, and the destructor copes with a setup that stopped at any of these
 * steps.
 */
#include "audio/pulse/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/timeval.h>

namespace riduridiz::audio::pulse {

namespace {

// The flag lives on the stack of wait_locked, which stops the timer before it returns, so the
// pointer never outlives it.
struct TimerState {
    bool* fired;
    pa_threaded_mainloop* mainloop;
};

// Runs on the loop thread with the loop lock held, which is why a plain bool is enough.
void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* state = static_cast<TimerState*>(userdata);
    *state->fired = true;
    pa_threaded_mainloop_signal(state->mainloop, 0);
}

struct Timer {
    TimerState state;
    pa_time_event* event = nullptr;
};

void on_context_state(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

}  // namespace

void* PulseConnection::start_timer_locked(std::chrono::milliseconds timeout, bool* fired) {
    // On the heap because the event keeps the address of state until it is freed.
    auto* timer = new Timer{{fired, mainloop_}, nullptr};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    timer->event = api->time_new(api, &when, on_timer, &timer->state);
    return timer;
}

void PulseConnection::stop_timer_locked(void* opaque) {
    auto* timer = static_cast<Timer*>(opaque);
    if (timer->event != nullptr) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
        api->time_free(timer->event);
    }
    delete timer;
}

AudioResult<std::unique_ptr<PulseConnection>> PulseConnection::connect(const char* client_name) {
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->mainloop_ = pa_threaded_mainloop_new();
    if (connection->mainloop_ == nullptr) return failure("cannot create the audio main loop");

    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Orvane Riduridiz");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->mainloop_);
    connection->context_ = pa_context_new_with_proplist(api, client_name, properties);
    pa_proplist_free(properties);
    if (connection->context_ == nullptr) return failure("cannot create an audio server context");

    // No lock is needed yet, since the loop thread starts only below.
    pa_context_set_state_callback(connection->context_, on_context_state, connection->mainloop_);
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return failure("cannot connect to the audio server: " + connection->last_error());
    if (pa_threaded_mainloop_start(connection->mainloop_) < 0)
        return failure("cannot start the audio main loop");

    // Declared after connection, so an early return unlocks before the destructor runs, which
    // takes the lock itself and joins the thread.
    MainloopLock lock(connection->mainloop_);
    pa_context* context = connection->context_;
    // A refused connection also ends the wait, so the state is tested again afterwards to tell
    // refusal from a time-out.
    const bool settled = connection->wait_locked([context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) return failure("the audio server did not answer");
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return failure("cannot connect to the audio server: " + connection->last_error());
    return connection;
}

PulseConnection::~PulseConnection() {
    if (mainloop_ == nullptr) return;
    if (context_ != nullptr) {
        {
            // The lock must be released before the loop is stopped: stopping waits for the loop
            // thread, which needs the lock to finish.
            MainloopLock lock(mainloop_);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        context_ = nullptr;
    }
    pa_threaded_mainloop_stop(mainloop_);  // no-op when it never started
    pa_threaded_mainloop_free(mainloop_);
}

std::string PulseConnection::last_error() const { return pa_strerror(pa_context_errno(context_)); }

bool PulseConnection::wait_operation_locked(pa_operation* operation) {
    // A request that could not be issued counts as unfinished, so callers may pass the result of a
    // library call unchecked.
    if (operation == nullptr) return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* userdata) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
        },
        mainloop_);
    // A cancelled operation also ends the wait, so true does not mean the request succeeded.
    const bool finished =
        wait_locked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // After a time-out the reply must not arrive later: its callback may write to the caller's
    // locals, such as the sink listing in output_devices.
    if (!finished) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
}

}  // namespace riduridiz::audio::pulse
