#include "output/output_renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/process_clock.h"
#include "timecode/time_of_day.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RIDURIDIZ_FAN_OUT_SSE2 1
#endif

namespace riduridiz {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr double DAY_US = static_cast<double>(MICROS_PER_DAY);

void note_stretch(std::atomic<std::int32_t>& low, std::atomic<std::int32_t>& high, std::uint64_t frames,
                  double speed) {
    const auto ppm = static_cast<std::int32_t>(std::lround((speed - 1.0) * 1e6));
    // One writer (the audio thread): plain load and store suffice.
    if (frames == 0 || ppm < low.load(relaxed)) low.store(ppm, relaxed);
    if (frames == 0 || ppm > high.load(relaxed)) high.store(ppm, relaxed);
}

}  // namespace

OutputRenderer::OutputRenderer(std::shared_ptr<const LatestTimecode> latest, OutputControls controls,
                               double sample_rate, std::size_t channels, std::uint64_t freewheel_us)
    : latest_(std::move(latest)),
      controls_(std::move(controls)),
      sample_rate_(sample_rate),
      channels_(channels),
      clock_(&process_micros),
      freewheel_us_(freewheel_us) {}

void OutputRenderer::silence(std::span<float> out, std::size_t frames) {
    std::fill(out.begin(), out.end(), 0.0f);
    written_ += static_cast<std::int64_t>(frames);
    if (playing_) counters_.silences.fetch_add(1, relaxed);
    playing_ = false;
}

void OutputRenderer::render(std::span<float> out, const audio::OutputTiming& timing) {
    const bool muted = controls_.muted->load(relaxed);
    const std::uint8_t fps = latest_->fps.load(relaxed);
    // The relay's clock as one set; while a writer is storing it (rare, a
    // few stores long), the last complete one serves. The clock is read
    // after it, so an arrival can never look like one from the future.
    RelayClockLine line;
    if (latest_->load_relay_clock(line)) {
        relay_ = line;
        relay_known_ = true;
    }
    const std::uint64_t arrival = relay_known_ ? relay_.anchor_us : 0;
    const std::uint64_t now = clock_();
    now_us_ = static_cast<double>(now);
    const std::size_t frames = out.size() / std::max<std::size_t>(channels_, 1);

    const bool fresh = arrival != 0 && fps != 0 && now - arrival <= freewheel_us_;
    if (!fresh) {
        drop_generator();
        silence(out, frames);
        return;
    }
    if (!generator_ || fps != last_fps_) {
        drop_generator();
        generator_ = LtcGenerator::create(sample_rate_, fps);
        last_fps_ = fps;
        if (!generator_) {
            silence(out, frames);
            return;
        }
        generator_->jam(Timecode{});
    }
    playing_ = true;

    mono_.resize(frames);  // grows only when a larger buffer than ever before arrives
    generate(mono_, timing, now);

    if (muted) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    const float gain = std::bit_cast<float>(controls_.gain->load(relaxed));
    const std::uint64_t mask = controls_.channel_mask->load(relaxed);
    // A NaN gain plays silence rather than sending NaN samples to a device.
    float g = gain > 0.0f ? gain : 0.0f;
    if (g > 1.0f) g = 1.0f;
    fan_out(out, g, mask);
}

double OutputRenderer::relay_offset_at(double t) const {
    const double offset = std::fmod(relay_.relay_time_at(t) - std::fmod(t, DAY_US), DAY_US);
    return offset < 0 ? offset + DAY_US : offset;
}

double OutputRenderer::natural_length(const audio::OutputTiming& timing) const {
    // One frame of the relay's clock, in process time, at the device's rate.
    const double rate = relay_.rate > 0.0 ? relay_.rate : 1.0;
    return 1e6 / last_fps_ / rate * timing.frames_per_us;
}

void OutputRenderer::drop_generator() {
    generator_.reset();
    last_fps_ = 0;
    running_ = false;
    reacquire_ = false;
    damaged_ = false;
    next_.reset();
    off_frames_ = 0;
}

