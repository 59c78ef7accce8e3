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

// The same, counted only between frames that follow each other directly in
// the audio (one frame period apart): a label jump there is the output's
// own. A frame the recorder or the decoder missed on a busy machine leaves a
// longer gap and is not counted.
std::size_t adjacent_discontinuities(const std::vector<DecodedFrame>& frames, std::uint8_t fps, double sample_rate);

}  // namespace riduridiz::test
