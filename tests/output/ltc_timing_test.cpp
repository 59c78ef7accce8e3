// Where the LTC is heard against the relay's clock, end to end in virtual
// time (see playback_simulation.h): drifting device and relay clocks, noisy
// timing, stalls of the writing thread and of the audio server, a rate
// change and midnight; the device's output decoded with libltc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "playback_simulation.h"
#include "timecode/relay_clock.h"
#include "timecode/time_of_day.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

using test::HeardFrame;
using test::SimulationConfig;
using test::SimulationResult;

struct Summary {
    std::size_t frames = 0;
    double worst_us = 0;  // largest |error| among the frames judged
    std::size_t wrong = 0;  // frames whose label is not the one due where they are heard
};

// Frames heard from `from_us` on, except within `skip_us` after each
// disturbance.
Summary judge(const SimulationResult& r, double from_us, double skip_us = 0) {
    Summary s;
    for (const auto& f : r.frames) {
        if (f.heard_us < from_us) continue;
        const bool disturbed = std::any_of(r.disturbances_us.begin(), r.disturbances_us.end(),
                                           [&](double d) { return f.heard_us >= d && f.heard_us < d + skip_us; });
        if (disturbed) continue;
        ++s.frames;
        s.worst_us = std::max(s.worst_us, std::abs(f.error_us));
        if (std::abs(f.error_us) >= 1e6 / f.fps / 2) ++s.wrong;
    }
    return s;
}

std::string describe(const SimulationResult& r) {
    char text[200];
    std::snprintf(text, sizeof text, "decoded %zu, begun %llu, jumps %llu, damaged %llu, breaks %llu, stretch %d..%d ppm",
                  r.frames.size(), static_cast<unsigned long long>(r.frames_begun),
                  static_cast<unsigned long long>(r.jumps), static_cast<unsigned long long>(r.damaged),
                  static_cast<unsigned long long>(r.timeline_breaks), r.min_stretch_ppm, r.max_stretch_ppm);
    return text;
}

constexpr double BEGIN_US = 10'000'000;  // the simulation's start on the process clock
constexpr double LOCK_US = 5'000'000;    // allowed for locking after the start

// Without disturbances, at the extremes of device and relay drift: after
// lock every frame starts within 1 ms of its label's time, nothing jumps in
// ten minutes, and the stretching stays within what the two clocks need
// plus the renderer's correction and the relay clock's slewing.
TEST(LtcTiming, FollowsDriftingClocksWithoutAJump) {
    const struct {
        double device_ppm, relay_ppm;
    } cases[] = {{-200, 50}, {0, 0}, {200, -50}};
    for (const auto& c : cases) {
        SimulationConfig config;
        config.device_drift = c.device_ppm * 1e-6;
        config.relay_drift = c.relay_ppm * 1e-6;
        config.seconds = 600;
        config.seed = static_cast<unsigned>(c.device_ppm + 1000);
        const auto r = test::simulate_playback(config);
        SCOPED_TRACE(::testing::Message() << "device " << c.device_ppm << " ppm, relay " << c.relay_ppm << " ppm: "
                                          << describe(r));
        const Summary s = judge(r, BEGIN_US + LOCK_US);
        EXPECT_GT(s.frames, 25u * 590);
        EXPECT_LE(s.worst_us, 1000.0);
        EXPECT_EQ(s.wrong, 0u);
        EXPECT_EQ(r.jumps, 0u);
        EXPECT_EQ(r.acquisitions, 1u);
        EXPECT_EQ(r.timeline_breaks, 0u);
        const double bound = (OutputRenderer::MAX_STRETCH + RelayClockEstimator::MAX_SLEW) * 1e6 +
                             std::abs(c.device_ppm) + std::abs(c.relay_ppm);
        EXPECT_GE(r.min_stretch_ppm, -bound);
        EXPECT_LE(r.max_stretch_ppm, bound);
    }
}

