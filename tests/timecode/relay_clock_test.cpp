// The relay clock against a feed whose truth is known: datagrams sent as
// the relay's clock begins each label, arriving after a delay of our
// choosing. What late, reordered and lost datagrams may never do (move the
// clock, take it back), and what a jump of the relay's clock must do (be
// followed at once).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "timecode/latest_timecode.h"
#include "timecode/relay_clock.h"
#include "timecode/time_of_day.h"

namespace riduridiz {
namespace {

constexpr double DAY_US = static_cast<double>(MICROS_PER_DAY);
constexpr double START_US = 5'000'000;         // process time of the first label
constexpr double LABEL0_US = 36'000'000'000.0;  // 10:00:00:00

struct Feed {
    double fps = 25;             // the source's real frame rate
    std::uint8_t labels = 25;    // the integer rate its labels count at
    double delay_us = 10'000;    // the least one-way delay
    double relay_ppm = 0;
    // Extra delay of datagram n; below 0: lost.
    std::function<double(int)> extra = [](int) { return 0.0; };
    // The path's delay changes by route_us from datagram `route_at` on.
    int route_at = -1;
    double route_us = 0;
    // Labels from datagram `cue_at` on are moved by cue_us.
    int cue_at = -1;
    double cue_us = 0;

    double sent_at(int n) const { return START_US + n / fps * 1e6 / (1 + relay_ppm * 1e-6); }
    double label_us(int n) const {
        return LABEL0_US + frame_start_micros(n, labels) - frame_start_micros(0, labels) + (n >= cue_at && cue_at >= 0 ? cue_us : 0);
    }
    // The relay's clock at process time t, as the least delayed arrival has
    // it, for datagrams from n on.
    double least_delay(int n) const { return delay_us + (route_at >= 0 && n >= route_at ? route_us : 0); }
    double truth_at(double t, int n) const {
        const double since = (t - least_delay(n) - START_US) * (1 + relay_ppm * 1e-6) * fps / labels;
        return std::fmod(LABEL0_US + since + (n >= cue_at && cue_at >= 0 ? cue_us : 0), DAY_US);
    }
};

// A spread of n over 0 .. range, in no order.
double scatter(int n, double range) {
    return static_cast<double>((static_cast<std::uint32_t>(n) * 2654435761u) >> 8) / double(1u << 24) * range;
}

struct Arrival {
    double at;
    int n;
};

// Arrivals in the order they come, n below `count`.
std::vector<Arrival> arrivals(const Feed& feed, int count) {
    std::vector<Arrival> out;
    for (int n = 0; n < count; ++n) {
        const double extra = feed.extra(n);
        if (extra < 0) continue;
        out.push_back({feed.sent_at(n) + feed.least_delay(n) + extra, n});
    }
    std::stable_sort(out.begin(), out.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    return out;
}

double label_frames(std::uint64_t word, std::uint8_t fps) {
    return static_cast<double>(frames_since_midnight(Timecode::from_word(word), fps));
}

// Single disturbances on a quiet path: the published clock never moves
// back and never strays from the least delayed arrivals' clock; the word a
// reader sees never steps back.
TEST(RelayClock, LateReorderedAndLostDatagramsNeverMoveTheClock) {
    const struct {
        const char* name;
        std::function<double(int)> extra;
    } cases[] = {
        {"one 150 ms late", [](int n) { return n == 300 ? 150'000.0 : 0.0; }},
        {"one 3 s late", [](int n) { return n == 300 ? 3'000'000.0 : 0.0; }},
        {"every tenth 101 ms late", [](int n) { return n % 10 == 0 && n > 0 ? 101'000.0 : 0.0; }},
        {"four in a row 200 ms late", [](int n) { return n >= 300 && n < 304 ? 200'000.0 : 0.0; }},
        {"pairs overtaking each other", [](int n) { return n % 7 == 3 ? 55'000.0 : 0.0; }},
        {"a second lost", [](int n) { return n >= 300 && n < 325 ? -1.0 : 0.0; }},
        {"jitter up to 8 ms", [](int n) { return scatter(n, 8'000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed;
        feed.extra = c.extra;
        LatestTimecode cell;
        double last_clock = -1, last_word = -1;
        for (const Arrival& a : arrivals(feed, 25 * 40)) {
            const Timecode tc = timecode_at_frame(std::llround(feed.label_us(a.n) * 25 / 1e6), 25);
            cell.record_received_at(tc.hours, tc.minutes, tc.seconds, tc.frames, 25.0, static_cast<std::uint64_t>(a.at));
            RelayClockLine line;
            ASSERT_TRUE(cell.load_relay_clock(line));
            const double clock = line.relay_time_at(a.at);
            const double word = label_frames(cell.timecode_word.load(), 25);
            EXPECT_GE(clock, last_clock) << "arrival " << a.n;
            EXPECT_GE(word, last_word) << "arrival " << a.n;
            last_clock = clock;
            last_word = word;
            if (a.at > START_US + 5e6) {
                EXPECT_NEAR(clock, feed.truth_at(a.at, a.n), 500.0) << "arrival " << a.n;
            }
        }
    }
}

// A jump of the relay's clock (a source restarted or relocated) shows in
// every later datagram: followed within 250 ms, in either direction, and
// only then may the clock go back.
TEST(RelayClock, FollowsAJumpOfTheRelaysClockOnceLaterDatagramsAgree) {
    for (const double cue_us : {120'000.0, -120'000.0, 2'000'000.0, -2'000'000.0}) {
        SCOPED_TRACE(cue_us);
        Feed feed;
        feed.cue_at = 500;
        feed.cue_us = cue_us;
        feed.extra = [](int n) { return scatter(n, 3'000); };
        RelayClockEstimator clock;
        double followed_at = -1;
        for (const Arrival& a : arrivals(feed, 25 * 30)) {
            clock.observe(static_cast<std::uint64_t>(a.at), static_cast<std::uint64_t>(feed.label_us(a.n)));
            const double error = circular_distance(feed.truth_at(a.at, a.n), clock.line().relay_time_at(a.at), DAY_US);
            if (a.n < feed.cue_at) {
                EXPECT_LT(std::abs(error), 4'000.0) << "arrival " << a.n;
            } else if (followed_at < 0 && std::abs(error) < 4'000.0) {
                followed_at = a.at - (feed.sent_at(feed.cue_at) + feed.delay_us);
            } else if (followed_at >= 0) {
                EXPECT_LT(std::abs(error), 4'000.0) << "arrival " << a.n;
            }
        }
        EXPECT_GE(followed_at, 0.0);
        EXPECT_LE(followed_at, 250'000.0);
        EXPECT_EQ(clock.cues(), 1u);
    }
}

// A route change moves the least delay: the clock slews to the new one at
// most MAX_SLEW off its frequency, without overshooting, and never steps,
// for changes up to the jump threshold.
TEST(RelayClock, SlewsToANewPathDelayWithoutOvershoot) {
    for (const double route_us : {6'000.0, -6'000.0, 30'000.0, -30'000.0}) {
        SCOPED_TRACE(route_us);
        Feed feed;
        feed.delay_us = 40'000;
        feed.route_at = 25 * 20;
        feed.route_us = route_us;
        feed.extra = [](int n) { return scatter(n, 1'000); };
        RelayClockEstimator clock;
        double last = -1, worst_beyond = 0, settled = 0;
        const double change_at = feed.sent_at(feed.route_at);
        for (const Arrival& a : arrivals(feed, 25 * 90)) {
            const auto update = clock.observe(static_cast<std::uint64_t>(a.at), static_cast<std::uint64_t>(feed.label_us(a.n)));
            EXPECT_NE(update.verdict, RelayClockEstimator::Verdict::Cue) << a.n;
            const double now = clock.line().relay_time_at(a.at);
            EXPECT_GE(now, last) << a.n;
            last = now;
            EXPECT_LE(std::abs(clock.line().rate - 1.0), RelayClockEstimator::MAX_SLEW + 50e-6) << a.n;
            if (a.n < feed.route_at) continue;
            // Against the new least delay: from the old one towards it, never past it.
            const double error = now - feed.truth_at(a.at, a.n);
            worst_beyond = std::max(worst_beyond, route_us > 0 ? -error : error);
            if (a.at > change_at + 60e6) settled = std::max(settled, std::abs(error));
        }
        EXPECT_LT(worst_beyond, 300.0);
        EXPECT_LT(settled, 500.0);
    }
}

// A 29.97 (or 23.976) source counts 30 (24) labels a second but runs
// 1000/1001 of real time: its clock runs 999 ppm slow, which the clock
// learns and follows, with a relay that drifts on top.
TEST(RelayClock, LearnsTheFrequencyOfFractionalSources) {
    const struct {
        double fps;
        std::uint8_t labels;
        double relay_ppm;
    } cases[] = {{30000.0 / 1001, 30, 0}, {24000.0 / 1001, 24, 50}, {60000.0 / 1001, 60, -50}, {25, 25, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        Feed feed;
        feed.fps = c.fps;
        feed.labels = c.labels;
        feed.relay_ppm = c.relay_ppm;
        feed.extra = [](int n) { return scatter(n, 5'000); };
        RelayClockEstimator clock;
        const int count = static_cast<int>(c.fps * 60);
        double worst = 0;
        for (const Arrival& a : arrivals(feed, count)) {
            clock.observe(static_cast<std::uint64_t>(a.at), static_cast<std::uint64_t>(feed.label_us(a.n)));
            if (a.at > START_US + 20e6)
                worst = std::max(worst, std::abs(circular_distance(feed.truth_at(a.at, a.n),
                                                                   clock.line().relay_time_at(a.at), DAY_US)));
        }
        const double expected = (c.fps / c.labels) * (1 + c.relay_ppm * 1e-6) - 1;
        EXPECT_NEAR(clock.frequency(), expected, 30e-6);
        EXPECT_LT(worst, 1'000.0);
    }
}

// The clock crosses threads as three fields under a sequence count: a
// reader never gets one writer's arrival with another's time or rate, and
// a reader never waits.
TEST(RelayClock, AReaderNeverCombinesTwoWritersSets) {
    LatestTimecode cell;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> complete{0};
    std::thread writer([&] {
        // Stores go on until the reader has read a good many times between
        // them: on a loaded machine it may start only after 200 000 of them.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (std::uint64_t i = 1; i < 200'000 || (complete.load() < 1000 && std::chrono::steady_clock::now() < give_up);
             ++i)
            cell.publish_relay_clock(i, i * 3, 1.0 + static_cast<double>(i) * 1e-9);
        done = true;
    });
    while (!done) {
        RelayClockLine line;
        if (!cell.load_relay_clock(line)) continue;
        complete.fetch_add(1);
        ASSERT_EQ(line.relay_at_anchor_us, line.anchor_us * 3);
        ASSERT_EQ(line.rate, 1.0 + static_cast<double>(line.anchor_us) * 1e-9);
    }
    writer.join();
    EXPECT_GE(complete.load(), 1000u);
    // A reader caught in the middle of a store is told so and keeps what it had.
    cell.clock_sequence.fetch_add(1);
    RelayClockLine line;
    EXPECT_FALSE(cell.load_relay_clock(line));
    cell.clock_sequence.fetch_add(1);
    EXPECT_TRUE(cell.load_relay_clock(line));
}

}  // namespace
}  // namespace riduridiz
