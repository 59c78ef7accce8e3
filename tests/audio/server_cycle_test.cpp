// A server that moves the read index once per cycle, asked as the stream
// asks it: after refill requests (locked to the cycle) and by a 20 ms timer
// (not). The cycle is found from the steps, and found again after the
// graph changes its quantum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/server_cycle.h"

namespace riduridiz::audio {
namespace {

constexpr double RATE = 48000;

// Read indexes answered over `seconds` from a cycle of `cycle` frames,
// starting `start_index` frames in: a refill answer every `refill_cycles`
// cycles (0.3 ms after the cycle) and a timer answer at the timer's
// intervals.
std::vector<std::int64_t> answers(std::int64_t cycle, double seconds, int refill_cycles = 4,
                                  std::int64_t start_index = 0) {
    const double cycle_us = static_cast<double>(cycle) / RATE * 1e6;
    std::vector<double> times;
    for (double t = 300; t < seconds * 1e6; t += refill_cycles * cycle_us) times.push_back(t);
    ServerCycle timer;  // for its varied intervals
    for (double t = 7'000; t < seconds * 1e6; t += static_cast<double>(timer.timer_interval_us(20'000)))
        times.push_back(t);
    std::sort(times.begin(), times.end());
    std::vector<std::int64_t> out;
    for (double t : times) out.push_back(start_index + cycle * (static_cast<std::int64_t>(t / cycle_us) + 1));
    return out;
}

TEST(ServerCycle, FindsEachQuantumFromAnswersAsTheStreamAsks) {
    for (std::int64_t cycle : {64, 128, 256, 512, 1024, 2048, 4096}) {
        ServerCycle server;
        for (std::int64_t index : answers(cycle, 1.0)) server.add(index);
        EXPECT_EQ(server.frames(), cycle) << "cycle of " << cycle << " frames";
    }
}

// The stream's own pattern over 20 s: after a refill request (every
// ceil(10 ms / cycle) cycles) when 15 ms passed since the last such ask, and
// at the timer's intervals. A timer at a fixed 20 ms keeps nearly one phase
// against 4-cycle refill asks at 256 frames (21.3 ms) for long stretches, in
// which every step is an even number of cycles.
TEST(ServerCycle, NeverTakesAMultipleOfTheCycleOverLongRuns) {
    for (std::int64_t cycle : {128, 256, 512, 1024, 2048}) {
        const double cycle_us = static_cast<double>(cycle) / RATE * 1e6;
        const auto every = static_cast<std::int64_t>(std::ceil(480.0 / static_cast<double>(cycle)));
        ServerCycle server;
        std::vector<std::pair<double, std::int64_t>> asks;  // time, read index
        double last_refill_ask = -1e9;
        for (std::int64_t n = every; n * cycle_us < 20e6; n += every) {
            const double t = n * cycle_us + 300;
            if (t - last_refill_ask < 15'000) continue;
            last_refill_ask = t;
            asks.emplace_back(t, n * cycle);
        }
        for (double t = 5'000; t < 20e6; t += static_cast<double>(server.timer_interval_us(20'000)))
            asks.emplace_back(t, cycle * static_cast<std::int64_t>(t / cycle_us));
        std::sort(asks.begin(), asks.end());
        std::size_t wrong = 0;
        for (const auto& [t, index] : asks) {
            server.add(index);
            if (t > 1e6 && server.frames() != cycle) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "cycle of " << cycle << " frames";
    }
}

TEST(ServerCycle, FollowsTheGraphToAnotherQuantum) {
    ServerCycle server;
    const auto before = answers(1024, 1.0);
    for (std::int64_t index : before) server.add(index);
    ASSERT_EQ(server.frames(), 1024);
    // A client that asks for less joins: the graph runs 256-frame cycles.
    const auto after = answers(256, 1.0, 4, before.back());
    std::size_t known_after = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        server.add(after[i]);
        if (server.frames() != 256) known_after = i + 1;
    }
    EXPECT_EQ(server.frames(), 256);
    EXPECT_LE(known_after, ServerCycle::WINDOW);
    // And back to the longer cycle.
    for (std::int64_t index : answers(1024, 2.0, 1, after.back())) server.add(index);
    EXPECT_EQ(server.frames(), 1024);
}

TEST(ServerCycle, UnknownUntilEnoughStepsOrWhenTheStepsShareNoCycle) {
    ServerCycle few;
    for (std::int64_t index : {0, 1024, 1024, 3072, 3072}) few.add(index);  // two steps; repeats are no step
    EXPECT_EQ(few.frames(), 0);

    // A stream the server resamples reads 940 or 941 frames a cycle.
    ServerCycle resampled;
    std::int64_t index = 0;
    for (int i = 0; i < 40; ++i) resampled.add(index += (i % 3 == 0 ? 941 : 940) * (1 + i % 2));
    EXPECT_EQ(resampled.frames(), 0);

    // An index that goes back (a new stream) starts over.
    ServerCycle restarted;
    for (std::int64_t i : answers(512, 0.5)) restarted.add(i);
    ASSERT_EQ(restarted.frames(), 512);
    restarted.add(0);
    EXPECT_EQ(restarted.frames(), 0);
}

}  // namespace
}  // namespace riduridiz::audio