void OutputRenderer::generate(std::span<float> mono, const audio::OutputTiming& timing, std::uint64_t now) {
    const std::int64_t first = written_;
    const auto count = static_cast<std::int64_t>(mono.size());
    if (!timing.known || !(timing.frames_per_us > 0.0)) {
        // Nothing says when these samples play: silence, and a fresh start
        // once the backend knows.
        generator_->clear_queue();
        running_ = false;
        damaged_ = false;
        next_.reset();
        std::fill(mono.begin(), mono.end(), 0.0f);
        written_ += count;
        return;
    }
    if (timing.epoch != epoch_) {
        // The device now plays on another line: what is queued would be
        // heard at the wrong time. Cut it (a frame never completes with
        // another label) and acquire anew.
        epoch_ = timing.epoch;
        generator_->clear_queue();
        damaged_ = false;
        next_.reset();
        reacquire_ = true;
    }
    // Samples that would be heard before now never are: the device played
    // past them before they came. A frame that loses part of itself is
    // silenced for the rest, so that no reader joins its pieces to another
    // frame's.
    const double late =
        (static_cast<double>(now) + timing.lead_us + LOST_MARGIN_US - timing.first_frame_us) * timing.frames_per_us;
    const std::int64_t lost_until = first + (late > 0.0 ? static_cast<std::int64_t>(std::ceil(late)) : 0);
    if (lost_until > first && generator_->queued() > 0 && !damaged_) {
        damaged_ = true;
        counters_.damaged.fetch_add(1, relaxed);
    }

    std::int64_t i = 0;
    while (i < count) {
        if (generator_->queued() > 0) {
            const std::int64_t m = std::min<std::int64_t>(static_cast<std::int64_t>(generator_->queued()), count - i);
            const auto part = mono.subspan(static_cast<std::size_t>(i), static_cast<std::size_t>(m));
            generator_->fill(part);
            if (damaged_) std::fill(part.begin(), part.end(), 0.0f);
            i += m;
            written_ += m;
            continue;
        }
        damaged_ = false;
        if (!next_) next_ = plan_next(written_, timing, first);
        if (written_ < next_->start) {
            const std::int64_t m = std::min(next_->start - written_, count - i);
            std::fill_n(mono.begin() + i, m, 0.0f);
            i += m;
            written_ += m;
            continue;
        }
        begin_frame(*next_, lost_until);
        next_.reset();
        if (generator_->queued() == 0) {  // libltc produced nothing: silence, try again next time
            running_ = false;
            std::fill(mono.begin() + i, mono.end(), 0.0f);
            written_ += count - i;
            return;
        }
    }
}

OutputRenderer::Plan OutputRenderer::plan_next(std::int64_t at, const audio::OutputTiming& timing,
                                               std::int64_t first) {
    if (running_ && !reacquire_) {
        const std::int64_t label = wrap_frames_into_day(label_ + 1, last_fps_);
        const double frame_us = 1e6 / last_fps_;
        const double heard = timing.heard_at(static_cast<double>(at - first));
        // How late the frame would start against its label's time (above 0:
        // late), on the relay's clock.
        const double error = circular_distance(frame_start_micros(label, last_fps_), relay_.relay_time_at(heard), DAY_US);
        if (std::abs(error) <= frame_us / 2) {
            off_frames_ = std::abs(error) > OFF_US ? off_frames_ + 1 : 0;
            if (off_frames_ < OFF_FRAMES) {
                counters_.offset_sum_us.fetch_add(std::llround(error), relaxed);
                counters_.offset_frames.fetch_add(1, relaxed);
                // The length that ends this frame a share of the error
                // nearer its next label, at the device's true rate and the
                // relay clock's own.
                const double natural = natural_length(timing);
                const double wanted = natural - CORRECTION_GAIN * error * timing.frames_per_us;
                const double length = std::clamp(wanted, natural * (1.0 - MAX_STRETCH), natural * (1.0 + MAX_STRETCH));
                const double speed = std::clamp(length / generator_->samples_per_frame(), 1.0 - MAX_SPEED_OFFSET,
                                                1.0 + MAX_SPEED_OFFSET);
                return Plan{label, at, speed, PlanKind::Follow};
            }
        }
    }
    Plan plan = acquire(at, timing, first);
    if (running_) plan.kind = PlanKind::Jump;
    return plan;
}

