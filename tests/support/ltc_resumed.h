// Test-only: what an output that came back must show in a recording that
// began the moment its device (or audio server) was back.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

#include "ltc_decode.h"
#include "pulse_server.h"
#include "timecode/timecode_text.h"

namespace riduridiz::test {

// Channel 0 of the recording (`channels` interleaved at `rate`) carries LTC
// from within 3 s, every label of the relay's `hour`, running on frame by
// frame at `fps` (a few decoder misses allowed on a busy machine). Prints
// when the LTC began.
inline void expect_ltc_resumed_within_3_s(const std::vector<float>& samples, std::size_t channels, double rate,
                                          std::uint8_t fps, int hour) {
    const auto frames = decode_ltc(channel_of(samples, channels, 0), rate, fps);
    ASSERT_GE(frames.size(), 20u);
    const double first_s = static_cast<double>(frames.front().start_sample) / rate;
    EXPECT_LT(first_s, 3.0);
    std::cout << "LTC again " << first_s << " s into the recording begun when the device was back\n";
    for (const auto& f : frames) EXPECT_EQ(f.timecode.hours, hour) << format_timecode(f.timecode);
    EXPECT_LE(count_discontinuities(frames, fps), 3u);
}

}  // namespace riduridiz::test
