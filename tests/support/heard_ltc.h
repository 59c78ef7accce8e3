// Test-only: where decoded LTC frames were heard against a relay's clock.
// A device recording gives, for each of its frames, the process time at
// which it was heard; each decoded frame's start is placed on that clock
// and compared with the moment the relay's clock began its label.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "timecode/timecode.h"

namespace riduridiz::test {

struct HeardLtcFrame {
    Timecode label;
    double heard_us = 0;  // process time at which its first sample was heard
    double error_us = 0;  // that, minus when the relay's clock began its label (above 0: late)
};

// Decodes mono samples and places every frame: `heard_us_of(k)` is the
// process time at which recorded frame k was heard, `relay_time_us(t)` the
// relay's time of day (us since midnight, any day) at process time t.
std::vector<HeardLtcFrame> place_heard_frames(std::span<const float> mono, double sample_rate, std::uint8_t fps,
                                              const std::function<double(double)>& heard_us_of,
                                              const std::function<double(double)>& relay_time_us);

struct HeardSummary {
    std::size_t frames = 0;
    double median_us = 0, p1_us = 0, p99_us = 0;
    double worst_us = 0;         // the largest |error|
    double drift_us_per_minute = 0;  // slope of the error over the run
    std::size_t wrong = 0;       // frames heard half a frame or more from their label's time
};

// Over the frames heard in [from_us, to_us), leaving out those heard within
// `skip_us` after any of `disturbances_us`.
HeardSummary summarize_heard(const std::vector<HeardLtcFrame>& frames, std::uint8_t fps, double from_us,
                             double to_us, const std::vector<double>& disturbances_us = {}, double skip_us = 0);

// The system clock (a wall-clock relay's clock) minus the process clock, in
// us: the median of paired readings, so that one preempted pair does not
// count.
double wall_minus_process_us();

}  // namespace riduridiz::test
