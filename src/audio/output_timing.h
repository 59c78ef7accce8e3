// When the samples a data callback writes will be heard, as the backend
// measured it on the process clock (process_micros). Passed with every
// data callback; the renderer aims each LTC frame with it.
#pragma once

#include <cstdint>

namespace riduridiz::audio {

struct OutputTiming {
    // False until the backend has measured its output: the callback's
    // samples have no known time yet.
    bool known = false;
    // process_micros() time at which the callback's first frame is heard.
    double first_frame_us = 0.0;
    // The device's frames per microsecond of the process clock: its nominal
    // rate / 1e6, times (1 + its drift against the process clock).
    double frames_per_us = 0.0;
    // Changes whenever the timeline breaks (a stall of the server or the
    // device, a new stream): frames written before the change are not heard
    // where the earlier timing said.
    std::uint32_t epoch = 0;
    // How long before it is heard a frame must reach the backend to be
    // played at all (the server's own latency): a frame that comes later is
    // dropped and its time plays silence. 0 where late frames are not
    // dropped (the timeline breaks instead).
    double lead_us = 0.0;

    // When frame `offset` frames after the callback's first is heard.
    double heard_at(double offset) const { return first_frame_us + offset / frames_per_us; }
};

}  // namespace riduridiz::audio
