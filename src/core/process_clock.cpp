/*
 * Counts whole microseconds from a start instant fixed by the first call to either function.
 */
#include "core/process_clock.h"

#include <chrono>

namespace riduridiz {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

Clock::time_point process_clock_start() {
    // Function-local static: a once-only, thread-safe initialisation.
    static const Clock::time_point start = Clock::now();
    return start;
}

std::uint64_t process_micros() {
    // Taken before `now`, so the very first call yields a reading near zero rather than a start
    // later than `now`.
    const auto start = process_clock_start();
    const auto now = Clock::now();
    if (now <= start) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    return static_cast<std::uint64_t>(ns) / 1000;
}

}  // namespace riduridiz
