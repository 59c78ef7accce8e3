// The device clock filter against a simulated device: it locks onto a
// drifting clock through noisy readings, ignores slow requests and lone
// outliers, and opens a new epoch when the device's timeline moves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/device_clock.h"

namespace riduridiz::audio {
namespace {

constexpr double RATE = 48000;

struct Device {
    double drift;
    double start_us = 1'000'000;
    double shift_us = 0;  // how far a stall moved the timeline
    double frame_at(double t) const { return (t - start_us - shift_us) * RATE * (1 + drift) / 1e6; }
    double heard_us(double frame) const { return start_us + shift_us + frame / (RATE * (1 + drift) / 1e6); }
};

TEST(DeviceClock, LocksOntoADriftingDeviceThroughNoise) {
    for (const double ppm : {-200.0, 0.0, 200.0}) {
        SCOPED_TRACE(ppm);
        Device device{ppm * 1e-6};
        DeviceClock clock(RATE);
        EXPECT_FALSE(clock.timing_of(0).known);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 100);
        std::uniform_real_distribution<double> unit(0, 1);
        double worst_late = 0;
        for (int i = 0; i < 1500; ++i) {  // 30 s of requests every 20 ms
            const double t = device.start_us + 20'000.0 * (i + 1);
            const bool slow = unit(rng) < 0.05;
            // A slow request's reading is far off; it is not used.
            const double reading = device.frame_at(t + noise(rng) + (slow ? 4000 : 0));
            const auto seen = clock.observe(t, reading, slow ? 5000 : 400);
            EXPECT_EQ(seen == DeviceClock::Observation::Discarded, slow && i > 0) << i;
            if (i > 500) {
                const double frame = device.frame_at(t) + 2000;
                worst_late = std::max(worst_late, std::abs(clock.timing_of(frame).first_frame_us - device.heard_us(frame)));
            }
        }
        EXPECT_LT(worst_late, 50.0);
        EXPECT_NEAR(clock.rate_hz() / RATE - 1, ppm * 1e-6, 5e-6);
        EXPECT_EQ(clock.epoch(), 1u);
    }
}

TEST(DeviceClock, AMovedTimelineOpensANewEpoch) {
    Device device{50e-6};
    DeviceClock clock(RATE);
    double t = device.start_us;
    auto step = [&](double reading_shift_us = 0) {
        t += 20'000;
        return clock.observe(t, device.frame_at(t + reading_shift_us), 400);
    };
    for (int i = 0; i < 200; ++i) step();
    // Readings far off for a moment (a server thread that ran late) are not
    // believed.
    for (int i = 1; i < DeviceClock::BREAK_OBSERVATIONS; ++i) EXPECT_EQ(step(-10'000), DeviceClock::Observation::Discarded);
    EXPECT_EQ(step(), DeviceClock::Observation::Used);
    EXPECT_EQ(clock.epoch(), 1u);
    // The server stalled 100 ms: every frame from now on plays 100 ms later.
    device.shift_us = 100'000;
    for (int i = 1; i < DeviceClock::BREAK_OBSERVATIONS; ++i) EXPECT_EQ(step(), DeviceClock::Observation::Discarded);
    EXPECT_EQ(step(), DeviceClock::Observation::Broke);
    EXPECT_EQ(clock.epoch(), 2u);
    for (int i = 0; i < 50; ++i) step();
    const double frame = device.frame_at(t) + 1000;
    EXPECT_NEAR(clock.timing_of(frame).first_frame_us, device.heard_us(frame), 100.0);
}

}  // namespace
}  // namespace riduridiz::audio
