// The relay link against the local relay on loopback: the events of a
// connection, a relay that dies noticed from its silence, the reconnect
// after the back-off; and the back-off itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <variant>

#include "core/task_runtime.h"
#include "relay_test_env.h"
#include "session/relay_link.h"
#include "session/session_waiter.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using Clock = RelayLink::Clock;

// 1 s, doubling to 30 s; 1 s again after a connection that was established.
TEST(ReconnectBackoff, DoublesToThirtySecondsAndStartsOverAfterAWorkingConnection) {
    struct Step {
        bool connected;
        long wait_s;
    };
    const Step steps[] = {
        {false, 1}, {false, 2}, {false, 4}, {false, 8}, {false, 16}, {false, 30}, {false, 30},
        {true, 1},  {false, 2}, {false, 4}, {true, 1},  {true, 1},   {false, 2},
    };
    ReconnectBackoff backoff;
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(backoff.after_attempt(steps[i].connected).count(), steps[i].wait_s) << i;
}

std::string text(const SessionEvent& e) {
    if (std::holds_alternative<RelayConnecting>(e)) return "connecting";
    if (const auto* c = std::get_if<RelayConnected>(&e)) return "connected " + c->host;
    if (const auto* f = std::get_if<RelayEnded>(&e)) return "ended " + f->reason;
    if (const auto* r = std::get_if<RelayRetrying>(&e)) return "retry " + std::to_string(r->wait.count());
    return "other";
}

// The link's owner loop, as the bridge runs it: asleep until woken or due.
class LinkLoop {
public:
    explicit LinkLoop(RelayLink::Policy policy, RelayConfig base)
        : link_(runtime_, latest_, nullptr, std::move(base), policy, waiter_.wakeup()) {}
    RelayLink& link() { return link_; }
    const std::shared_ptr<LatestTimecode>& latest() const { return latest_; }

    // Runs the loop until an event starting with `prefix`; when it came.
    std::optional<Clock::time_point> until(const std::string& prefix, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            const auto now = Clock::now();
            std::vector<SessionEvent> events;
            const auto due = link_.poll(now, events);
            for (const auto& e : events) lines_.push_back(text(e));
            for (; seen_ < lines_.size(); ++seen_)
                if (lines_[seen_].starts_with(prefix)) return ++seen_, now;
            if (now >= end) return std::nullopt;
            waiter_.wait_until(due ? std::min(*due, end) : end);
        }
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    TaskRuntime runtime_;
    std::shared_ptr<LatestTimecode> latest_ = std::make_shared<LatestTimecode>();
    SessionWaiter waiter_;
    RelayLink link_;
    std::vector<std::string> lines_;
    std::size_t seen_ = 0;
};

// A relay that dies without a word: the link notices from the silence of
// its probes' replies, long before the transport's idle timeout, and is
// connected again 1 s after the relay is back on its port.
TEST(RelayLink, ARelayThatDiesIsNoticedFromItsSilenceAndReconnected) {
    auto options = test::relay_options();
    auto relay = std::make_unique<test::RelayUnderTest>(options);
    const unsigned short port = relay->port();
    LinkLoop loop({.reconnect = true, .silence_limit = SILENT_RELAY_LIMIT}, test::test_config("tc", port));
    loop.link().connect("tc");
    ASSERT_TRUE(loop.until("connected tc.relay.test", 20s));
    ASSERT_TRUE(test::eventually([&] { return loop.latest()->arrival_us.load() != 0; }, 5s));

    relay.reset();  // gone: nothing answers any more
    const auto died = Clock::now();
    const auto ended = loop.until("ended ", 20s);
    ASSERT_TRUE(ended) << "the transport's idle timeout is 30 s";
    // The last datagram came a little before the relay went.
    EXPECT_GE(*ended - died, SILENT_RELAY_LIMIT - 500ms);
    EXPECT_NE(std::find(loop.lines().begin(), loop.lines().end(),
                        "ended datagram loop ended: nothing came back for 2000 ms"),
              loop.lines().end());
    ASSERT_TRUE(loop.until("retry 1", 1s));

    options.port = port;
    relay = std::make_unique<test::RelayUnderTest>(options);
    ASSERT_EQ(relay->port(), port);
    ASSERT_TRUE(loop.until("connected tc.relay.test", 20s)) << "retries: 1 s, 2 s, ...";
    EXPECT_EQ(std::count(loop.lines().begin(), loop.lines().end(), "connecting"), 2)
        << "the relay was back within the first wait";
}

// A relay that sends no timecode still answers the probes: not silent.
TEST(RelayLink, ProbeRepliesAloneKeepTheConnection) {
    auto options = test::relay_options();
    options.send_timecode = false;
    test::RelayUnderTest relay(options);
    LinkLoop loop({.reconnect = true, .silence_limit = SILENT_RELAY_LIMIT}, test::test_config("tc", relay.port()));
    loop.link().connect("tc");
    ASSERT_TRUE(loop.until("connected ", 20s));
    EXPECT_FALSE(loop.until("ended ", 3 * SILENT_RELAY_LIMIT));
    EXPECT_EQ(loop.latest()->status.load(), RelayStatus::Connected);
}

// Without reconnect (the window) each connect is one more attempt and an
// ended one is not repeated.
TEST(RelayLink, WithoutReconnectEachConnectIsOneAttempt) {
    LinkLoop loop({}, test::test_config("tc", 9));  // nothing listens on port 9
    loop.link().connect("tc");
    loop.link().connect("tc");
    EXPECT_EQ(loop.link().running(), 2u);
    ASSERT_TRUE(loop.until("ended ", 20s));
    ASSERT_TRUE(loop.until("ended ", 20s));
    EXPECT_FALSE(loop.until("connecting", 2s));
    EXPECT_EQ(loop.link().running(), 0u);
}

}  // namespace
}  // namespace riduridiz