OutputRenderer::Plan OutputRenderer::acquire(std::int64_t at, const audio::OutputTiming& timing,
                                             std::int64_t first) const {
    const double heard = timing.heard_at(static_cast<double>(at - first));
    const double relay_time = relay_.relay_time_at(heard);
    // The first label that begins at or after the moment `at` is heard.
    auto index = static_cast<std::int64_t>(std::floor(relay_time * last_fps_ / 1e6));
    if (frame_start_micros(index, last_fps_) < relay_time) ++index;
    std::int64_t label = wrap_frames_into_day(index, last_fps_);
    if (running_) {
        // The labels up to the frame in progress are already on their way to
        // the device. When the device's timeline stepped ahead (the audio
        // path dropped part of the stream), later samples are heard earlier,
        // but the relay's time did not go back: the next label is never
        // before the one that follows, unless the relay's own clock went back
        // (a confirmed jump) since that frame began. Silence fills the wait
        // until it is due.
        const double relay_back = circular_distance(relay_offset_at(now_us_), label_relay_offset_us_, DAY_US);
        const std::int64_t back_frames = std::llround(std::max(0.0, relay_back) * last_fps_ / 1e6);
        const std::int64_t lowest = wrap_frames_into_day(label_ + 1 - back_frames, last_fps_);
        if (circular_distance(lowest, label, std::int64_t{86'400} * last_fps_) < 0) label = lowest;
    }
    const double rate = relay_.rate > 0.0 ? relay_.rate : 1.0;
    const double wait_us =
        std::max(0.0, circular_distance(relay_time, frame_start_micros(label, last_fps_), DAY_US)) / rate;
    const std::int64_t start = at + std::llround(wait_us * timing.frames_per_us);
    const double speed = std::clamp(natural_length(timing) / generator_->samples_per_frame(), 1.0 - MAX_SPEED_OFFSET,
                                    1.0 + MAX_SPEED_OFFSET);
    return Plan{label, start, speed, PlanKind::Acquire};
}

void OutputRenderer::begin_frame(const Plan& plan, std::int64_t lost_until) {
    // A clock within a part per billion of nominal is nominal: the frame is
    // then exactly libltc's own.
    const double speed = std::abs(plan.speed - 1.0) < 1e-9 ? 1.0 : plan.speed;
    generator_->encode_frame(timecode_at_frame(plan.label, last_fps_), speed);
    label_ = plan.label;
    label_relay_offset_us_ = relay_offset_at(now_us_);
    running_ = true;
    reacquire_ = false;
    if (plan.kind != PlanKind::Follow) {
        off_frames_ = 0;
        (plan.kind == PlanKind::Jump ? counters_.jumps : counters_.acquisitions).fetch_add(1, relaxed);
    }
    damaged_ = plan.start < lost_until;
    if (damaged_) counters_.damaged.fetch_add(1, relaxed);
    note_stretch(counters_.min_stretch_ppm, counters_.max_stretch_ppm, counters_.frames.load(relaxed), speed);
    counters_.frames.fetch_add(1, relaxed);
}

namespace {

// One frame's channels for a compile-time channel count: the compiler
// unrolls and vectorises the common layouts.
template <std::size_t C>
void fan_out_fixed(float* dst, const float* mono, std::size_t frames, float g, const std::uint32_t* keep) {
    std::uint32_t k[C];
    for (std::size_t j = 0; j < C; ++j) k[j] = keep[j];
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint32_t s = std::bit_cast<std::uint32_t>(mono[i] * g);
        for (std::size_t j = 0; j < C; ++j) dst[i * C + j] = std::bit_cast<float>(s & k[j]);
    }
}

#ifdef RIDURIDIZ_FAN_OUT_SSE2
// Channel counts that are a multiple of four (up to 64): each frame is the
// sample broadcast into whole vectors, masked per channel.
void fan_out_quads(float* dst, const float* mono, std::size_t frames, std::size_t channels, float g,
                   const std::uint32_t* keep) {
    const std::size_t quads = channels / 4;
    __m128 k[16];
    for (std::size_t q = 0; q < quads; ++q)
        k[q] = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 4 * q)));
    const __m128 gain = _mm_set1_ps(g);
    for (std::size_t i = 0; i < frames; ++i) {
        const __m128 s = _mm_mul_ps(_mm_set1_ps(mono[i]), gain);
        float* frame = dst + i * channels;
        for (std::size_t q = 0; q < quads; ++q) _mm_storeu_ps(frame + 4 * q, _mm_and_ps(s, k[q]));
    }
}

