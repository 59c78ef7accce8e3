// Test-only: decodes LTC audio back to timecodes with libltc's decoder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "timecode/timecode.h"

namespace riduridiz::test {

struct DecodedFrame {
    Timecode timecode;
    std::int64_t start_sample = 0;  // first sample of the frame in the input
    bool reverse = false;
};

// Decodes mono samples (clamped to +-1 first, as libltc expects).
std::vector<DecodedFrame> decode_ltc(std::span<const float> samples, double sample_rate, double fps);

// How many samples after a frame's true start the decoder places it
// (start_sample minus the first sample of the frame), measured on clean
// libltc output at this rate: subtract it to place decoded frames exactly.
double decoder_start_bias(double sample_rate, std::uint8_t fps);

// How many decoded frames do not follow their predecessor by one frame.
std::size_t count_discontinuities(const std::vector<DecodedFrame>& frames, std::uint8_t fps);

}  // namespace riduridiz::test
