// The relay side of the program: connection attempts for a code on the task
// runtime, and, when asked for, a new attempt after each end (after 1 s,
// doubling to 30 s, and 1 s again after a connection that worked).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/task_runtime.h"
#include "relay/relay_config.h"
#include "relay/relay_connection.h"
#include "session/reconnect_backoff.h"
#include "session/session_event.h"
#include "session/session_waiter.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {

// How long a link that reconnects waits for anything from the relay before
// it takes the connection for dead: the probes go out every 50 ms and are
// answered at once, so 2 s of nothing is no network's hiccup.
inline constexpr std::chrono::milliseconds SILENT_RELAY_LIMIT{2000};

class RelayLink {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        // After an attempt ended, the next one begins after the back-off.
        bool reconnect = false;
        // A connection from which nothing came back for this long ends
        // (RelayAttemptOptions::silence_limit); zero for the transport's
        // idle timeout alone.
        std::chrono::milliseconds silence_limit{0};
    };

    // base: the relay settings before the code's route is added
    // (relay_config_for_code). wake: called from the runtime's threads when
    // poll() has news (an attempt connected or ended).
    RelayLink(TaskRuntime& tasks, std::shared_ptr<LatestTimecode> latest, std::shared_ptr<TimecodeTicker> ticker,
              RelayConfig base, Policy policy, Wakeup wake = {});
    // Running attempts go on writing the cell; nothing hears of their end.
    ~RelayLink() = default;
    RelayLink(const RelayLink&) = delete;
    RelayLink& operator=(const RelayLink&) = delete;

    // Starts an attempt for `code` now. Without reconnect every call starts
    // one more beside those running, all writing the same cell; with
    // reconnect the link keeps one connection for the code and a call
    // while one runs or waits changes nothing.
    void connect(const std::string& code);

    // Owner thread: what happened since the last call, in order, and the
    // latest time to call again (none: only after a wake).
    std::optional<Clock::time_point> poll(Clock::time_point now, std::vector<SessionEvent>& events);

    // Attempts not yet seen to end.
    std::size_t running() const { return attempts_.size(); }

private:
    // Shared with its task: the task sets `established` after the handshake,
    // writes `end` and then sets `finished`; the owner reads `end` only after.
    struct Attempt {
        std::atomic<bool> established{false};
        std::atomic<bool> finished{false};
        RelayConnectionEnd end;
        bool reported_connected = false;  // owner only
    };

    void start(Clock::time_point now);

    TaskRuntime& tasks_;
    std::shared_ptr<LatestTimecode> latest_;
    std::shared_ptr<TimecodeTicker> ticker_;
    RelayConfig base_;
    Policy policy_;
    Wakeup wake_;
    std::string code_;
    ReconnectBackoff backoff_;
    std::vector<std::shared_ptr<Attempt>> attempts_;
    std::optional<Clock::time_point> next_attempt_;  // reconnect: when the next begins
    std::vector<SessionEvent> pending_;              // from connect(), until the next poll
};

}  // namespace riduridiz
