#include "timecode/latest_timecode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "timecode/process_clock.h"
#include "timecode/timecode.h"

namespace riduridiz {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
}

std::uint8_t integer_frame_rate(double fps_value) {
    if (!(fps_value > 0.0)) return 0;  // also NaN
    const double rounded = std::round(fps_value);  // halves away from zero
    if (rounded >= 255.0) return 255;
    return static_cast<std::uint8_t>(rounded);
}

void LatestTimecode::record_received(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                                     std::uint8_t frame, double fps_value) {
    if (fps_value > 0.0) fps.store(integer_frame_rate(fps_value), relaxed);
    const std::uint8_t f = fps.load(relaxed);

    std::uint64_t t = (std::uint64_t(hour) * 3600 + std::uint64_t(minute) * 60 + second) * 1'000'000ULL;
    if (f != 0) t += std::uint32_t(std::uint32_t(frame) * 1'000'000U) / std::uint32_t(f);
    received_time_us.store(t, relaxed);
    // 0 means "nothing arrived yet", so an arrival in the clock's very first
    // microsecond is stamped 1 rather than being mistaken for an empty cell.
    arrival_us.store(std::max<std::uint64_t>(process_micros(), 1), relaxed);
    // Release: a reader that sees this word also sees the fields above.
    timecode_word.store(Timecode{hour, minute, second, frame}.to_word(), std::memory_order_release);
}

void LatestTimecode::refresh_timecode_word() { refresh_timecode_word_at(process_micros()); }

void LatestTimecode::refresh_timecode_word_at(std::uint64_t now_us) {
    const std::uint64_t arrival = arrival_us.load(relaxed);
    if (arrival == 0) return;
    const std::uint64_t base = received_time_us.load(relaxed);
    const std::uint64_t f = fps.load(relaxed);
    const std::uint64_t age = now_us - arrival;  // wraps: a future stamp is stale

    std::uint64_t t = base;
    if (age <= FRESHNESS_WINDOW_US) {
        t = base + age;
        if (t < base) t = std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t frames = f == 0 ? 0 : (f * (t % 1'000'000)) / 1'000'000;
    const Timecode tc{static_cast<std::uint8_t>((t / 3'600'000'000ULL) % 24),
                      static_cast<std::uint8_t>((t / 60'000'000ULL) % 60),
                      static_cast<std::uint8_t>((t / 1'000'000ULL) % 60),
                      static_cast<std::uint8_t>(frames)};
    timecode_word.store(tc.to_word(), std::memory_order_release);
}

}  // namespace riduridiz
