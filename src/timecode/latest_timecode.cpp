#include "timecode/latest_timecode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "core/process_clock.h"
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
    const Timecode tc{hour, minute, second, frame};
    const std::uint64_t t = micros_since_midnight(tc, f);
    // 0 means "nothing arrived yet", so an arrival in the clock's very first
    // microsecond is stamped 1 rather than being mistaken for an empty cell.
    const std::uint64_t arrival = std::max<std::uint64_t>(now_us, 1);

    std::lock_guard lock(writer_);
    const auto update = estimator_.observe(arrival, t);
    const RelayClockLine& line = estimator_.line();
    using Verdict = RelayClockEstimator::Verdict;
    const bool restarted = update.verdict == Verdict::Started;

    counters.datagrams.fetch_add(1, relaxed);
    counters.late_us.fetch_add(static_cast<std::uint64_t>(std::llround(update.late_us)), relaxed);
    if (update.verdict == Verdict::Cue) counters.cues.fetch_add(1, relaxed);
    if (f != 0) {
        // Labels skipped count as lost until they come after all.
        const std::int64_t label = wrap_frames_into_day(frames_since_midnight(tc, f), f);
        if (highest_label_ < 0 || restarted || update.verdict == Verdict::Cue) {
            highest_label_ = label;
        } else if (update.verdict == Verdict::Used) {
            const std::int64_t step = circular_distance(highest_label_, label, frames_per_day(f));
            if (step > 0 && step <= f) {
                counters.lost.fetch_add(static_cast<std::uint64_t>(step - 1), relaxed);
                highest_label_ = label;
            } else if (step < 0 && step >= -static_cast<std::int64_t>(f)) {
                std::uint64_t lost = counters.lost.load(relaxed);
                while (lost > 0 && !counters.lost.compare_exchange_weak(lost, lost - 1, relaxed)) {
                }
            } else if (step != 0) {
                highest_label_ = label;
            }
        }
    }

    // A run's first arrival is the clock: stored as received, fields out of
    // range and all (the ticker maps them at its next step).
    publish_relay_clock(line.anchor_us, restarted ? t : line.relay_at_anchor_us, line.rate);
    // Release: a reader that sees this word also sees the fields above.
    timecode_word.store(restarted ? tc.to_word() : word_at_time(line.relay_at_anchor_us, f),
                        std::memory_order_release);
}

