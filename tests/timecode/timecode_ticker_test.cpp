#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "timecode/latest_timecode.h"
#include "core/process_clock.h"
#include "timecode/timecode.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {
namespace {

TEST(TimecodeTicker, NextStep) {
    constexpr std::uint64_t G = 1'000'000;  // grid start: steps at G + k * 4 ms
    constexpr std::uint64_t A = 5'000'321;  // arrival stamp
    constexpr std::uint64_t HOUR_1 = 3'600'000'000;
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t word_1h = Timecode{1, 0, 0, 0}.to_word();
    const std::uint64_t word_1h_f1 = Timecode{1, 0, 0, 1}.to_word();
    const struct {
        const char* what;
        ExtrapolationInputs in;
        std::uint64_t stored;
        std::uint64_t after;
        std::optional<std::uint64_t> step;
    } cases[] = {
        {"25 fps: the step at or after the next frame", {A, HOUR_1, 25}, word_1h, A + 10'000, 5'044'000},
        {"30 fps: the next frame starts at +33 334 us", {A, HOUR_1, 30}, word_1h, A + 10'000, 5'036'000},
        {"a frame boundary on a step: that step", {5'000'000, HOUR_1, 25}, word_1h, 5'010'000, 5'040'000},
        {"an arrival's own word, in range: its next frame", {A, HOUR_1, 60}, word_1h, A - 1, 5'020'000},
        {"the word stored is behind the running time: the next step", {A, HOUR_1 + 40'000, 25}, word_1h, A - 1,
         5'004'000},
        {"hour 25 as received: the next step maps it", {A, 25 * HOUR_1, 25}, Timecode{25, 0, 0, 0}.to_word(), A - 1,
         5'004'000},
        {"minute 60 as received", {A, 60 * 60'000'000ULL, 25}, Timecode{0, 60, 0, 0}.to_word(), A - 1, 5'004'000},
        {"frame 30 at 25 fps as received", {A, 1'200'000, 25}, Timecode{0, 0, 0, 30}.to_word(), A - 1, 5'004'000},
        {"a step on the arrival's microsecond maps to the frame before", {5'000'000, HOUR_1 + 33'333, 30},
         word_1h_f1, 4'999'999, 5'000'000},
        {"no rate: the next second", {A, HOUR_1 + 960'000, 0}, word_1h, A + 10'000, 5'044'000},
        {"the freshness window ends, the word snaps back", {A, HOUR_1 + 900'000, 1}, Timecode{1, 0, 1, 0}.to_word(),
         A + 150'000, 5'204'000},
        {"stale: never", {A, HOUR_1, 25}, word_1h, A + 300'000, std::nullopt},
        {"empty cell: never", {0, 0, 25}, 0, A, std::nullopt},
        {"before the grid starts: its first step", {A, HOUR_1, 25}, word_1h_f1, 10, G},
        {"at the clock's end: never", {MAX - 100, HOUR_1, 25}, word_1h, MAX - 50, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(next_ticker_step_us(c.in, c.stored, c.after, G), c.step);
    }
}

std::int64_t frame_count(std::uint64_t word, int fps) {
    const Timecode tc = Timecode::from_word(word);
    return ((std::int64_t(tc.hours) * 60 + tc.minutes) * 60 + tc.seconds) * fps + tc.frames;
}

enum class OutOfRange { None, Hour, Minute, Second, Frame };

struct VirtualRelay {
    std::uint8_t fps;
    std::uint64_t jitter_us;
    std::uint64_t offset_us;
    std::uint64_t resume_shift_us;
    bool stops;
    std::uint64_t jump_us;
    std::uint8_t fps_after;
    std::uint64_t change_shift_us;  // the send grid moves by this at the rate change
    OutOfRange out_of_range;        // fields sent out of range from 0.5 s to 0.9 s and 2.4 s to 2.6 s
    bool first_late;                // the first arrival comes 0.5 s after the ticker starts
    bool lossy = false;             // every third datagram after the first is lost
};

std::string describe(const VirtualRelay& r) {
    static const char* oor[] = {"", ", hour+24", ", minute+60", ", second+60", ", frame+fps"};
    return std::to_string(r.fps) + " then " + std::to_string(r.fps_after) + " fps (grid shift " +
           std::to_string(r.change_shift_us) + " us), jitter " + std::to_string(r.jitter_us) + " us, offset " +
           std::to_string(r.offset_us) + " us" + (r.stops ? ", stops" : "") + oor[int(r.out_of_range)] +
           (r.first_late ? ", first arrival late" : "") + (r.lossy ? ", lossy" : "");
}

// What record_received stores for these fields at this instant.
void record_at(LatestTimecode& cell, std::uint8_t h, std::uint8_t m, std::uint8_t s, std::uint8_t fr,
                      std::uint8_t fps, std::uint64_t arrival) {
    cell.fps = fps;
    cell.received_time_us = (std::uint64_t(h) * 3600 + std::uint64_t(m) * 60 + s) * 1'000'000ULL +
                            std::uint32_t(std::uint32_t(fr) * 1'000'000U) / fps;
    cell.arrival_us = arrival;
    cell.timecode_word = Timecode{h, m, s, fr}.to_word();
}

struct Outcome {
    int mismatches = 0;
    std::string first;
    int steps = 0;
    int wakes = 0;
    std::uint64_t frames = 0;
};

// Policy: void arrival(LatestTimecode& ticker, std::uint64_t& next, int& wakes)
//         std::uint64_t after_step(LatestTimecode& ticker, std::uint64_t tick)  (next step instant)
template <class Policy>
Outcome run(const VirtualRelay& relay, Policy& policy, std::uint64_t grid_start, unsigned& seed) {
    constexpr std::uint64_t STEP = 4'000, LENGTH = 3'000'000;
    constexpr std::uint64_t PAUSE_FROM = 1'000'000, PAUSE_TO = 1'300'000;
    auto jitter = [&] {
        seed = seed * 1'103'515'245u + 12'345u;
        return relay.jitter_us == 0 ? 0 : (seed >> 8) % relay.jitter_us;
    };
    auto out_of_range_at = [](std::uint64_t since) {
        return (since >= 500'000 && since < 900'000) || (since >= 2'400'000 && since < 2'600'000);
    };
    Outcome out;
    LatestTimecode every_step, ticker;
    std::uint8_t fps = relay.fps;
    std::uint64_t send = grid_start + 1'234 + (relay.first_late ? 500'000 : 0);
    std::uint64_t arrival = send + jitter();
    std::uint64_t ticker_next = grid_start;
    std::uint64_t sent = 0;
    for (std::uint64_t tick = grid_start; tick < grid_start + LENGTH; tick += STEP) {
        for (; arrival <= tick; arrival = send + jitter()) {
            const std::uint64_t since_start = send - grid_start;
            const bool paused = since_start >= PAUSE_FROM && (relay.stops || since_start < PAUSE_TO);
            const bool lost = relay.lossy && sent % 3 == 1;
            ++sent;
            if (!paused && !lost) {
                const std::uint64_t jump = since_start >= 2'000'000 ? relay.jump_us : 0;
                const std::uint64_t t = 36'000'000'000 + since_start + relay.offset_us + jump;  // from 10:00:00
                const std::uint64_t sec = t / 1'000'000;
                std::uint32_t h = sec / 3600 % 24, m = sec / 60 % 60, s = sec % 60,
                              fr = t % 1'000'000 * fps / 1'000'000;
                if (out_of_range_at(since_start)) {
                    switch (relay.out_of_range) {
                    case OutOfRange::None: break;
                    case OutOfRange::Hour: h += 24; break;
                    case OutOfRange::Minute: m += 60; break;
                    case OutOfRange::Second: s += 60; break;
                    case OutOfRange::Frame: fr = std::min<std::uint32_t>(fr + fps, 255); break;
                    }
                }
                record_at(every_step, h, m, s, fr, fps, arrival);
                record_at(ticker, h, m, s, fr, fps, arrival);
                policy.arrival(ticker, ticker_next, out.wakes);
            }
            const std::uint64_t before = send;
            send += 1'000'000 / fps;
            if (before - grid_start < 2'000'000 && send - grid_start >= 2'000'000) {
                fps = relay.fps_after;
                send += relay.change_shift_us;
            }
            if (before - grid_start < PAUSE_TO && send - grid_start >= PAUSE_TO) send += relay.resume_shift_us;
        }
        every_step.refresh_timecode_word_at(tick);
        if (tick >= ticker_next) {
            ticker.refresh_timecode_word_at(tick);
            ++out.steps;
            ++out.wakes;
            ticker_next = policy.after_step(ticker, tick);
            EXPECT_GT(ticker_next, tick);
        }
        const std::uint64_t want = every_step.timecode_word.load(), got = ticker.timecode_word.load();
        if (want != got && ++out.mismatches == 1) {
            const Timecode a = Timecode::from_word(want), b = Timecode::from_word(got);
            char text[160];
            std::snprintf(text, sizeof text, "at %llu us: %02d:%02d:%02d:%02d every 4 ms, %02d:%02d:%02d:%02d by the schedule",
                          (unsigned long long)(tick - grid_start), a.hours, a.minutes, a.seconds, a.frames, b.hours,
                          b.minutes, b.seconds, b.frames);
            out.first = text;
        }
    }
    out.frames = LENGTH * std::max(relay.fps, relay.fps_after) / 1'000'000;
    return out;
}

std::vector<VirtualRelay> relays() {
    std::vector<VirtualRelay> out;
    for (std::uint8_t fps : {24, 25, 30, 50, 60})
        for (std::uint64_t jitter : {0, 3'900, 20'000})
            for (std::uint64_t offset : {0, 17'000}) {
                VirtualRelay r{fps, jitter, offset, fps == 30 ? 13'000u : 0u, jitter == 0 && offset != 0,
                               offset == 0 ? 521'000u : 0u, jitter == 3'900 ? std::uint8_t(fps >= 50 ? 24 : fps * 2) : fps,
                               0, OutOfRange::None, false};
                out.push_back(r);
                r.change_shift_us = 13'000;  // the new rate lands off the old grid
                r.first_late = true;
                out.push_back(r);
                r.change_shift_us = 29'000;
                r.first_late = false;
                r.lossy = true;
                out.push_back(r);
            }
    for (auto [from, to] : {std::pair<int, int>{25, 50}, {30, 60}, {24, 60}, {60, 25}})
        for (std::uint64_t shift : {7'000, 13'000, 29'000})
            out.push_back({std::uint8_t(from), 0, 0, 0, false, 0, std::uint8_t(to), shift, OutOfRange::None, false});
    for (std::uint8_t fps : {25, 60})
        for (std::uint64_t jitter : {0, 20'000})
            for (OutOfRange k : {OutOfRange::Hour, OutOfRange::Minute, OutOfRange::Second, OutOfRange::Frame})
                out.push_back({fps, jitter, 0, 0, false, 0, fps, 0, k, false});
    return out;
}

// The real ticker's schedule in virtual time: after a step at tick, the next
// step that changes the word; after an arrival, the step it needs when that
// is earlier than the one the ticker sleeps to (TimecodeTicker::arrival_recorded
// wakes it, counted as a wake-up).
struct TickerSchedule {
    std::uint64_t grid_start;
    void arrival(LatestTimecode& cell, std::uint64_t& next, int& wakes) const {
        const ExtrapolationInputs in = cell.load_extrapolation_inputs();
        const auto step = next_ticker_step_us(in, cell.timecode_word.load(), in.arrival_us - 1, grid_start);
        if (step && *step < next) {
            next = *step;
            ++wakes;
        }
    }
    std::uint64_t after_step(LatestTimecode& cell, std::uint64_t tick) const {
        return next_ticker_step_us(cell.load_extrapolation_inputs(), cell.timecode_word.load(), tick, grid_start)
            .value_or(std::numeric_limits<std::uint64_t>::max());
    }
};

// Runs the ticker's schedule in virtual time beside a cell refreshed at every
// 4 ms step, both fed the same arrivals: it must store the same word at
// every step, from the first arrival on (at 24 to 60 fps, with jitter, lost
// datagrams, pauses, phase shifts, a cue jump, rate changes on and off the
// old grid, and fields out of range), waking about once a frame.
TEST(TimecodeTicker, ScheduleStoresTheWordsOfAStepEvery4ms) {
    constexpr std::uint64_t GRID_START = 1'000'321;
    unsigned seed = 1;
    for (const VirtualRelay& relay : relays()) {
        SCOPED_TRACE(describe(relay));
        TickerSchedule schedule{GRID_START};
        const Outcome outcome = run(relay, schedule, GRID_START, seed);
        EXPECT_EQ(outcome.mismatches, 0) << "first " << outcome.first;
        EXPECT_LT(outcome.wakes, outcome.frames * 3 / 2) << "steps " << outcome.steps;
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
    auto ticker = std::make_shared<TimecodeTicker>(cell);
    asio::io_context context;
    asio::co_spawn(context, run_timecode_ticker(ticker), asio::detached);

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
        ticker->arrival_recorded();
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

// The real ticker, idle on an empty cell (it sleeps until told of an
// arrival), maps an arrival's hour of 25 at its next step once the writer
// calls arrival_recorded, as the relay link does. Nominally within 4 ms; the
// bound leaves room for a loaded machine or a sanitizer.
TEST(TimecodeTicker, MapsFieldsOutOfRangeAtTheNextStepAfterAnArrival) {
    auto cell = std::make_shared<LatestTimecode>();
    auto ticker = std::make_shared<TimecodeTicker>(cell);
    asio::io_context context;
    asio::co_spawn(context, run_timecode_ticker(ticker), asio::detached);
    std::thread runner([&] { context.run_for(std::chrono::milliseconds(600)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto start = std::chrono::steady_clock::now();
    cell->record_received(25, 0, 0, 0, 60.0);
    ticker->arrival_recorded();
    const std::uint64_t raw = Timecode{25, 0, 0, 0}.to_word();
    while (cell->timecode_word.load() == raw && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const Timecode mapped = Timecode::from_word(cell->timecode_word.load());
    runner.join();
    EXPECT_EQ(mapped.hours, 1);
    EXPECT_LT(waited.count(), 200'000) << "us until the word was mapped";
    std::printf("hour 25 mapped after %lld us\n", static_cast<long long>(waited.count()));
}

}  // namespace
}  // namespace riduridiz