// Stalls of the writing thread and of the server, a rate change and
// midnight: no decoded frame ever carries a label other than the one due
// where it is heard, except whole frames that the stalled server played
// late (each continuing its predecessor), and after each disturbance the
// output is back within 1 ms.
TEST(LtcTiming, DisturbancesNeverProduceAWrongLabel) {
    SimulationConfig config;
    config.device_drift = 100e-6;
    config.relay_drift = -30e-6;
    config.start = {23, 59, 40, 0};
    config.seconds = 60;
    config.client_stalls = {{10.0, 0.3}, {35.0, 0.05}};
    config.server_stalls = {{20.0, 0.1}};
    config.rate_change = SimulationConfig::RateChange{45.0, 30};
    const auto r = test::simulate_playback(config);
    SCOPED_TRACE(describe(r));

    const double server_stall = BEGIN_US + 20.0 * 1e6;
    std::size_t late_whole_frames = 0;
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const HeardFrame& f = r.frames[i];
        if (f.heard_us < BEGIN_US + LOCK_US) continue;
        if (std::abs(f.error_us) < 1e6 / f.fps / 2) continue;
        // Only what the server held while it stalled may play late, and only
        // as whole frames in sequence.
        const bool held = f.heard_us >= server_stall && f.heard_us < server_stall + 250'000;
        Timecode expected = r.frames[i - 1].label;
        expected.advance(r.frames[i - 1].fps);
        EXPECT_TRUE(held && f.label == expected)
            << format_timecode(f.label) << " heard " << f.error_us << " us off at " << (f.heard_us - BEGIN_US) / 1e6 << " s";
        ++late_whole_frames;
    }
    EXPECT_LE(late_whole_frames, 4u);
    const Summary settled = judge(r, BEGIN_US + LOCK_US, 250'000);
    EXPECT_LE(settled.worst_us, 1000.0);
    EXPECT_EQ(settled.wrong, 0u);
    EXPECT_EQ(r.timeline_breaks, 1u);
    // The server's stall and the rate change; the writing thread's stalls
    // leave the timeline as it was.
    EXPECT_EQ(r.jumps, 1u);
    EXPECT_EQ(r.acquisitions, 2u);
    EXPECT_GE(r.underruns, 2u);

    // The LTC crossed midnight without a break.
    bool before = false, after = false;
    for (const auto& f : r.frames) {
        before = before || f.label.hours == 23;
        after = after || (f.label.hours == 0 && before);
    }
    EXPECT_TRUE(after);
}

// Labels that are not after their predecessor (a repeat or a step back).
std::size_t steps_back(const std::vector<Timecode>& labels, std::uint8_t fps) {
    const std::int64_t day = frames_since_midnight(Timecode{24, 0, 0, 0}, fps);
    std::size_t back = 0;
    for (std::size_t i = 1; i < labels.size(); ++i)
        back += circular_distance(frames_since_midnight(labels[i - 1], fps), frames_since_midnight(labels[i], fps), day) <= 0;
    return back;
}

// The device's timeline breaks while the relay's clock runs on: its
// position steps ahead (the audio path dropped part of the stream, so what
// is written afterwards is heard earlier than planned), steps back (it plays
// part again) or stands still (the server stalled). The renderer re-acquires
// on the new timeline but never writes a label that is not after the one
// before it: the relay's clock did not go back. Where the device repeated
// nothing, what is heard never goes back either, and after the break the
// output is back within 1 ms.
TEST(LtcTiming, DeviceTimelineBreaksNeverTakeALabelBack) {
    const struct {
        double step_s;   // position step, ahead above 0
        double stall_s;  // or a server stall
    } cases[] = {{0.005, 0}, {0.03, 0}, {0.05, 0}, {0.07, 0}, {0.12, 0}, {1.0, 0},
                 {-0.05, 0}, {-1.0, 0}, {0, 0.1}, {0, 0.5}};
    for (const auto& c : cases) {
        SimulationConfig config;
        config.device_drift = 50e-6;
        config.seconds = 20;
        if (c.step_s != 0) config.position_steps = {{10.0, c.step_s}};
        if (c.stall_s != 0) config.server_stalls = {{10.0, c.stall_s}};
        config.seed = static_cast<unsigned>(std::lround((c.step_s + 2 * c.stall_s) * 1000) + 5000);
        const auto r = test::simulate_playback(config);
        SCOPED_TRACE(::testing::Message() << "position step " << c.step_s * 1e3 << " ms, stall " << c.stall_s * 1e3
                                          << " ms: " << describe(r));
        EXPECT_EQ(r.timeline_breaks, 1u);
        EXPECT_GT(r.written_labels.size(), 25u * 18);
        EXPECT_EQ(steps_back(r.written_labels, config.fps), 0u);
        if (c.step_s < 0) continue;  // the device itself played labels again
        std::vector<Timecode> heard;
        for (const auto& f : r.frames) heard.push_back(f.label);
        EXPECT_EQ(steps_back(heard, config.fps), 0u);
        const Summary settled = judge(r, BEGIN_US + LOCK_US, 250'000 + (c.step_s + c.stall_s) * 1e6);
        EXPECT_GT(settled.frames, 25u * 13);
        EXPECT_LE(settled.worst_us, 1000.0);
        EXPECT_EQ(settled.wrong, 0u);
    }
}

}  // namespace
}  // namespace riduridiz
