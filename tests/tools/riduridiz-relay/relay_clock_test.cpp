// The local relay's clock: wall-clock mode (the grid of send instants, the
// label at an instant, and the envelopes it sends to a client on loopback)
// and cues that move the clock in either mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "relay_server.h"
#include "relay_test_env.h"
#include "timecode/timecode.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using test::RelayUnderTest;
using test::WallClockSend;
using test::frame_number;

// Wall-clock mode: the grid of send instants and the label at an instant.
TEST(RelayWallClock, SendInstantsAreTheFrameBoundariesOfTheTimeOfDay) {
    using relay_server::WallTime;
    using std::chrono::nanoseconds;
    const WallTime midnight(std::chrono::hours(24 * 20'000));  // a UTC midnight
    auto at = [&](std::int64_t ns) { return midnight + nanoseconds(ns); };
    auto tc = [](int h, int m, int s, int f) {
        return Timecode{std::uint8_t(h), std::uint8_t(m), std::uint8_t(s), std::uint8_t(f)};
    };
    // 30 fps: frame 1 begins at 33 333 333.3 ns, i.e. in the nanosecond
    // from 33 333 334 on; the send instant is that nanosecond.
    EXPECT_EQ(relay_server::next_wall_clock_send(at(0), 30), at(33'333'334));
    EXPECT_EQ(relay_server::next_wall_clock_send(at(33'333'333), 30), at(33'333'334));
    EXPECT_EQ(relay_server::next_wall_clock_send(at(33'333'334), 30), at(66'666'667));
    EXPECT_EQ(relay_server::wall_clock_timecode_at(at(33'333'333), 30), tc(0, 0, 0, 0));
    EXPECT_EQ(relay_server::wall_clock_timecode_at(at(33'333'334), 30), tc(0, 0, 0, 1));
    EXPECT_EQ(relay_server::wall_clock_timecode_at(at(66'666'667), 30), tc(0, 0, 0, 2));
    // Every instant of a whole second begins the frame it is for.
    WallTime t = at(3'600'000'000'000 - 1);
    for (int k = 0; k < 31; ++k) {
        t = relay_server::next_wall_clock_send(t, 30);
        EXPECT_EQ(relay_server::wall_clock_timecode_at(t, 30), tc(1, 0, k / 30, k % 30)) << k;
        EXPECT_NE(relay_server::wall_clock_timecode_at(t - nanoseconds(1), 30), tc(1, 0, k / 30, k % 30)) << k;
    }
    // 25 fps: multiples of 40 ms; 29.97 counts at 30 like the labels.
    EXPECT_EQ(relay_server::next_wall_clock_send(at(1'039'999'999), 25), at(1'040'000'000));
    EXPECT_EQ(relay_server::wall_clock_timecode_at(at(1'040'000'000), 25), tc(0, 0, 1, 1));
    EXPECT_EQ(relay_server::wall_clock_timecode_at(at(33'333'334), 29.97), tc(0, 0, 0, 1));
    // The day's last frame, then midnight again at 00:00:00:00.
    EXPECT_EQ(relay_server::wall_clock_timecode_at(at(86'400'000'000'000 - 1), 30), tc(23, 59, 59, 29));
    const WallTime next_midnight = midnight + std::chrono::hours(24);
    EXPECT_EQ(relay_server::next_wall_clock_send(at(86'400'000'000'000 - 1), 30), next_midnight);
    EXPECT_EQ(relay_server::wall_clock_timecode_at(next_midnight, 30), tc(0, 0, 0, 0));
    // Another rate: a grid of 1/rate s from midnight.
    EXPECT_EQ(relay_server::next_wall_clock_send(at(0), 50), at(20'000'000));
    EXPECT_EQ(relay_server::next_wall_clock_send(at(0), 7.5), at(133'333'334));
    EXPECT_EQ(relay_server::next_wall_clock_send(at(133'333'334), 7.5), at(266'666'667));
    EXPECT_EQ(relay_server::next_wall_clock_send(at(86'400'000'000'000 - 100'000'000), 7.5), next_midnight);
    // 23.976 a second does not divide the day: its last grid instant,
    // 2 071 526 / 23.976 s, is 16.7 ms before midnight, then midnight.
    EXPECT_EQ(relay_server::next_wall_clock_send(at(0), 23.976), at(41'708'376));
    EXPECT_EQ(relay_server::next_wall_clock_send(at(86'400'000'000'000 - 30'000'000), 23.976),
              at(86'399'983'316'650));
    EXPECT_EQ(relay_server::next_wall_clock_send(at(86'399'983'316'650), 23.976), next_midnight);
}

std::vector<WallClockSend> run_wall_clock_relay(double fps, double rate) {
    auto options = test::relay_options();
    options.start.reset();
    options.fps = fps;
    options.rate = rate;
    options.close_after_s = 1.0;
    std::mutex mutex;
    std::vector<WallClockSend> sends;
    {
        RelayUnderTest relay(options, {}, [&](const relay_server::TimecodeSending& s) {
            const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
            std::lock_guard lock(mutex);
            sends.push_back({s, now});
        });
        test::ConnectionAttempt c;
        c.start("tc", test::test_config("tc", relay.port()));
        EXPECT_TRUE(c.wait_finished(4s));
    }
    return sends;
}

// The frame of the day an instant falls in, counted here from scratch.
std::int64_t frame_of_day(relay_server::WallTime t, std::int64_t fps) {
    const std::int64_t day = 86'400'000'000'000;
    const std::int64_t ns = ((t.time_since_epoch().count() % day) + day) % day;
    return ns * fps / 1'000'000'000;
}

// Each envelope is scheduled for a frame boundary of the wall clock, carries
// the label that begins there and leaves at or after it (how late depends on
// the machine: no upper bound is checked).
TEST(RelayWallClock, EnvelopesLeaveAtFrameBoundariesWithTheFrameBeginningThere) {
    for (const int fps : {25, 30}) {
        SCOPED_TRACE(fps);
        const auto sends = run_wall_clock_relay(fps, 0);
        ASSERT_GE(sends.size(), 15u);
        for (std::size_t i = 0; i < sends.size(); ++i) {
            const auto& s = sends[i];
            ASSERT_TRUE(s.sending.scheduled.has_value()) << i;
            const auto boundary = *s.sending.scheduled;
            const std::int64_t frame = frame_of_day(boundary, fps);
            EXPECT_EQ(s.sending.n, i);
            EXPECT_EQ(frame_of_day(boundary - std::chrono::nanoseconds(1), fps), frame - 1)
                << i << ": a frame boundary";
            EXPECT_EQ(frame_number(s.sending.label, fps), frame) << i << ": the frame that begins there";
            EXPECT_GE(s.sent_at, boundary) << i << ": not before the boundary";
            if (i > 0) {
                const auto previous = frame_of_day(*sends[i - 1].sending.scheduled, fps);
                EXPECT_GT(frame, previous) << i << ": boundaries in order, none twice";
            }
        }
        // For the record: how late after its boundary each envelope left.
        std::vector<double> late_us;
        for (const auto& s : sends) late_us.push_back((s.sent_at - *s.sending.scheduled).count() / 1e3);
        std::sort(late_us.begin(), late_us.end());
        std::printf("figure: %d fps wall clock: %zu sends, after the boundary by median %.0f us, max %.0f us\n", fps,
                    late_us.size(), late_us[late_us.size() / 2], late_us.back());
    }
}

// --rate other than the frame rate: a grid of 1/rate s from midnight, each
// send carrying the frame running at its grid instant; at twice the frame
// rate every other send falls on a frame boundary.
TEST(RelayWallClock, EnvelopesAtAnotherRateFollowTheirGridOfTheTimeOfDay) {
    const auto sends = run_wall_clock_relay(25, 50);
    ASSERT_GE(sends.size(), 30u);
    std::size_t on_boundary = 0;
    for (std::size_t i = 0; i < sends.size(); ++i) {
        const auto& s = sends[i];
        ASSERT_TRUE(s.sending.scheduled.has_value()) << i;
        const auto instant = *s.sending.scheduled;
        const std::int64_t ns = instant.time_since_epoch().count();
        EXPECT_EQ(ns % 20'000'000, 0) << i << ": on the 50-a-second grid";
        if (ns % 40'000'000 == 0) ++on_boundary;
        EXPECT_EQ(frame_number(s.sending.label, 25), frame_of_day(instant, 25)) << i;
        EXPECT_GE(s.sent_at, instant) << i;
    }
    EXPECT_GT(on_boundary, 0u);
    EXPECT_LT(on_boundary, sends.size());
}

// A cue moves the relay's clock, in both modes: the labels run on by one a
// frame, but for one step by the cue's frames (or one fewer, as the wake-up
// after it falls in the frame), and every later label carries the new offset.
TEST(RelayCue, MovesEveryLaterLabel) {
    struct Case {
        std::string name;
        bool wall_clock;
        relay_server::ImpairmentSettings::Cue cue;
        double ppm;
        std::int64_t step;  // in frames at 25 fps
    };
    const Case cases[] = {
        {"--start, 10 frames on", false, {0.5, 10, true}, 0, 10},
        {"wall clock 200 ms back, 1000 ppm fast", true, {0.5, -200, false}, 1000, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = test::relay_options();
        if (c.wall_clock) options.start.reset();
        options.close_after_s = 1.0;
        options.impairment.cue = c.cue;
        options.impairment.clock_ppm = c.ppm;
        std::mutex mutex;
        std::vector<std::int64_t> frames;
        {
            RelayUnderTest relay(options, {}, [&](const relay_server::TimecodeSending& s) {
                std::lock_guard lock(mutex);
                frames.push_back(frame_number(s.label, 25));
            });
            test::ConnectionAttempt connection;
            connection.start("tc", test::test_config("tc", relay.port()));
            EXPECT_TRUE(connection.wait_finished(4s));
        }
        std::lock_guard lock(mutex);
        ASSERT_GE(frames.size(), 15u);
        std::vector<std::int64_t> steps;
        for (std::size_t i = 1; i < frames.size(); ++i)
            if (frames[i] - frames[i - 1] != 1) steps.push_back(frames[i] - frames[i - 1]);
        ASSERT_EQ(steps.size(), 1u) << "one step, else one a frame";
        EXPECT_GE(steps[0], c.step - 1 + (c.step < 0 ? 1 : 0));
        EXPECT_LE(steps[0], c.step + (c.step < 0 ? 1 : 0));
    }
}

}  // namespace
}  // namespace riduridiz
