#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "timecode/latest_timecode.h"
#include "timecode/process_clock.h"
#include "timecode/timecode.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {
namespace {

TEST(TimecodeTicker, NextWake) {
    constexpr std::uint64_t A = 5'000'000;  // arrival stamp
    constexpr std::uint64_t HOUR_1 = 3'600'000'000;
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* what;
        ExtrapolationInputs in;
        std::uint64_t now;
        std::uint64_t wake;
    } cases[] = {
        {"25 fps: the next frame, where the next arrival is also due", {A, HOUR_1, 25}, A + 10'000, A + 40'000},
        {"30 fps: the next frame", {A, HOUR_1, 30}, A + 10'000, A + 33'334},
        {"frames out of phase with arrivals: a step after the expected arrival", {A, HOUR_1 + 20'000, 25},
         A + 30'000, A + 44'000},
        {"no rate: a step after the arrival expected 40 ms on", {A, HOUR_1, 0}, A + 10'000, A + 44'000},
        {"no rate, next second first", {A, HOUR_1 + 960'000, 0}, A + 10'000, A + 40'000},
        {"the freshness window ends first", {A, HOUR_1 + 900'000, 1}, A + 199'000, A + 200'001},
        {"stale: a step after the next expected arrival", {A, HOUR_1, 25}, A + 300'000, A + 324'000},
        {"stale, just past an expected arrival: a frame from now", {A, HOUR_1, 25}, A + 321'000, A + 361'000},
        {"stale at 30 fps: a frame is 33 333 us", {A, HOUR_1, 30}, A + 999'990, A + 1'033'323},
        {"empty cell: a frame of the default 40 ms", {0, 0, 0}, A, A + 40'000},
        {"empty cell with a rate", {0, 0, 25}, A, A + 40'000},
        {"arrival stamped after the clock reading: a step after it", {A, HOUR_1, 25}, A - 10, A + 4'000},
        {"at the clock's end", {0, 0, 0}, MAX - 10, MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(next_ticker_wake_us(c.in, c.now), c.wake);
    }
}

std::int64_t frame_count(std::uint64_t word, int fps) {
    const Timecode tc = Timecode::from_word(word);
    return ((std::int64_t(tc.hours) * 60 + tc.minutes) * 60 + tc.seconds) * fps + tc.frames;
}

// A relay at 25 fps whose clock is the process clock sends a timecode every
// 40 ms, with a pause of 160 ms in between that only the ticker bridges; a
// reader polls the word. The word must never lag the one extrapolated exactly
// from the last arrival by more than a frame, while the ticker wakes far less
// often than every 4 ms.
TEST(TimecodeTicker, FollowsArrivalsWithFewWakeUps) {
    constexpr int FPS = 25;
    constexpr int SLOTS = 14;  // about half a second
    constexpr int PAUSE_FROM = 5, PAUSE_TO = 7;
    auto cell = std::make_shared<LatestTimecode>();
    asio::io_context context;
    asio::co_spawn(context, run_timecode_ticker(cell), asio::detached);

    std::atomic<bool> done{false};
    // Each handler run on this context is one wake-up of the ticker.
    std::atomic<int> wakeups{0};
    std::thread runner([&] {
        while (!done.load()) wakeups += static_cast<int>(context.run_one_for(std::chrono::milliseconds(5)));
    });

    std::atomic<int> samples{0};
    std::atomic<std::int64_t> worst_lag{std::numeric_limits<std::int64_t>::min()};
    std::thread reader([&] {
        while (!done.load()) {
            const ExtrapolationInputs before = cell->load_extrapolation_inputs();
            const std::uint64_t now = process_micros();
            const std::uint64_t word = cell->timecode_word.load(std::memory_order_acquire);
            const ExtrapolationInputs after = cell->load_extrapolation_inputs();
            if (before.arrival_us != 0 && before.arrival_us == after.arrival_us &&
                before.received_time_us == after.received_time_us) {
                LatestTimecode exact;
                exact.received_time_us = before.received_time_us;
                exact.fps = before.fps;
                exact.arrival_us = before.arrival_us;
                exact.refresh_timecode_word_at(now);
                const std::int64_t lag = frame_count(exact.timecode_word.load(), FPS) - frame_count(word, FPS);
                if (lag > worst_lag.load()) worst_lag = lag;
                ++samples;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t relay_zero = process_micros();
    int arrivals = 0;
    const auto frame_period = std::chrono::milliseconds(1000 / FPS);
    for (int i = 0; i < SLOTS; ++i) {
        std::this_thread::sleep_until(start + frame_period * i);
        if (i >= PAUSE_FROM && i <= PAUSE_TO) continue;
        // The relay's timecode: 01:00:00:00 at relay_zero, running with the clock.
        const std::uint64_t t = 3'600'000'000 + (process_micros() - relay_zero);
        const auto frame = static_cast<std::uint8_t>(t % 1'000'000 * FPS / 1'000'000);
        cell->record_received(static_cast<std::uint8_t>(t / 3'600'000'000),
                              static_cast<std::uint8_t>(t / 60'000'000 % 60),
                              static_cast<std::uint8_t>(t / 1'000'000 % 60), frame, FPS);
        ++arrivals;
    }
    std::this_thread::sleep_until(start + frame_period * SLOTS);
    done = true;
    reader.join();
    runner.join();

    EXPECT_GT(samples.load(), 50);
    EXPECT_LE(worst_lag.load(), 1) << "frames behind the exact extrapolation";
    // A step every 4 ms would be 125 wake-ups in half a second.
    EXPECT_LT(wakeups.load(), 125 / 2);
    std::printf("%d wake-ups for %d arrivals, %d samples, worst lag %lld frame(s)\n", wakeups.load(), arrivals,
                samples.load(), static_cast<long long>(worst_lag.load()));
}

}  // namespace
}  // namespace riduridiz
