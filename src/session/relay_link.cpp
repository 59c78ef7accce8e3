/*
 * Runs relay connection attempts as tasks and turns their progress into events on the owner's
 * thread. start shares an Attempt with each task; the task sets its atomic flags and wakes the
 * owner, and poll reads the flags, reports news and drops finished attempts. With reconnect, poll
 * also schedules the next attempt and starts it when due.
 */
#include "session/relay_link.h"

#include <utility>

#include "session/relay_route.h"

namespace riduridiz {

RelayLink::RelayLink(TaskRuntime& tasks, std::shared_ptr<LatestTimecode> latest, std::shared_ptr<TimecodeTicker> ticker,
                     RelayConfig base, Policy policy, Wakeup wake)
    : tasks_(tasks), latest_(std::move(latest)), ticker_(std::move(ticker)), base_(std::move(base)), policy_(policy),
      wake_(std::move(wake)) {}

void RelayLink::connect(const std::string& code) {
    // With reconnect the link is idle only before the first connect; afterwards an attempt or a
    // wait is pending, so the first code stays.
    if (policy_.reconnect && (!attempts_.empty() || next_attempt_)) return;
    code_ = code;
    start(Clock::now());
}

void RelayLink::start(Clock::time_point) {
    next_attempt_.reset();
    auto attempt = std::make_shared<Attempt>();
    attempts_.push_back(attempt);
    pending_.emplace_back(RelayConnecting{});
    RelayAttemptOptions options;
    options.silence_limit = policy_.silence_limit;
    options.on_established = [attempt, wake = wake_] {
        attempt->established.store(true, std::memory_order_release);
        if (wake) wake();
    };
    // The lambda captures nothing: a coroutine copies its parameters into its frame but not its
    // captures, which would die with this temporary lambda while the task still runs.
    tasks_.spawn([](std::string code, std::shared_ptr<LatestTimecode> latest, RelayConfig config,
                    std::shared_ptr<TimecodeTicker> ticker, RelayAttemptOptions options,
                    std::shared_ptr<Attempt> attempt, Wakeup wake) -> asio::awaitable<void> {
        attempt->end = co_await relay_connection_attempt(std::move(code), std::move(latest), std::move(config),
                                                         std::move(ticker), std::move(options));
        attempt->finished.store(true, std::memory_order_release);
        if (wake) wake();
    }(code_, latest_, relay_config_for_code(base_, code_), ticker_, std::move(options), attempt, wake_));
}

std::optional<RelayLink::Clock::time_point> RelayLink::poll(Clock::time_point now, std::vector<SessionEvent>& events) {
    // A due attempt starts first, so its RelayConnecting goes out with this same poll.
    if (next_attempt_ && now >= *next_attempt_) start(now);
    for (auto& event : pending_) events.push_back(std::move(event));
    pending_.clear();
    for (auto it = attempts_.begin(); it != attempts_.end();) {
        Attempt& attempt = **it;
        // This acquire pairs with the task's release store, so end may be read once finished is
        // true.
        const bool finished = attempt.finished.load(std::memory_order_acquire);
        // A connection too brief to be seen connected still counts.
        const bool established =
            attempt.established.load(std::memory_order_acquire) || (finished && attempt.end.established);
        if (established && !attempt.reported_connected) {
            attempt.reported_connected = true;
            events.emplace_back(RelayConnected{relay_host(base_, code_)});
        }
        if (!finished) {
            ++it;
            continue;
        }
        events.emplace_back(RelayEnded{attempt.end.reason});
        const bool worked = attempt.reported_connected;
        it = attempts_.erase(it);
        if (policy_.reconnect && attempts_.empty()) {
            // Three attempts in a row that never connect wait 1, 2 and 4 s; one that connected is
            // followed by 1 s again.
            const auto wait = backoff_.after_attempt(worked);
            events.emplace_back(RelayRetrying{wait});
            next_attempt_ = now + wait;
        }
    }
    return next_attempt_;
}

}  // namespace riduridiz
