// Turns a running Timecode into mono 32-bit float LTC samples, using
// libltc for the bit-level encoding. Owned and used by one audio callback.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "ltc/sample_queue.h"
#include "timecode/timecode.h"

struct LTCEncoder;

namespace riduridiz {

class LtcGenerator {
public:
    // A disabled generator at 00:00:00:00, or nothing when libltc refuses
    // the encoder (sample rate below 1, out of memory).
    static std::optional<LtcGenerator> create(double sample_rate, std::uint8_t fps);

    // Restarts the frame sequence at tc and drops whatever was queued.
    void jam(const Timecode& tc);
    // Encodes `timecode` as one LTC frame onto the queue, then advances it.
    void encode_next_frame();
    // Encodes tc as one LTC frame stretched by `speed` (above 1 longer,
    // below 1 shorter; held within 1 +- MAX_STRETCH) onto the queue and
    // continues from the frame after it. libltc carries the fraction of a
    // sample from frame to frame, so lengths average exactly. Returns the
    // samples queued for the frame.
    std::size_t encode_frame(const Timecode& tc, double speed);
    // Drops every queued sample; the encoder's waveform continues.
    void clear_queue() { samples_.clear(); }

    // The furthest a frame is ever stretched or shrunk.
    static constexpr double MAX_STRETCH = 0.01;
    // Writes exactly one sample into every element of out (silence while
    // disabled or when libltc produced nothing).
    void fill(std::span<float> out);

    const Timecode& timecode() const { return timecode_; }
    bool enabled() const { return enabled_; }
    double sample_rate() const { return sample_rate_; }
    double fps() const { return fps_; }
    std::size_t queued() const { return samples_.size(); }
    // Samples of a frame at speed 1 (sample rate / frame rate).
    double samples_per_frame() const { return sample_rate_ / fps_; }
    std::size_t queue_capacity() const { return samples_.capacity(); }

private:
    struct EncoderDeleter {
        void operator()(LTCEncoder* encoder) const;
    };

    LtcGenerator() = default;

    SampleQueue samples_;
    std::unique_ptr<LTCEncoder, EncoderDeleter> encoder_;
    double sample_rate_ = 0.0;
    double fps_ = 0.0;
    Timecode timecode_{};
    bool enabled_ = false;
};

// 2 x ceil(sample_rate / fps), saturated to the size type: the queue's
// reservation, room for two frames.
std::size_t ltc_queue_reservation(double sample_rate, double fps);

}  // namespace riduridiz
