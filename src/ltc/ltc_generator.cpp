/*
 * Encodes timecode frames with libltc into a sample queue and hands them out in slices of whatever
 * length the caller asks for. create sets up the encoder and reserves the queue, but fill stays
 * silent until jam enables it. From then on fill drains the queue and encodes the next frame
 * whenever it runs dry. A caller that picks its own labels and lengths calls encode_frame itself
 * and then fills no more than is queued.
 */
#include "ltc/ltc_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <ltc.h>

namespace riduridiz {

namespace {

std::size_t saturating_size(double value) {
    // Written as a negation so that NaN also gives 0; converting NaN or an out-of-range double to
    // an integer is undefined.
    if (!(value > 0.0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

std::uint8_t saturating_u8(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

void LtcGenerator::EncoderDeleter::operator()(LTCEncoder* encoder) const { ltc_encoder_free(encoder); }

std::size_t ltc_queue_reservation(double sample_rate, double fps) {
    // At 44100 Hz and 24 fps a frame is 1837.5 samples, rounded up to 1838, so the reservation is
    // 3676.
    const std::size_t one = saturating_size(std::ceil(sample_rate / fps));
    return one > std::numeric_limits<std::size_t>::max() / 2 ? std::numeric_limits<std::size_t>::max()
                                                              : 2 * one;
}

std::optional<LtcGenerator> LtcGenerator::create(double sample_rate, std::uint8_t fps) {
    if (fps == 0) return std::nullopt;  // libltc would divide by the rate
    const double rate = static_cast<double>(fps);
    // 25 fps is the 625/50 system's rate, with its own place for the
    // polarity bit; every other rate uses the 525/60 layout.
    const LTC_TV_STANDARD standard = fps == 25 ? LTC_TV_625_50 : LTC_TV_525_60;
    LTCEncoder* raw = ltc_encoder_create(sample_rate, rate, standard, 0);
    if (raw == nullptr) return std::nullopt;
    // Room for the longest stretched frame, allocated now rather than on the
    // audio thread.
    if (ltc_encoder_set_buffersize(raw, sample_rate, rate / (1.0 + MAX_STRETCH)) != 0) {
        // No unique_ptr owns the encoder yet, so this exit must free it by hand.
        ltc_encoder_free(raw);
        return std::nullopt;
    }

    LtcGenerator generator;
    generator.encoder_.reset(raw);
    // 0 dBFS: libltc's 8-bit output swings 1..255 instead of its -3 dBFS default.
    (void)ltc_encoder_set_volume(raw, 0.0);
    generator.samples_.reserve(ltc_queue_reservation(sample_rate, rate));
    generator.sample_rate_ = sample_rate;
    generator.fps_ = rate;
    return generator;
}

// The encoder itself is not reset; only the label and the queued samples change.
void LtcGenerator::jam(const Timecode& tc) {
    timecode_ = tc;
    samples_.clear();
    enabled_ = true;
}

void LtcGenerator::encode_next_frame() { encode_frame(timecode_, 1.0); }

std::size_t LtcGenerator::encode_frame(const Timecode& tc, double speed) {
    timecode_ = tc;
    SMPTETimecode st;
    // Clears the fields that are not set below, which would otherwise hold stack garbage.
    std::memset(&st, 0, sizeof st);
    st.hours = timecode_.hours;
    st.mins = timecode_.minutes;
    st.secs = timecode_.seconds;
    st.frame = timecode_.frames;
    ltc_encoder_set_timecode(encoder_.get(), &st);
    if (!(speed >= 1.0 - MAX_STRETCH)) speed = 1.0 - MAX_STRETCH;  // also NaN
    if (speed > 1.0 + MAX_STRETCH) speed = 1.0 + MAX_STRETCH;
    // An LTC frame is 80 bits, hence ten bytes, each stretched by the same speed.
    for (int byte = 0; byte < 10; ++byte) ltc_encoder_encode_byte(encoder_.get(), byte, speed);

    ltcsnd_sample_t* buffer = nullptr;
    // The last argument flushes: libltc's next frame starts at the front of its buffer again, so
    // these samples must be copied out before more is encoded.
    const int count = ltc_encoder_get_bufferptr(encoder_.get(), &buffer, 1);
    std::size_t queued = 0;
    if (count > 0 && buffer != nullptr) {
        const ltcsnd_sample_t* bytes = buffer;
        queued = static_cast<std::size_t>(count);
        // Maps 8-bit samples centred on 128 to floats: 128 gives 0.0 and 255 gives 0.9921875. If
        // the ring wraps, the second call's `from` continues where the first stopped.
        samples_.append(queued, [bytes](float* out, std::size_t from, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                out[i] = (static_cast<float>(bytes[from + i]) + -128.0f) * 0.0078125f;
        });
    }
    // The label moves on even when nothing was queued.
    timecode_.advance(std::max<std::uint8_t>(saturating_u8(fps_), 1));
    return queued;
}

void LtcGenerator::fill(std::span<float> out) {
    if (!enabled_) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    std::size_t i = 0;
    while (i < out.size()) {
        if (samples_.empty()) {
            encode_next_frame();
            // Without this exit a frame that yields no samples would keep the loop running forever
            // on the audio thread.
            if (samples_.empty()) {
                std::fill(out.begin() + i, out.end(), 0.0f);
                return;
            }
        }
        // With 300 samples queued and 512 wanted, the first pass takes 300 and the next takes 212
        // from a new frame.
        const std::size_t m = std::min(samples_.size(), out.size() - i);
        samples_.pop_front_into(out.subspan(i, m));
        i += m;
    }
}

}  // namespace riduridiz