// Stereo: two frames per vector.
void fan_out_stereo(float* dst, const float* mono, std::size_t frames, float g, const std::uint32_t* keep) {
    const __m128 k = _mm_castsi128_ps(_mm_setr_epi32(static_cast<int>(keep[0]), static_cast<int>(keep[1]),
                                                     static_cast<int>(keep[0]), static_cast<int>(keep[1])));
    const __m128 gain = _mm_set1_ps(g);
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 m = _mm_mul_ps(_mm_loadu_ps(mono + i), gain);
        _mm_storeu_ps(dst + 2 * i, _mm_and_ps(_mm_unpacklo_ps(m, m), k));
        _mm_storeu_ps(dst + 2 * i + 4, _mm_and_ps(_mm_unpackhi_ps(m, m), k));
    }
    fan_out_fixed<2>(dst + 2 * i, mono + i, frames - i, g, keep);
}
#endif

void fan_out_any(float* dst, const float* mono, std::size_t frames, std::size_t channels, float g,
                 const std::uint32_t* keep) {
    const std::size_t lanes = std::min<std::size_t>(channels, 64);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint32_t s = std::bit_cast<std::uint32_t>(mono[i] * g);
        float* frame = dst + i * channels;
        for (std::size_t j = 0; j < lanes; ++j) frame[j] = std::bit_cast<float>(s & keep[j]);
        for (std::size_t j = lanes; j < channels; ++j) frame[j] = 0.0f;
    }
}

}  // namespace

void OutputRenderer::fan_out(std::span<float> out, float g, std::uint64_t mask) const {
    const std::size_t channels = std::max<std::size_t>(channels_, 1);
    // Per channel, all ones (carries the signal) or zero (silence); applied
    // to the sample's bits so a silenced channel gets exactly +0.0.
    std::array<std::uint32_t, 64> keep{};
    const std::size_t lanes = std::min<std::size_t>(channels, 64);
    for (std::size_t j = 0; j < lanes; ++j) keep[j] = ((mask >> j) & 1u) ? ~std::uint32_t{0} : 0u;

    const std::size_t full = out.size() / channels;  // == mono_.size()
    float* dst = out.data();
    const float* mono = mono_.data();
#ifdef RIDURIDIZ_FAN_OUT_SSE2
    if (channels == 2) {
        fan_out_stereo(dst, mono, full, g, keep.data());
    } else if (channels % 4 == 0 && channels <= 64) {
        fan_out_quads(dst, mono, full, channels, g, keep.data());
    } else if (channels == 1) {
        fan_out_fixed<1>(dst, mono, full, g, keep.data());
    } else {
        fan_out_any(dst, mono, full, channels, g, keep.data());
    }
#else
    switch (channels) {
        case 1: fan_out_fixed<1>(dst, mono, full, g, keep.data()); break;
        case 2: fan_out_fixed<2>(dst, mono, full, g, keep.data()); break;
        case 4: fan_out_fixed<4>(dst, mono, full, g, keep.data()); break;
        case 6: fan_out_fixed<6>(dst, mono, full, g, keep.data()); break;
        case 8: fan_out_fixed<8>(dst, mono, full, g, keep.data()); break;
        default: fan_out_any(dst, mono, full, channels, g, keep.data()); break;
    }
#endif
    // The trailing partial chunk has no generated sample: 0.0 x gain.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(full * channels), out.end(), 0.0f);
}

}  // namespace riduridiz
