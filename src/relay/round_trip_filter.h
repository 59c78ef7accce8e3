// Running minimum of the round trip to the relay over a 10 s window, fed by
// probe replies and reported back to the relay in every probe.
#pragma once

#include <chrono>
#include <cstdint>

#include "relay/wire/wire_format.h"

namespace riduridiz {

inline constexpr std::chrono::milliseconds PROBE_INTERVAL{50};
inline constexpr std::uint64_t ROUND_TRIP_WINDOW_US = 10'000'000;

// 24-bit serial comparison of probe ticks (wire::probe_ticks_from_micros):
// a <= b when (b - a) mod 2^24 is below 2^23.
inline constexpr bool serial_le_24(std::uint32_t a, std::uint32_t b) {
    return (((b - a) & wire::PROBE_TICKS_MASK) & 0x80'0000) == 0;
}

struct RoundTripSample {
    std::uint64_t time_us = 0;
    std::uint32_t rtt_ticks = 0;  // 24 bits
};

struct RoundTripFilter {
    bool initialised = false;
    RoundTripSample best;
    RoundTripSample second_best;
    RoundTripSample third_best;

    // Takes one sample from a probe reply's echoed ticks (low 24 bits used).
    void add_sample(std::uint32_t echoed_ticks);
    // The same with an explicit process_micros reading, for tests.
    void add_sample_at(std::uint32_t echoed_ticks, std::uint64_t now_us);

    // The value the next probe reports: best.rtt_ticks, or 0 while empty.
    std::uint32_t reported_minimum() const { return initialised ? best.rtt_ticks : 0; }
};

}  // namespace riduridiz
