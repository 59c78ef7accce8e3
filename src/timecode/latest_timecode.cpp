#include "timecode/latest_timecode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "timecode/process_clock.h"
#include "timecode/time_of_day.h"
#include "timecode/timecode.h"

namespace riduridiz {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint64_t MICROS_PER_SECOND = 1'000'000;
constexpr std::uint64_t MAX_US = std::numeric_limits<std::uint64_t>::max();

// The smallest time of day after t (in us) at which the word's frame number
// or second changes at rate f: the start of the next frame, the first
// microsecond u of the second with (f * u) / 1e6 reaching it, or the next
// whole second. None when that lies beyond the 64-bit range.
std::optional<std::uint64_t> next_frame_boundary(std::uint64_t t, std::uint64_t f) {
    const std::uint64_t second_start = t - t % MICROS_PER_SECOND;
    const std::uint64_t frame = f * (t % MICROS_PER_SECOND) / MICROS_PER_SECOND;
    std::uint64_t offset = MICROS_PER_SECOND;
    if (frame + 1 < f) offset = ((frame + 1) * MICROS_PER_SECOND + f - 1) / f;  // ceiling
    if (offset > MAX_US - second_start) return std::nullopt;
    return second_start + offset;
}

std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    if (b > MAX_US - a) return std::nullopt;
    return a + b;
}
}  // namespace

std::uint8_t integer_frame_rate(double fps_value) {
    if (!(fps_value > 0.0)) return 0;  // also NaN
    const double rounded = std::round(fps_value);  // halves away from zero
    if (rounded >= 255.0) return 255;
    return static_cast<std::uint8_t>(rounded);
}

void LatestTimecode::record_received(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                                     std::uint8_t frame, double fps_value) {
    record_received_at(hour, minute, second, frame, fps_value, process_micros());
}

void LatestTimecode::record_received_at(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                                        std::uint8_t frame, double fps_value, std::uint64_t now_us) {
    if (fps_value > 0.0) fps.store(integer_frame_rate(fps_value), relaxed);
    const std::uint8_t f = fps.load(relaxed);

    const std::uint64_t t = micros_since_midnight(Timecode{hour, minute, second, frame}, f);
    received_time_us.store(t, relaxed);
    // 0 means "nothing arrived yet", so an arrival in the clock's very first
    // microsecond is stamped 1 rather than being mistaken for an empty cell.
    const std::uint64_t arrival = std::max<std::uint64_t>(now_us, 1);
    relay_offset_us.store(static_cast<std::int64_t>(t - arrival), relaxed);
    // Release: a reader that acquires this stamp also sees this arrival's
    // offset (or a later one), never an earlier one.
    arrival_us.store(arrival, std::memory_order_release);
    // Release: a reader that sees this word also sees the fields above.
    timecode_word.store(Timecode{hour, minute, second, frame}.to_word(), std::memory_order_release);
}

ExtrapolationInputs LatestTimecode::load_extrapolation_inputs() const {
    return {arrival_us.load(relaxed), received_time_us.load(relaxed), fps.load(relaxed)};
}

std::optional<std::uint64_t> next_word_change_us(const ExtrapolationInputs& inputs, std::uint64_t now_us) {
    const std::uint64_t arrival = inputs.arrival_us;
    const std::uint64_t base = inputs.received_time_us;
    const std::uint64_t f = inputs.fps;
    if (arrival == 0) return std::nullopt;

    if (now_us < arrival) {
        // Held at the received time until the clock reaches the stamp, then
        // running from it: the first change is the first boundary after base.
        const auto boundary = next_frame_boundary(base, f);
        if (!boundary || *boundary - base > FRESHNESS_WINDOW_US) return std::nullopt;
        return checked_add(arrival, *boundary - base);
    }
    const std::uint64_t age = now_us - arrival;
    if (age > FRESHNESS_WINDOW_US) return std::nullopt;  // stale: held for good

    // Running: t grows with the clock until it saturates.
    const std::uint64_t t = base + age < base ? MAX_US : base + age;
    const auto boundary = next_frame_boundary(t, f);
    if (boundary && *boundary - t <= FRESHNESS_WINDOW_US - age) return checked_add(now_us, *boundary - t);

    // No boundary before the window ends: then the word snaps back to the
    // received time's, which differs only if a boundary lies in (base, t].
    const auto first_after_base = next_frame_boundary(base, f);
    if (!first_after_base || *first_after_base > t) return std::nullopt;
    return checked_add(arrival, FRESHNESS_WINDOW_US + 1);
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
