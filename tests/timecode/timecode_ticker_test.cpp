#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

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

// A relay in virtual time: one timecode per frame, sent on its frame grid and
// arriving up to jitter_us late, its timecode offset_us into the frame.
// It pauses from 1.0 s to 1.3 s (the cell goes stale) and resumes
// resume_shift_us off its old grid; with stops, it never resumes. At 2 s its
// timecode jumps by jump_us (a cue), out of phase with its frame grid, and
// its rate becomes fps_after.
struct VirtualRelay {
    std::uint8_t fps;
    std::uint64_t jitter_us;
    std::uint64_t offset_us;
    std::uint64_t resume_shift_us;
    bool stops;
    std::uint64_t jump_us;
    std::uint8_t fps_after;
};

// What record_received stores, for a timecode of day t at a given instant.
void record_at(LatestTimecode& cell, std::uint64_t t, std::uint8_t fps, std::uint64_t arrival) {
    const auto frame = static_cast<std::uint8_t>(t % 1'000'000 * fps / 1'000'000);
    const std::uint64_t seconds = t / 1'000'000;
    cell.fps = fps;
    cell.received_time_us = seconds * 1'000'000 + std::uint32_t(frame * 1'000'000U) / fps;
    cell.arrival_us = arrival;
    cell.timecode_word = Timecode{static_cast<std::uint8_t>(seconds / 3600 % 24),
                                  static_cast<std::uint8_t>(seconds / 60 % 60),
                                  static_cast<std::uint8_t>(seconds % 60), frame}
                             .to_word();
}

// Runs the ticker's schedule in virtual time beside a cell refreshed at every
// 4 ms step, both fed the same arrivals: from the ticker's first step that
// sees an arrival on, it must store the same word at every step, waking
// about once a frame. The one difference allowed: a step that falls on the
// arrival's own microsecond, where the received time (truncated to whole
// microseconds) still extrapolates to the frame before the one received.
TEST(TimecodeTicker, ScheduleStoresTheWordsOfAStepEvery4ms) {
    constexpr std::uint64_t STEP = 4'000, GRID_START = 1'000'321, LENGTH = 3'000'000;
    constexpr std::uint64_t PAUSE_FROM = 1'000'000, PAUSE_TO = 1'300'000;
    std::vector<VirtualRelay> relays;
    for (std::uint8_t fps : {24, 25, 30, 50})
        for (std::uint64_t jitter : {0, 3'900, 20'000})
            for (std::uint64_t offset : {0, 17'000})
                relays.push_back({fps, jitter, offset, fps == 30 ? 13'000u : 0u, jitter == 0 && offset != 0,
                                  offset == 0 ? 521'000u : 0u, jitter == 3'900 ? std::uint8_t(fps * 2) : fps});
    unsigned seed = 1;
    for (const VirtualRelay& relay : relays) {
        SCOPED_TRACE(testing::Message() << int(relay.fps) << " then " << int(relay.fps_after) << " fps, jitter "
                                        << relay.jitter_us << " us, offset " << relay.offset_us << " us"
                                        << (relay.stops ? ", stops" : ""));
        auto jitter = [&] {
            seed = seed * 1'103'515'245u + 12'345u;
            return relay.jitter_us == 0 ? 0 : (seed >> 8) % relay.jitter_us;
        };
        LatestTimecode every_step, ticker;
        std::uint8_t fps = relay.fps;
        std::uint64_t send = GRID_START + 1'234;
        std::uint64_t arrival = send + jitter();
        std::uint64_t ticker_next = GRID_START;
        bool ticker_saw_arrival = false;
        int ticks = 0, ticker_steps = 0;
        for (std::uint64_t tick = GRID_START; tick < GRID_START + LENGTH; tick += STEP, ++ticks) {
            for (; arrival <= tick; arrival = send + jitter()) {
                const std::uint64_t since_start = send - GRID_START;
                const bool paused = since_start >= PAUSE_FROM && (relay.stops || since_start < PAUSE_TO);
                if (!paused) {
                    const std::uint64_t jump = since_start >= 2'000'000 ? relay.jump_us : 0;
                    const std::uint64_t t = 36'000'000'000 + since_start + relay.offset_us + jump;  // from 10:00:00
                    record_at(every_step, t, fps, arrival);
                    record_at(ticker, t, fps, arrival);
                }
                send += 1'000'000 / fps;
                if (send - GRID_START >= 2'000'000) fps = relay.fps_after;
                if (since_start < PAUSE_TO && send - GRID_START >= PAUSE_TO) send += relay.resume_shift_us;
            }
            every_step.refresh_timecode_word_at(tick);
            if (tick >= ticker_next) {
                // The ticker's loop: a step, then the first grid step at or after its wake-up.
                ticker.refresh_timecode_word_at(tick);
                ++ticker_steps;
                ticker_saw_arrival = ticker_saw_arrival || ticker.arrival_us.load() != 0;
                const std::uint64_t wake = next_ticker_wake_us(ticker.load_extrapolation_inputs(), tick);
                ASSERT_GT(wake, tick);
                ticker_next = std::max(tick + STEP, GRID_START + (wake - GRID_START + STEP - 1) / STEP * STEP);
            }
            const int cell_fps = every_step.fps.load();
            const std::int64_t lag = frame_count(every_step.timecode_word.load(), cell_fps) -
                                     frame_count(ticker.timecode_word.load(), cell_fps);
            if (!ticker_saw_arrival) {
                EXPECT_TRUE(lag == 0 || lag == 1) << "at " << tick - GRID_START << " us: lag " << lag;
            } else if (lag != 0) {
                EXPECT_TRUE(lag == -1 && tick == every_step.arrival_us.load())
                    << "at " << tick - GRID_START << " us: lag " << lag;
            }
        }
        const std::uint64_t frames = LENGTH * std::max(relay.fps, relay.fps_after) / 1'000'000;
        EXPECT_LT(ticker_steps, frames * 3 / 2) << "steps in " << ticks;
    }
}

// The real ticker on a task runtime: a relay at 25 fps whose clock is the
// process clock sends a timecode every 40 ms, with a pause of 160 ms that only
// the ticker bridges, while a reader polls the word and compares it with the
// word extrapolated exactly from the last arrival. On time the word lags by a
// frame at most (the schedule test above pins the words exactly); one more
// frame is allowed for a thread the scheduler holds back, as happens under a
// sanitizer on a loaded machine to a step every 4 ms as well. A ticker that
// does not run lags three frames by the end of the pause. It must wake far
// less often than every 4 ms.
TEST(TimecodeTicker, FollowsArrivalsWithFewWakeUps) {
    constexpr int FPS = 25;
    constexpr int SLOTS = 14;  // frame periods: 560 ms
    constexpr int EVERY_STEP = SLOTS * 10;  // wake-ups of a step every 4 ms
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
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    EXPECT_LE(worst_lag.load(), 2) << "frames behind the exact extrapolation";
    EXPECT_LT(wakeups.load(), EVERY_STEP / 2);
    std::printf("%d wake-ups for %d arrivals, %d samples, worst lag %lld frame(s)\n", wakeups.load(), arrivals,
                samples.load(), static_cast<long long>(worst_lag.load()));
}

}  // namespace
}  // namespace riduridiz
