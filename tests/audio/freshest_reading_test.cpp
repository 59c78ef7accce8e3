// Timing answers that describe a server's last processing cycle, taken
// after the cycle's refill request but now and then late in a cycle: the
// freshest of a few keeps the device clock on the device's true line,
// where the readings as they come saw-tooth by up to a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/device_clock.h"
#include "audio/freshest_reading.h"

namespace riduridiz::audio {
namespace {

constexpr double RATE = 48000;
constexpr double CYCLE_US = 1024 / RATE * 1e6;  // PipeWire's default cycle
constexpr double START_US = 1'000'000;

// The stream frame at the output at process time t.
double true_frame(double t) { return (t - START_US) * RATE / 1e6; }

// What the server says when asked at t: the frame at its last cycle.
double answer_at(double t) {
    const double cycle_start = START_US + std::floor((t - START_US) / CYCLE_US) * CYCLE_US;
    return true_frame(cycle_start);
}

// Worst error (us) of the clock's line at each observation, over 20 s of
// answers asked after each cycle's refill request, as on a busy machine:
// of three in a row one comes at once and two 1.5 and 1.9 ms late, within
// what the clock takes for noise.
double worst_error_us(bool through_filter, std::uint64_t* breaks) {
    DeviceClock clock(RATE);
    FreshestReading freshest;
    double worst = 0;
    *breaks = 0;
    for (int i = 1; i < 940; ++i) {
        const double cycle_start = START_US + i * CYCLE_US;
        const double late = i % 3 == 0 ? 200.0 : i % 3 == 1 ? 1'500.0 : 1'900.0;
        const double asked = cycle_start + late;
        FreshestReading::Reading r{asked, answer_at(asked), 200};
        if (through_filter) r = freshest.add(r, clock.known() ? clock.rate_hz() / 1e6 : RATE / 1e6);
        const auto seen = clock.observe(r.at_us, r.frame, r.round_trip_us);
        if (seen == DeviceClock::Observation::Broke) {
            ++*breaks;
            freshest.reset();
        }
        if (i > 50) {
            const double heard = clock.timing_of(true_frame(asked)).first_frame_us;
            worst = std::max(worst, std::abs(heard - asked));
        }
    }
    return worst;
}

TEST(FreshestReading, KeepsTheClockOnTheDevicesLineThroughAnswersFromTheLastCycle) {
    std::uint64_t breaks = 0;
    const double raw = worst_error_us(false, &breaks);
    const double filtered = worst_error_us(true, &breaks);
    std::printf("worst error of the line: %.0f us from the answers as they come, %.0f us from the freshest\n", raw,
                filtered);
    EXPECT_EQ(breaks, 0u);
    EXPECT_GT(raw, 1'000.0);
    EXPECT_LT(filtered, 400.0);
}

TEST(FreshestReading, MovesOlderReadingsAlongTheRateToTheNewestMoment) {
    FreshestReading f;
    const double per_us = RATE / 1e6;
    EXPECT_DOUBLE_EQ(f.add({1000, 480, 100}, per_us).frame, 480);
    // 10 ms later but 5 ms staler: the first reading, moved, is ahead.
    const auto second = f.add({11'000, 480 + 5'000 * per_us, 150}, per_us);
    EXPECT_DOUBLE_EQ(second.at_us, 11'000);
    EXPECT_DOUBLE_EQ(second.frame, 480 + 10'000 * per_us);
    EXPECT_DOUBLE_EQ(second.round_trip_us, 100);
    // After a reset only new readings count.
    f.reset();
    EXPECT_DOUBLE_EQ(f.add({12'000, 0, 100}, per_us).frame, 0);
}

}  // namespace
}  // namespace riduridiz::audio
