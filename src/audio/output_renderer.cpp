/*
 * Renders the latest received timecode as an audio signal, one output buffer per call. render
 * reads the shared cell and controls through atomics, then plays silence when the timecode is
 * stale, or brings its own generator in line with the received timecode. The generator fills a
 * mono buffer, and fan_out copies that to the interleaved channels with gain and channel mask
 * applied. The generator and the mono buffer carry over between calls without a lock, so only one
 * thread may render at a time.
 */
#include "audio/output_renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "timecode/process_clock.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RIDURIDIZ_FAN_OUT_SSE2 1
#endif

namespace riduridiz {

// Signed distance from g to r in frames, taken the shorter way round midnight. At 25 fps, r =
// 00:00:00:00 and g = 23:59:59:24 first give -2159999; adding the day of 2160000 frames gives 1,
// so r is one frame ahead. Exactly half a day stays positive.
std::int64_t frames_ahead(const Timecode& r, const Timecode& g, std::uint8_t fps) {
    const std::int64_t f = fps;
    const std::int64_t r_seconds = std::int64_t{r.hours} * 3600 + std::int64_t{r.minutes} * 60 + r.seconds;
    const std::int64_t g_seconds = std::int64_t{g.hours} * 3600 + std::int64_t{g.minutes} * 60 + g.seconds;
    std::int64_t n = (r_seconds - g_seconds) * f + std::int64_t{r.frames} - std::int64_t{g.frames};
    const std::int64_t day = 86'400 * f;
    // With fps 0 the day has no frames, and the remainder below would divide by zero.
    if (day == 0) return n;
    n %= day;
    if (n < 0) n += day;
    if (n > day / 2) n -= day;
    return n;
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

    // An arrival of 0 counts as nothing received. The subtraction is unsigned, so it needs both
    // times from the same clock.
    const bool fresh = arrival != 0 && fps != 0 && now - arrival <= FRESHNESS_WINDOW_US;
    if (!fresh) {
        // Dropping the generator makes the next fresh timecode start a new one, jammed to what was
        // received, instead of resuming from an old position.
        generator_.reset();
        last_fps_ = 0;
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }

    const Timecode received = Timecode::from_word(word);
    // A generator is built for one frame rate, so a change of fps needs a new one. If creation
    // fails, generator_ stays empty and the next buffer tries again.
    if (!generator_ || fps != last_fps_) {
        generator_.reset();
        generator_ = LtcGenerator::create(sample_rate_, fps);
        last_fps_ = fps;
        if (!generator_) {
            std::fill(out.begin(), out.end(), 0.0f);
            return;
        }
        generator_->jam(received);
    } else if (!generator_->enabled()) {
        generator_->jam(received);
    } else {
        const std::int64_t n = frames_ahead(received, generator_->timecode(), fps);
        // More than one second off in either direction is treated as a jump: at 25 fps a distance
        // of 26 jams, while 25 is still caught up below.
        if (n > fps || n < -std::int64_t{fps}) {
            generator_->jam(received);
        } else {
            // Catches up by encoding n - 1 frames, so n = 3 skips two. For n of 1 or less,
            // negative values included, nothing is encoded and the generator simply runs on.
            for (std::int64_t k = 1; k < n; ++k) generator_->encode_next_frame();
        }
    }

    const std::size_t frames = out.size() / std::max<std::size_t>(channels_, 1);
    mono_.resize(frames);  // grows only when a larger buffer than ever before arrives
    // Filling comes before the mute check so that the generator keeps advancing while muted and is
    // still in step when the sound returns.
    generator_->fill(mono_);

    if (muted) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }

    // The gain is held as the bit pattern of a float in an integer atomic, hence the cast. It is
    // limited to 0 to 1 below.
    const float gain = std::bit_cast<float>(controls_.gain->load(std::memory_order_relaxed));
    const std::uint64_t mask = controls_.channel_mask->load(std::memory_order_relaxed);
    // A NaN gain plays silence rather than sending NaN samples to a device.
    float g = gain > 0.0f ? gain : 0.0f;
    if (g > 1.0f) g = 1.0f;
    fan_out(out, g, mask);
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
    // Sixteen vectors of four cover 64 channels; the caller must not pass more.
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
    // Four mono samples a b c d become eight floats per round: the low unpack gives a a b b, the
    // high one c c d d, each pair being left and right of one frame.
    for (; i + 4 <= frames; i += 4) {
        const __m128 m = _mm_mul_ps(_mm_loadu_ps(mono + i), gain);
        _mm_storeu_ps(dst + 2 * i, _mm_and_ps(_mm_unpacklo_ps(m, m), k));
        _mm_storeu_ps(dst + 2 * i + 4, _mm_and_ps(_mm_unpackhi_ps(m, m), k));
    }
    // The remaining zero to three frames go through the scalar version.
    fan_out_fixed<2>(dst + 2 * i, mono + i, frames - i, g, keep);
}
#endif

void fan_out_any(float* dst, const float* mono, std::size_t frames, std::size_t channels, float g,
                 const std::uint32_t* keep) {
    // The mask has 64 bits, so channels from 64 on have no entry in keep and are written as
    // silence.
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
    // Mask 5 on four channels keeps channels 0 and 2. Stopping at 64 lanes also keeps the shift
    // below the width of the mask.
    for (std::size_t j = 0; j < lanes; ++j) keep[j] = ((mask >> j) & 1u) ? ~std::uint32_t{0} : 0u;

    const std::size_t full = out.size() / channels;  // == mono_.size()
    float* dst = out.data();
    const float* mono = mono_.data();
#ifdef RIDURIDIZ_FAN_OUT_SSE2
    if (channels == 2) {
        fan_out_stereo(dst, mono, full, g, keep.data());
    } else if (channels % 4 == 0 && channels <= 64) {
        // Eight channels go this way; six, or 68, fall through to fan_out_any, which handles any
        // count.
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
