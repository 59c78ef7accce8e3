// The one process clock used for arrival stamps, ages and probe ticks.
#pragma once

#include <cstdint>

namespace riduridiz {

// Timecode older than this (in process_micros) is stale.
inline constexpr std::uint64_t FRESHNESS_WINDOW_US = 200'000;

// Whole microseconds since the first call in this process, on the monotonic
// clock. Lock-free after the first call; safe on the audio thread.
std::uint64_t process_micros();

}  // namespace riduridiz