void LatestTimecode::publish_relay_clock(std::uint64_t arrival, std::uint64_t received_time, double rate) {
    const std::uint32_t sequence = clock_sequence.load(relaxed);
    clock_sequence.store(sequence + 1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    received_time_us.store(received_time, relaxed);
    rate_bits.store(std::bit_cast<std::uint64_t>(rate), relaxed);
    // Release: a reader that acquires this stamp alone also sees the time.
    arrival_us.store(arrival, std::memory_order_release);
    clock_sequence.store(sequence + 2, std::memory_order_release);
}

bool LatestTimecode::load_relay_clock(RelayClockLine& out) const {
    const std::uint32_t before = clock_sequence.load(std::memory_order_acquire);
    if (before & 1u) return false;
    const std::uint64_t arrival = arrival_us.load(relaxed);
    const std::uint64_t received = received_time_us.load(relaxed);
    const std::uint64_t rate = rate_bits.load(relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (clock_sequence.load(relaxed) != before) return false;
    out.anchor_us = arrival;
    out.relay_at_anchor_us = received;
    out.rate = std::bit_cast<double>(rate);
    return true;
}

ExtrapolationInputs LatestTimecode::load_extrapolation_inputs() const {
    RelayClockLine line;
    // A writer holds the set for a few stores; after a few tries it was
    // preempted in between, so let it run.
    for (int attempt = 1; !load_relay_clock(line); ++attempt)
        if (attempt % 64 == 0) std::this_thread::yield();
    return {line.anchor_us, line.relay_at_anchor_us, fps.load(relaxed), line.rate};
}

std::uint64_t extrapolated_time(const ExtrapolationInputs& inputs, std::uint64_t age) {
    const std::uint64_t base = inputs.received_time_us;
    std::uint64_t run = age;
    if (inputs.rate != 1.0) {
        const double scaled = std::floor(static_cast<double>(age) * inputs.rate);
        run = scaled <= 0.0 ? 0 : scaled >= 1.8e19 ? MAX_US : static_cast<std::uint64_t>(scaled);
    }
    return run > MAX_US - base ? MAX_US : base + run;
}

std::uint64_t word_at_time(std::uint64_t t, std::uint64_t f) {
    const std::uint64_t frames = f == 0 ? 0 : (f * (t % 1'000'000)) / 1'000'000;
    const Timecode tc{static_cast<std::uint8_t>((t / 3'600'000'000ULL) % 24),
                      static_cast<std::uint8_t>((t / 60'000'000ULL) % 60),
                      static_cast<std::uint8_t>((t / 1'000'000ULL) % 60), static_cast<std::uint8_t>(frames)};
    return tc.to_word();
}

namespace {

// The least age at which the running time has moved `distance` us past the
// received time; none beyond the freshness window.
std::optional<std::uint64_t> age_reaching(const ExtrapolationInputs& inputs, std::uint64_t distance) {
    if (inputs.rate == 1.0) {
        if (distance > FRESHNESS_WINDOW_US) return std::nullopt;
        return distance;
    }
    if (!(inputs.rate > 0.0)) return std::nullopt;
    const double estimate = std::ceil(static_cast<double>(distance) / inputs.rate);
    if (estimate > static_cast<double>(FRESHNESS_WINDOW_US) + 2) return std::nullopt;
    auto age = static_cast<std::uint64_t>(std::max(0.0, estimate));
    // The same rounding as the step itself decides.
    auto run = [&](std::uint64_t a) { return extrapolated_time(inputs, a) - inputs.received_time_us; };
    while (age > 0 && run(age - 1) >= distance) --age;
    while (run(age) < distance) ++age;
    if (age > FRESHNESS_WINDOW_US) return std::nullopt;
    return age;
}

}  // namespace

std::optional<std::uint64_t> next_word_change_us(const ExtrapolationInputs& inputs, std::uint64_t now_us) {
    const std::uint64_t arrival = inputs.arrival_us;
    const std::uint64_t base = inputs.received_time_us;
    const std::uint64_t f = inputs.fps;
    if (arrival == 0) return std::nullopt;

    if (now_us < arrival) {
        // Held at the received time until the clock reaches the stamp, then
        // running from it: the first change is the first boundary after base.
        const auto boundary = next_frame_boundary(base, f);
        if (!boundary) return std::nullopt;
        const auto age = age_reaching(inputs, *boundary - base);
        if (!age) return std::nullopt;
        return checked_add(arrival, *age);
    }
    const std::uint64_t age = now_us - arrival;
    if (age > FRESHNESS_WINDOW_US) return std::nullopt;  // stale: held for good

    // Running: t grows with the clock until it saturates.
    const std::uint64_t t = extrapolated_time(inputs, age);
    if (const auto boundary = next_frame_boundary(t, f)) {
        if (const auto reached = age_reaching(inputs, *boundary - base)) return checked_add(arrival, *reached);
    }

    // No boundary before the window ends: then the word snaps back to the
    // received time's, which differs only if a boundary lies in (base, t].
    const auto first_after_base = next_frame_boundary(base, f);
    if (!first_after_base || *first_after_base > t) return std::nullopt;
    return checked_add(arrival, FRESHNESS_WINDOW_US + 1);
}

void LatestTimecode::refresh_timecode_word() { refresh_timecode_word_at(process_micros()); }

std::uint64_t extrapolated_word(const ExtrapolationInputs& inputs, std::uint64_t now_us) {
    const std::uint64_t age = now_us - inputs.arrival_us;  // wraps: a future stamp is stale
    const std::uint64_t t =
        age <= FRESHNESS_WINDOW_US ? extrapolated_time(inputs, age) : inputs.received_time_us;
    return word_at_time(t, inputs.fps);
}

void LatestTimecode::refresh_timecode_word_at(std::uint64_t now_us) {
    const ExtrapolationInputs inputs = load_extrapolation_inputs();
    if (inputs.arrival_us == 0) return;
    timecode_word.store(extrapolated_word(inputs, now_us), std::memory_order_release);
}

}  // namespace riduridiz
