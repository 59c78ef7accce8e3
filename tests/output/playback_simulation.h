// A deterministic simulation, in virtual time, of the whole road from the
// relay's clock to the LTC heard from a device: a relay whose clock may
// drift sends each label as its clock begins it over a jittery network into
// a LatestTimecode; a device whose sample clock may drift asks for buffers
// at jittery wake-ups, its playback position is read with noisy, sometimes
// slow timing requests and filtered by the real DeviceClock, and the real
// OutputRenderer fills the buffers. The writing thread or the audio server
// can stall, the frame rate can change. What the device plays is recorded
// tick by tick on the device's own clock, so every decoded frame's heard
// start can be compared with the moment the relay's clock reached its label.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "output/output_renderer.h"
#include "timecode/timecode.h"

namespace riduridiz::test {

struct SimulationConfig {
    double sample_rate = 48000;
    std::size_t channels = 2;
    double device_drift = 0;  // the device plays sample_rate x (1 + drift) per second
    double relay_drift = 0;   // the relay's clock runs 1 + drift seconds per second
    std::uint8_t fps = 25;
    Timecode start{10, 0, 0, 0};  // the relay's time of day at the start
    double seconds = 30;
    double timing_noise_us = 100;      // standard deviation of a timing reading
    double slow_request_share = 0.02;  // requests answered too slowly to trust
    double wake_jitter_us = 4'000;     // a wake-up lands up to this late
    double network_delay_us = 500;
    double network_jitter_us = 2'000;  // added to the delay, uniformly
    double sink_latency_us = 10'000;   // frames must reach the server this early
    struct Stall {
        double at_s;
        double seconds;
    };
    std::vector<Stall> client_stalls;  // the writing thread sleeps
    std::vector<Stall> server_stalls;  // the server (and so the device's position) stops
    // The device's position steps by `seconds` at once: ahead when the audio
    // path dropped that much of the stream (it is never heard), back when it
    // played part of it again.
    struct Step {
        double at_s;
        double seconds;
    };
    std::vector<Step> position_steps;
    struct RateChange {
        double at_s;
        std::uint8_t fps;
    };
    std::optional<RateChange> rate_change;
    unsigned seed = 1;
};

struct HeardFrame {
    Timecode label;
    std::uint8_t fps = 0;
    double heard_us = 0;  // process time at which its first sample is heard
    // Heard start minus the moment the relay's clock, as received (the
    // least delayed arrival's time, running on), reached its label.
    double error_us = 0;
};

struct SimulationResult {
    std::vector<HeardFrame> frames;  // decoded from what the device played
    // Decoded from what the renderer wrote, in stream order: the labels as
    // the renderer chose them, whatever the device did with them.
    std::vector<Timecode> written_labels;
    std::vector<double> disturbances_us;  // process times at which stalls and the rate change began
    double decoder_bias_samples = 0;      // where libltc's decoder places a frame start, after the true one
    std::uint64_t underruns = 0;      // device ticks that played silence for lack of data, as runs
    // The renderer's counters at the end.
    std::uint64_t frames_begun = 0;
    std::uint64_t acquisitions = 0;
    std::uint64_t jumps = 0;
    std::uint64_t damaged = 0;
    std::int32_t min_stretch_ppm = 0;
    std::int32_t max_stretch_ppm = 0;
    std::uint64_t timeline_breaks = 0;  // new epochs of the device clock after the first
};

SimulationResult simulate_playback(const SimulationConfig& config);

}  // namespace riduridiz::test
