// The one process clock used for arrival stamps, ages and probe ticks.
#pragma once

#include <chrono>
#include <cstdint>

namespace riduridiz {

// Timecode older than this (in process_micros) is stale.
inline constexpr std::uint64_t FRESHNESS_WINDOW_US = 200'000;

// Whole microseconds since the first call in this process, on the monotonic
// clock. Lock-free after the first call; safe on the audio thread.
std::uint64_t process_micros();

// The steady_clock instant that process_micros() counts from: a reading of N
// is reached exactly when steady_clock reaches this instant plus N us, so a
// timer can be set for a process_micros() value.
std::chrono::steady_clock::time_point process_clock_start();

}  // namespace riduridiz
