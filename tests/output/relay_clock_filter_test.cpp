// The relay's clock as the audio callback follows it: the least delayed
// arrival of the last second, across midnight, and starting over when the
// relay's clock jumps.
#include <gtest/gtest.h>

#include "output/relay_clock_filter.h"
#include "timecode/time_of_day.h"

namespace riduridiz {
namespace {

TEST(RelayClockFilter, TakesTheLeastDelayedArrivalOfTheLastSecond) {
    RelayClockFilter filter;
    EXPECT_FALSE(filter.known());
    // The relay's clock is the process clock plus 5 s; arrivals come 1 to
    // 9 ms after the relay's clock begins each frame, one in ten after 0.5 ms.
    const std::int64_t offset = 5'000'000;
    for (int n = 0; n < 100; ++n) {
        const std::uint64_t sent = 1'000'000 + static_cast<std::uint64_t>(n) * 40'000;
        const std::uint64_t delay = n % 10 == 3 ? 500 : 1000 + static_cast<std::uint64_t>(n % 9) * 1000;
        const std::uint64_t arrival = sent + delay;
        filter.observe(arrival, static_cast<std::int64_t>(sent) + offset - static_cast<std::int64_t>(arrival));
        filter.observe(arrival, 0);  // the same arrival read again: ignored
    }
    EXPECT_EQ(filter.offset_us(), offset - 500);
    EXPECT_DOUBLE_EQ(filter.relay_time_at(2'000'000.0), 2'000'000.0 + offset - 500);

    // A second later without the quick arrivals: the window has moved on.
    for (int n = 100; n < 130; ++n) {
        const std::uint64_t sent = 1'000'000 + static_cast<std::uint64_t>(n) * 40'000;
        filter.observe(sent + 2000, static_cast<std::int64_t>(sent) + offset - static_cast<std::int64_t>(sent + 2000));
    }
    EXPECT_EQ(filter.offset_us(), offset - 2000);
}

TEST(RelayClockFilter, CrossesMidnightAndStartsOverOnAJump) {
    RelayClockFilter filter;
    // Just before midnight on the relay's clock, then just after it.
    const std::int64_t before = MICROS_PER_DAY - 10'000 - 1'000'000;
    filter.observe(1'000'000, before);
    filter.observe(1'040'000, before + 1000);  // less delayed
    filter.observe(1'080'000, before - MICROS_PER_DAY + 500);  // the same clock, offset wrapped
    EXPECT_EQ(filter.offset_us(), before + 1000);
    EXPECT_NEAR(filter.relay_time_at(1'020'000.0), 11'000.0, 1e-6);  // after midnight

    // The relay's clock jumps back 10 s: taken at once.
    filter.observe(1'120'000, before - 10'000'000);
    EXPECT_EQ(filter.offset_us(), before - 10'000'000);
}

}  // namespace
}  // namespace riduridiz
