#include "output/output_renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "timecode/process_clock.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RIDURIDIZ_FAN_OUT_SSE2 1
#endif

namespace riduridiz {

namespace {

std::int64_t frame_index(const Timecode& t, std::int64_t f) {
    return (std::int64_t{t.hours} * 3600 + std::int64_t{t.minutes} * 60 + t.seconds) * f + t.frames;
}

Timecode timecode_at(std::int64_t index, std::int64_t f) {
    const std::int64_t seconds = index / f;
    return Timecode{static_cast<std::uint8_t>((seconds / 3600) % 24), static_cast<std::uint8_t>((seconds / 60) % 60),
                    static_cast<std::uint8_t>(seconds % 60), static_cast<std::uint8_t>(index % f)};
}

// x taken modulo one day of frames into -day/2 .. +day/2.
double wrap_day(double x, double day) {
    x = std::fmod(x, day);
    if (x < 0) x += day;
    if (x > day / 2) x -= day;
    return x;
}

}  // namespace

std::int64_t frames_ahead(const Timecode& r, const Timecode& g, std::uint8_t fps) {
    const std::int64_t f = fps;
    std::int64_t n = frame_index(r, f) - frame_index(g, f);
    const std::int64_t day = 86'400 * f;
    if (day == 0) return n;
    n %= day;
    if (n < 0) n += day;
    if (n > day / 2) n -= day;
    return n;
}

std::optional<double> relay_position(std::uint64_t received_time_us, std::uint64_t arrival_us,
                                     std::uint64_t now_us, const Timecode& received, std::uint8_t fps) {
    if (fps == 0 || arrival_us == 0) return std::nullopt;
    const std::uint64_t age = now_us - arrival_us;
    if (age > FRESHNESS_WINDOW_US) return std::nullopt;
    const double f = fps;
    const double day = 86'400.0 * f;
    double position = std::fmod(static_cast<double>(received_time_us + age) * f / 1e6, day);
    // The word runs up to a ticker period behind the exact position.
    const double apart = wrap_day(position - static_cast<double>(frame_index(received, fps)), day);
    if (apart < -1.0 || apart >= 2.0) return std::nullopt;
    return position;
}

OutputRenderer::OutputRenderer(std::shared_ptr<const LatestTimecode> latest, OutputControls controls,
                               double sample_rate, std::size_t channels)
    : latest_(std::move(latest)),
      controls_(std::move(controls)),
      sample_rate_(sample_rate),
      channels_(channels),
      clock_(&process_micros) {}

void OutputRenderer::render(std::span<float> out) {
    const bool muted = controls_.muted->load(std::memory_order_relaxed);
    const std::uint64_t word = latest_->timecode_word.load(std::memory_order_relaxed);
    const std::uint8_t fps = latest_->fps.load(std::memory_order_relaxed);
    // Acquire: the clock below is read after the arrival stamp, so an arrival
    // in between can never look like one from the future (which counts as stale).
    const std::uint64_t arrival = latest_->arrival_us.load(std::memory_order_acquire);
    const std::uint64_t now = clock_();

    const bool fresh = arrival != 0 && fps != 0 && now - arrival <= FRESHNESS_WINDOW_US;
    if (!fresh) {
        generator_.reset();
        last_fps_ = 0;
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }

    const Timecode received = Timecode::from_word(word);
    const std::optional<double> position =
        relay_position(latest_->received_time_us.load(std::memory_order_relaxed), arrival, now, received, fps);
    if (!generator_ || fps != last_fps_) {
        generator_.reset();
        generator_ = LtcGenerator::create(sample_rate_, fps);
        last_fps_ = fps;
        if (!generator_) {
            std::fill(out.begin(), out.end(), 0.0f);
            return;
        }
        jam(received, position);
    } else if (!generator_->enabled()) {
        jam(received, position);
    } else {
        const std::int64_t n = frames_ahead(received, generator_->timecode(), fps);
        if (n > fps || n < -std::int64_t{fps}) {
            jam(received, position);
        } else {
            realign_if_late(received, position, fps);
        }
    }

    const std::size_t frames = out.size() / std::max<std::size_t>(channels_, 1);
    mono_.resize(frames);  // grows only when a larger buffer than ever before arrives
    generator_->fill(mono_);

    if (muted) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }

    const float gain = std::bit_cast<float>(controls_.gain->load(std::memory_order_relaxed));
    const std::uint64_t mask = controls_.channel_mask->load(std::memory_order_relaxed);
    // A NaN gain plays silence rather than sending NaN samples to a device.
    float g = gain > 0.0f ? gain : 0.0f;
    if (g > 1.0f) g = 1.0f;
    fan_out(out, g, mask);
}

void OutputRenderer::jam(const Timecode& received, std::optional<double> position) {
    generator_->jam(received);
    phase_ = 0.0;
    if (position) {
        const double day = 86'400.0 * static_cast<double>(last_fps_);
        const double behind = wrap_day(*position - static_cast<double>(frame_index(received, last_fps_)), day);
        phase_ = std::clamp(behind, 0.0, 0.999);
    }
}

// Time lost in an audio stall (the device played silence because data came
// late) is never made up by playing more: the samples already written play
// later by the stall's length. So when the next sample to be written has
// fallen more than a frame behind where it should be, the output skips
// forward, dropping what is queued and starting at the relay's present
// position less the phase the stream had, so the offset of the LTC against
// the relay's clock is the same after the stall as before it.
void OutputRenderer::realign_if_late(const Timecode& received, std::optional<double> position, std::uint8_t fps) {
    const double f = fps;
    const double samples_per_frame = sample_rate_ / f;
    const double queued_frames = static_cast<double>(generator_->queued()) / samples_per_frame;
    const std::int64_t g = frame_index(generator_->timecode(), fps);
    if (position) {
        const double day = 86'400.0 * f;
        const double late = wrap_day(*position - (static_cast<double>(g) - queued_frames), day);
        // Up to a whole frame is no correction (a microsecond's rounding spared).
        if (late - phase_ <= 1.0 + 1e-6) return;
        double target = std::fmod(*position - phase_, day);
        if (target < 0) target += day;
        const double whole = std::floor(target);
        generator_->jam_within_frame(timecode_at(static_cast<std::int64_t>(whole), fps), target - whole);
    } else {
        // Without the exact position: whole frames, as the word counts them.
        const auto queued_whole = static_cast<std::int64_t>(std::ceil(queued_frames));
        if (frames_ahead(received, generator_->timecode(), fps) + queued_whole < 2) return;
        generator_->jam(received);
    }
    realignments_.fetch_add(1, std::memory_order_relaxed);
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
