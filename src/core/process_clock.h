// The one process clock: arrival stamps, ages, probe ticks, audio timing.
#pragma once

#include <chrono>
#include <cstdint>

namespace riduridiz {

// Whole microseconds since the first call in this process, on the monotonic
// clock. Lock-free after the first call; safe on the audio thread.
std::uint64_t process_micros();

// The steady_clock instant that process_micros() counts from: a reading of N
// is reached exactly when steady_clock reaches this instant plus N us, so a
// timer can be set for a process_micros() value.
std::chrono::steady_clock::time_point process_clock_start();

}  // namespace riduridiz
