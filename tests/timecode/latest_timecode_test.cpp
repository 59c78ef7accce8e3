/*
 * Checks the cell that holds the latest received timecode: how a label, its rate and its arrival
 * are stored, and how the displayed word is extrapolated from them. Most tests pass explicit clock
 * values relative to the arrival stamp, so their results don't depend on how fast they run. The
 * prediction of the next word change is checked against the extrapolation itself, and one test
 * runs ticker, receiver and reader at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "timecode/latest_timecode.h"
#include "core/process_clock.h"
#include "timecode/timecode.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {
namespace {

Timecode word_of(const LatestTimecode& cell) { return Timecode::from_word(cell.timecode_word.load()); }

// Rates are rounded to the nearest whole number, with 24.5 going up to 25, and capped at 255 to
// fit the byte. A positive rate below one half is stored as 0.
TEST(LatestTimecode, FrameRateRounding) {
    const struct {
        double in;
        std::uint8_t stored;
    } cases[] = {{23.976, 24}, {29.97, 30}, {59.94, 60}, {25.0, 25}, {300.0, 255}, {24.5, 25},
                 {0.4, 0},     {255.4, 255}, {1e300, 255}, {std::numeric_limits<double>::infinity(), 255}};
    for (const auto& c : cases) {
        LatestTimecode cell;
        cell.record_received(0, 0, 0, 0, c.in);
        EXPECT_EQ(cell.fps.load(), c.stored) << c.in;
    }
}

TEST(LatestTimecode, NonPositiveRateKeepsPreviousOne) {
    LatestTimecode cell;
    cell.record_received(0, 0, 0, 5, 0.0);
    EXPECT_EQ(cell.fps.load(), 0);
    EXPECT_EQ(cell.received_time_us.load(), 0u) << "no rate: no frame fraction";

    // With 25 fps kept from the first label, frame 5 is worth 5 x 40,000 us, so second 1, frame 5
    // is 1,200,000 us. NaN is in the list because it fails every ordinary comparison.
    for (double bad : {0.0, -25.0, std::nan("")}) {
        LatestTimecode rated;
        constexpr std::uint64_t T = 5'000'000;
        rated.record_received_at(0, 0, 0, 0, 25.0, T);
        // The next label, on time: the clock is the label's.
        rated.record_received_at(0, 0, 1, 5, bad, T + 1'200'000);
        EXPECT_EQ(rated.fps.load(), 25);
        EXPECT_EQ(rated.received_time_us.load(), 1'200'000u);
    }
}

TEST(LatestTimecode, RecordStoresTimeArrivalAndRawWord) {
    LatestTimecode cell;
    const auto before = process_micros();
    cell.record_received(10, 20, 30, 12, 25.0);
    // 10:20:30 is 37,230 s, and 12 frames at 25 fps add 480,000 us.
    EXPECT_EQ(cell.received_time_us.load(), 37'230'480'000u);
    EXPECT_GE(cell.arrival_us.load(), before);
    // The max allows for a clock that still reads 0, where the stamp is at least 1.
    EXPECT_LE(cell.arrival_us.load(), std::max<std::uint64_t>(process_micros(), 1));
    EXPECT_GT(cell.arrival_us.load(), 0u) << "an arrival is never stamped 0";
    EXPECT_EQ(word_of(cell), (Timecode{10, 20, 30, 12}));

    // A first arrival is stored verbatim, unvalidated; the ticker maps the
    // hour modulo 24.
    LatestTimecode first;
    first.record_received(25, 0, 0, 0, 25.0);
    EXPECT_EQ(word_of(first).hours, 25);
    first.refresh_timecode_word_at(first.arrival_us.load());
    EXPECT_EQ(word_of(first).hours, 1);
}

// An arrival stamp of 0 means that nothing was received, so a refresh must not write a word.
TEST(LatestTimecode, EmptyCellIsLeftAlone) {
    LatestTimecode cell;
    cell.refresh_timecode_word();
    EXPECT_EQ(cell.timecode_word.load(), 0u);
}

TEST(LatestTimecode, FreshnessBoundary) {
    LatestTimecode cell;
    cell.record_received(1, 0, 0, 0, 25.0);
    const auto arrival = cell.arrival_us.load();

    // The window includes its last microsecond: at an age of 200,000 us the word is 200,000 /
    // 40,000 = 5 frames on.
    cell.refresh_timecode_word_at(arrival + 200'000);  // still extrapolates
    EXPECT_EQ(word_of(cell), (Timecode{1, 0, 0, 5}));
    cell.refresh_timecode_word_at(arrival + 200'001);  // holds the received time
    EXPECT_EQ(word_of(cell), (Timecode{1, 0, 0, 0}));
    cell.refresh_timecode_word_at(arrival - 1);  // a stamp in the future is stale
    EXPECT_EQ(word_of(cell), (Timecode{1, 0, 0, 0}));
}

// Frame 24 is the last of its second at 25 fps, so one frame of 40,000 us carries through seconds,
// minutes and hours to zero.
TEST(LatestTimecode, ExtrapolatesAcrossMidnight) {
    LatestTimecode cell;
    cell.record_received(23, 59, 59, 24, 25.0);
    cell.refresh_timecode_word_at(cell.arrival_us.load() + 40'000);
    EXPECT_EQ(word_of(cell), (Timecode{0, 0, 0, 0}));
}

// Elapsed time is truncated to whole frames: 33,333 us x 30 / 1,000,000 is just under 1 and gives
// frame 0, while 33,334 us gives frame 1.
TEST(LatestTimecode, ExtrapolationSteps) {
    LatestTimecode cell;
    cell.record_received(0, 0, 0, 0, 30.0);
    const auto arrival = cell.arrival_us.load();
    const struct {
        std::uint64_t age;
        std::uint8_t frames;
    } steps[] = {{0, 0}, {33'333, 0}, {33'334, 1}, {100'000, 3}, {199'999, 5}};
    for (const auto& s : steps) {
        cell.refresh_timecode_word_at(arrival + s.age);
        EXPECT_EQ(word_of(cell).frames, s.frames) << s.age;
    }
}

// The instant the word next changes, for the cell's fields as given. Each
// answer is checked against the extrapolation step itself: the word is the
// same up to the instant before and differs at it; with no answer, it stays
// the same at a series of later instants.
TEST(LatestTimecode, NextWordChange) {
    constexpr std::uint64_t A = 5'000'000;  // arrival stamp
    constexpr std::uint64_t HOUR_1 = 3'600'000'000;
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    constexpr std::optional<std::uint64_t> NEVER;
    // The expected change is an absolute clock value, the first microsecond at which the word
    // differs. A frame's start is rounded up, so frame 2 at 30 fps begins at 66,667 us. Past the
    // window the word falls back to the received label, which is itself a change if extrapolation
    // had moved on: received 30,000 us into a second at 25 fps, age 190,000 shows frame 5, whose
    // successor is due at age 210,000, so the snap back at 200,001 comes first.
    const struct {
        const char* what;
        ExtrapolationInputs in;
        std::uint64_t now;
        std::optional<std::uint64_t> change;
    } cases[] = {
        {"25 fps, mid-frame", {A, HOUR_1, 25}, A + 10'000, A + 40'000},
        {"25 fps, first microsecond of a frame", {A, HOUR_1, 25}, A + 40'000, A + 80'000},
        {"25 fps, last microsecond of a frame", {A, HOUR_1, 25}, A + 79'999, A + 80'000},
        {"30 fps, frame 1 starts at 33 334 us", {A, HOUR_1, 30}, A, A + 33'334},
        {"30 fps, at 33 333 us", {A, HOUR_1, 30}, A + 33'333, A + 33'334},
        {"30 fps, frame 2 starts at 66 667 us", {A, HOUR_1, 30}, A + 33'334, A + 66'667},
        {"30 fps, frame 29 received: its start truncates into frame 28",
         {A, HOUR_1 + 966'666, 30}, A, A + 1},
        {"30 fps, last frame of a second runs to the next second", {A, HOUR_1 + 966'667, 30}, A + 1'000,
         A + 33'333},
        {"no rate, mid-second: the next second", {A, HOUR_1 + 900'000, 0}, A + 50'000, A + 100'000},
        {"no rate, whole second: nothing within the window", {A, HOUR_1, 0}, A + 10'000, NEVER},
        {"no rate, second passed: snaps back at the window's end", {A, HOUR_1 + 900'000, 0}, A + 150'000,
         A + 200'001},
        {"window ends before the next frame", {A, HOUR_1 + 30'000, 25}, A + 190'000, A + 200'001},
        {"last fresh microsecond", {A, HOUR_1, 25}, A + 200'000, A + 200'001},
        {"1 fps within one frame: the word never changes", {A, HOUR_1, 1}, A + 100'000, NEVER},
        {"empty cell", {0, HOUR_1, 25}, A, NEVER},
        {"stale", {A, HOUR_1, 25}, A + 200'001, NEVER},
        {"stale for long", {A, HOUR_1, 25}, A + 3'600'000'000, NEVER},
        {"arrival stamped after the clock reading", {A, HOUR_1, 25}, A - 10, A + 40'000},
        {"future stamp at 1 fps: no change within the window", {A, HOUR_1, 1}, A - 10, NEVER},
        {"across midnight", {A, 86'399'960'000, 25}, A + 10'000, A + 40'000},
        {"hour 24 and beyond runs on", {A, 24 * HOUR_1 + 960'000, 25}, A + 10'000, A + 40'000},
        {"running time near the 64-bit end", {A, MAX - 100'000, 25}, A, A + 28'385},
        {"running time saturates, then snaps back", {A, MAX - 100'000, 25}, A + 80'000, A + 200'001},
        {"saturated", {A, MAX - 100'000, 25}, A + 150'000, A + 200'001},
        {"no boundary left before the 64-bit end", {A, MAX - 10, 25}, A, NEVER},
        {"change beyond the clock's range", {MAX - 100, HOUR_1, 25}, MAX - 50, NEVER},
    };
    // Sets the fields directly, so that values such as an arrival of 0 or a time near the 64-bit
    // end reach the extrapolation unchanged. A fresh cell for each call keeps one refresh from
    // influencing the next.
    auto word_at = [](const ExtrapolationInputs& in, std::uint64_t now) {
        LatestTimecode cell;
        cell.received_time_us = in.received_time_us;
        cell.fps = in.fps;
        cell.arrival_us = in.arrival_us;
        cell.refresh_timecode_word_at(now);
        return cell.timecode_word.load();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto change = next_word_change_us(c.in, c.now);
        EXPECT_EQ(change, c.change);
        const std::uint64_t word = word_at(c.in, c.now);
        if (change) {
            // Fatal on failure, since the check one microsecond earlier makes sense only for a
            // change after now.
            ASSERT_GT(*change, c.now);
            EXPECT_EQ(word_at(c.in, *change - 1), word);
            EXPECT_NE(word_at(c.in, *change), word);
        } else {
            // The offsets cover the next microsecond, one frame at 25 fps, the first instant past
            // a window that starts now, and a time long after it.
            for (std::uint64_t later : {std::uint64_t{1}, std::uint64_t{40'000}, FRESHNESS_WINDOW_US + 1,
                                        std::uint64_t{2'000'000}}) {
                // Stops before the sum would wrap round; the offsets ascend, so the later ones
                // would wrap too. With now at MAX - 50, only the offset of 1 is tried.
                if (later > MAX - c.now) break;
                EXPECT_EQ(word_at(c.in, c.now + later), word) << "+" << later;
            }
        }
    }
}

// The ticker and a receiver write the same cell from two threads, the
// receiver waking the ticker as the relay link does, while a reader polls
// it: run under ThreadSanitizer by the test command.
TEST(LatestTimecode, TickerAndReceiverRunConcurrently) {
    auto cell = std::make_shared<LatestTimecode>();
    auto ticker = std::make_shared<TimecodeTicker>(cell);
    asio::io_context context;
    asio::co_spawn(context, run_timecode_ticker(ticker), asio::detached);
    // The time limit ends the run whatever the ticker does, so the join below returns.
    std::thread runner([&] { context.run_for(std::chrono::milliseconds(300)); });

    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const Timecode tc = word_of(*cell);
            // Holds from the start, as the word of an empty cell is 0, and afterwards because
            // every label sent has a frame below 25.
            ASSERT_LT(tc.frames, 25);
            (void)cell->fps.load();
        }
    });
    // 200 rounds of at least 1 ms each keep the receiver busy through much of the ticker's 300 ms.
    for (int i = 0; i < 200; ++i) {
        cell->record_received(12, 0, 0, static_cast<std::uint8_t>(i % 25), 25.0);
        ticker->arrival_recorded();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must be set before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    runner.join();
    // Both other threads have ended, so the word is final. The labels stay within the first second
    // of 12:00, which leaves hour and minute far from a change; the exact frame depends on timing
    // and is not checked.
    const Timecode last = word_of(*cell);
    EXPECT_EQ(last.hours, 12);
    EXPECT_EQ(last.minutes, 0);
}

// sleep_for waits at least the time asked for, so 2 ms must show as 2,000 us or more; there is no
// upper limit, since a busy machine may sleep longer.
TEST(ProcessClock, IsMonotonic) {
    auto a = process_micros();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto b = process_micros();
    EXPECT_GE(b - a, 2000u);
}

}  // namespace
}  // namespace riduridiz
