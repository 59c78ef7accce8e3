// A deterministic simulation, in virtual time, of the whole road from the
// relay's clock to the LTC heard from a device: a relay whose clock may
// drift sends each label as its clock begins it over a jittery network into
// a LatestTimecode; a device whose sample clock may drift asks for buffers
// at jittery wake-ups, its playback position is read with noisy, sometimes
// slow timing requests and filtered by the real DeviceClock, and the real
// OutputRenderer fills the buffers. The writing thread or the audio server
// can stall, the frame rate can change. The network may add heavy-tailed
// jitter, delay spikes, bursts of loss and route changes (steps of the
// least delay), and reorders what it carries; the relay's clock may jump
// (cues) or run at a fractional rate. What the device plays is recorded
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
    double network_delay_us = 500;     // the least one-way delay
    double network_jitter_us = 2'000;  // added to the delay, uniformly (Jitter::Uniform)
    struct Network {
        enum class Jitter { Uniform, LogNormal, Pareto };
        Jitter jitter = Jitter::Uniform;
        double median_us = 0;  // log-normal: median x exp(sigma x N(0, 1))
        double sigma = 0;
        double scale_us = 0;  // Pareto (Lomax): scale x (U^(-1/alpha) - 1), from 0 up
        double alpha = 0;
        // Two-state (Gilbert) loss: `loss` of the datagrams are lost, in
        // runs of `loss_burst` datagrams on average.
        double loss = 0;
        double loss_burst = 1;
        // This share of the datagrams is delayed a further spike_min_us ..
        // spike_max_us, uniformly.
        double spike_share = 0;
        double spike_min_us = 0;
        double spike_max_us = 0;
        // At at_s the least delay changes by step_us (for datagrams sent from
        // then on), back after for_s seconds unless that is 0.
        struct RouteChange {
            double at_s;
            double step_us;
            double for_s = 0;
        };
        std::vector<RouteChange> route_changes;
    };
    Network network;
    // The source runs at fps x 1000/1001: the relay's labels count fps
    // frames a second (non-drop) on a clock running 1000/1001 of real time,
    // and its messages give the fractional rate.
    bool fractional = false;
    // At at_s the relay's clock jumps by `frames` (at fps) plus `seconds`;
    // every later label carries the new offset.
    struct Cue {
        double at_s;
        double frames = 0;
        double seconds = 0;
    };
    std::vector<Cue> cues;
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
    // Heard start minus the moment the relay's clock (with the offset of
    // the last cue before it) reached its label, shifted by the least
    // one-way delay in force at that moment.
    double error_us = 0;
    double reached_us = 0;  // process time at which the relay's clock reached the label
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
    std::uint64_t datagrams_sent = 0;
    std::uint64_t datagrams_lost = 0;
    std::uint64_t datagrams_reordered = 0;  // arrived after one sent later
};

SimulationResult simulate_playback(const SimulationConfig& config);

// The least one-way delay in force for a datagram sent at process time t.
double least_delay_us(const SimulationConfig& config, double t);

// Process time of the simulation's start (the relay's clock reads
// config.start then).
inline constexpr double SIMULATION_BEGIN_US = 10'000'000;

// How a run went on the network's side, from the decoded heard frames.
struct NetworkSummary {
    // Error of the frames heard from the lock on, outside the settling
    // time after each cue and the slewing allowance after each route change.
    std::size_t frames = 0;
    double median_us = 0;
    double p1_us = 0;
    double p99_us = 0;
    // Between consecutive frames heard from the lock on: a label that is not
    // its predecessor's next, or a start more than 2 ms from one frame after
    // the predecessor's (a silence included). Those at a cue, or at a route
    // change of more than a frame, are counted apart as expected.
    std::size_t jumps = 0;
    std::size_t expected_jumps = 0;
    std::size_t backward_steps = 0;           // labels not after their predecessor's, except at a backward cue
    std::size_t expected_backward_steps = 0;  // at a backward cue
    // Frames heard half a frame or more off, from the lock on. While the
    // program slews after a route change, an error between alignment to
    // any least delay of the allowance before is not wrong; while a cue is
    // not yet followed, the frames are counted by the cue's follow time.
    std::size_t wrong_labels = 0;
    std::size_t silences = 0;       // gaps of more than half a frame between decoded frames
    double slew_end_worst_us = 0;   // largest |error| in the 5 s after each route change's allowance
    std::size_t slew_end_frames = 0;
    // Per cue: from its arrival at the least delay to the start of the first
    // frame heard with its new labels correctly; negative if never.
    std::vector<double> cue_follow_us;
    std::int32_t min_stretch_ppm = 0;
    std::int32_t max_stretch_ppm = 0;
};

NetworkSummary summarize_network(const SimulationConfig& config, const SimulationResult& result, double lock_s = 10,
                                 double slew_allowance_s = 55, double cue_settle_s = 2);

}  // namespace riduridiz::test
