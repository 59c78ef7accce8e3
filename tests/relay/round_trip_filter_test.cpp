// The round-trip filter's windowed minimum and the 24-bit serial comparison.
#include <gtest/gtest.h>

#include "relay/round_trip_filter.h"

namespace riduridiz {
namespace {

constexpr std::uint32_t TICKS_PER_S = 125'000;  // 8 µs ticks

// Feeds a sample with round trip `rtt` ticks taken at `now_us`.
void add(RoundTripFilter& f, std::uint64_t now_us, std::uint32_t rtt) {
    f.add_sample_at((wire::probe_ticks_from_micros(now_us) - rtt) & wire::PROBE_TICKS_MASK, now_us);
}

TEST(RoundTripFilter, SerialComparisonIs24BitWithWrap) {
    const struct {
        std::uint32_t a, b;
        bool le;
    } cases[] = {
        {0, 0, true},           {5, 5, true},          {1, 0, false},        {0, 1, true},
        {0, 0x7F'FFFF, true},   {0, 0x80'0000, false}, {0xFF'FFFF, 0, true}, {0, 0xFF'FFFF, false},
        {0xFF'FF00, 0x10, true}, {0x10, 0xFF'FF00, false},
    };
    for (const auto& c : cases) EXPECT_EQ(serial_le_24(c.a, c.b), c.le) << c.a << " <= " << c.b;
}

TEST(RoundTripFilter, FirstSampleAndTheWorkedExample) {
    RoundTripFilter f;
    EXPECT_EQ(f.reported_minimum(), 0u);
    // Probe sent at 1 000 000 µs (125 000 ticks), reply at 1 040 000 µs.
    f.add_sample_at(125'000, 1'040'000);
    EXPECT_TRUE(f.initialised);
    EXPECT_EQ(f.reported_minimum(), 5'000u);
    for (const auto& s : {f.best, f.second_best, f.third_best}) {
        EXPECT_EQ(s.time_us, 1'040'000u);
        EXPECT_EQ(s.rtt_ticks, 5'000u);
    }
    // Only the low 24 bits of the echo count.
    RoundTripFilter g;
    g.add_sample_at(0x7F00'0000u | 125'000u, 1'040'000);
    EXPECT_EQ(g.reported_minimum(), 5'000u);
}

TEST(RoundTripFilter, EqualOrSmallerRoundTripResetsAllThree) {
    RoundTripFilter f;
    add(f, 1'000'000, 5'000);
    add(f, 1'100'000, 7'000);  // larger: kept nowhere, the choices stay 5 000
    EXPECT_EQ(f.second_best.rtt_ticks, 5'000u);
    add(f, 1'200'000, 5'000);  // equal: reset with the new time
    for (const auto& s : {f.best, f.second_best, f.third_best}) {
        EXPECT_EQ(s.time_us, 1'200'000u);
        EXPECT_EQ(s.rtt_ticks, 5'000u);
    }
    add(f, 1'300'000, 4'000);
    EXPECT_EQ(f.reported_minimum(), 4'000u);
    EXPECT_EQ(f.third_best.time_us, 1'300'000u);
}

TEST(RoundTripFilter, InsertsSecondAndThirdChoices) {
    RoundTripFilter f;
    add(f, 1'000'000, 3'000);
    add(f, 1'100'000, 5'000);  // <= second (3 000)? no; <= third? no: nothing
    EXPECT_EQ(f.second_best.rtt_ticks, 3'000u);
    add(f, 3'600'000, 6'000);  // second equals best and is 2.6 s old: both move on
    EXPECT_EQ(f.best.rtt_ticks, 3'000u);
    EXPECT_EQ(f.second_best.rtt_ticks, 6'000u);
    EXPECT_EQ(f.third_best.rtt_ticks, 6'000u);
    add(f, 3'700'000, 5'500);  // <= second: second and third
    EXPECT_EQ(f.second_best.rtt_ticks, 5'500u);
    EXPECT_EQ(f.third_best.time_us, 3'700'000u);
    add(f, 3'800'000, 5'600);  // > second, <= third? no (third is 5 500): nothing
    EXPECT_EQ(f.third_best.rtt_ticks, 5'500u);
    EXPECT_EQ(f.third_best.time_us, 3'700'000u);
    add(f, 9'000'000, 7'000);  // third equals second and is 5.3 s old: third moves on
    EXPECT_EQ(f.second_best.rtt_ticks, 5'500u);
    EXPECT_EQ(f.third_best.rtt_ticks, 7'000u);
    EXPECT_EQ(f.third_best.time_us, 9'000'000u);
    EXPECT_EQ(f.reported_minimum(), 3'000u);
}

TEST(RoundTripFilter, MinimumAgesOutAfterTenSeconds) {
    RoundTripFilter f;
    const std::uint64_t t = 1'000'000;
    add(f, t, 3'000);
    add(f, t + 3'000'000, 5'000);  // quarter-window rule: second = third = 5 000
    add(f, t + 9'000'000, 6'000);  // half-window rule: third = 6 000
    EXPECT_EQ(f.third_best.rtt_ticks, 6'000u);
    add(f, t + 10'000'000, 8'000);  // exactly 10 s: not yet older than the window
    EXPECT_EQ(f.reported_minimum(), 3'000u);
    add(f, t + 10'500'000, 7'000);  // the first sample more than 10 s after T
    EXPECT_EQ(f.reported_minimum(), 5'000u);
    EXPECT_EQ(f.best.time_us, t + 3'000'000);
    EXPECT_EQ(f.second_best.rtt_ticks, 6'000u);
    EXPECT_EQ(f.third_best.rtt_ticks, 7'000u);
}

TEST(RoundTripFilter, WholeWindowWithoutSamplesResets) {
    RoundTripFilter f;
    add(f, 1'000'000, 3'000);
    add(f, 12'000'000, 9'000);  // third_best is 11 s old: start over
    EXPECT_EQ(f.reported_minimum(), 9'000u);
    EXPECT_EQ(f.best.time_us, 12'000'000u);
}

TEST(RoundTripFilter, EchoFromTheFutureWrapsAndCountsAsSmaller) {
    RoundTripFilter f;
    const std::uint64_t now = 1'000'000;  // 125 000 ticks
    add(f, now, 5'000);
    const std::uint32_t k = 100;
    f.add_sample_at(wire::probe_ticks_from_micros(now + 10) + k, now + 10);  // k ticks newer than now
    EXPECT_EQ(f.reported_minimum(), (1u << 24) - k);
    // Steady 5 000-tick replies: each one resets, the minimum stays 5 000.
    RoundTripFilter g;
    for (std::uint64_t i = 0; i < 10; ++i) {
        add(g, now + i * 50'000, 5'000);
        EXPECT_EQ(g.reported_minimum(), 5'000u);
        EXPECT_EQ(g.third_best.time_us, now + i * 50'000);
    }
    EXPECT_EQ(TICKS_PER_S, wire::probe_ticks_from_micros(1'000'000));
}

}  // namespace
}  // namespace riduridiz
