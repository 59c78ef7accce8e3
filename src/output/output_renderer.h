// The private state of one output stream's data callback: plays LTC whose
// every frame starts when the relay's clock reaches its label, where it is
// heard, and fans the mono signal out to the selected channels.
//
// The backend says with each callback when its first sample will be heard
// (OutputTiming); the cell says where the relay's clock is and how fast it
// runs (LatestTimecode::load_relay_clock). Each frame lasts one frame of the
// relay's clock at the device's rate and is aimed at the moment its label
// begins on that clock; small errors (a settling device clock, the relay
// clock's slewing) are corrected by stretching or shrinking frames by at
// most MAX_STRETCH more, never by jumps. The output jumps only to acquire (first
// timecode, a new frame rate, a broken device timeline, the relay's clock
// jumping) or when it stays off by more than OFF_US for OFF_FRAMES frames,
// and a jump always lands on a frame boundary: silence, or the whole frame
// in progress, comes before the new label, so no frame ever mixes two
// labels. A jump never goes back further than the relay's clock did. A
// frame part of which the device could not play (its samples came too
// late) is silenced for the rest of it.
//
// Runs on the audio thread: no lock, no allocation in steady state, nothing
// that blocks, no logging.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/output_timing.h"
#include "ltc/ltc_generator.h"
#include "output/output_controls.h"
#include "core/process_clock.h"
#include "timecode/latest_timecode.h"

namespace riduridiz {

class OutputRenderer {
public:
    using Clock = std::uint64_t (*)();

    // The furthest a frame is stretched or shrunk to follow the clocks.
    static constexpr double MAX_STRETCH = 0.001;
    // Share of a frame's timing error corrected by the next frame.
    static constexpr double CORRECTION_GAIN = 0.3;
    // Off by more than this for OFF_FRAMES frames in a row: the output jumps.
    static constexpr double OFF_US = 2'000.0;
    static constexpr int OFF_FRAMES = 5;
    // Samples heard earlier than this (beyond the backend's lead) after the
    // callback's clock reading are taken as lost: the device played past
    // them before they arrived.
    static constexpr double LOST_MARGIN_US = 1'000.0;
    // No device and relay are this far apart: a frame is never played
    // further than this from its nominal length.
    static constexpr double MAX_SPEED_OFFSET = 0.01;

    // What the renderer did, for tests, logs and benchmarks; any thread.
    struct Counters {
        std::atomic<std::uint64_t> frames{0};        // frames begun
        std::atomic<std::uint64_t> acquisitions{0};  // first frames of a run (first timecode, new rate, new generator)
        std::atomic<std::uint64_t> jumps{0};         // later frames that did not follow their predecessor
        std::atomic<std::uint64_t> damaged{0};       // frames silenced because part of them came too late
        // Stretch of the frames begun against libltc's nominal frame, in ppm
        // (above 0 longer): the device's and the relay's rates and the
        // corrections together.
        std::atomic<std::int32_t> min_stretch_ppm{0};
        std::atomic<std::int32_t> max_stretch_ppm{0};
        // Times the output fell silent for want of a fresh timecode.
        std::atomic<std::uint64_t> silences{0};
        // Where the frames that followed their predecessor began, against
        // their labels' time on the relay's clock: the sum of the offsets
        // (us, above 0 late) and their number.
        std::atomic<std::int64_t> offset_sum_us{0};
        std::atomic<std::uint64_t> offset_frames{0};
    };

    // freewheel_us: how long after the last arrival the LTC keeps running on
    // the relay's clock before it falls silent.
    OutputRenderer(std::shared_ptr<const LatestTimecode> latest, OutputControls controls, double sample_rate,
                   std::size_t channels, std::uint64_t freewheel_us = FRESHNESS_WINDOW_US);

    // The data callback: fills `out` (interleaved, `channels` per frame; a
    // trailing partial frame is allowed) with LTC or silence.
    void render(std::span<float> out, const audio::OutputTiming& timing);

    // Tests replace the process clock to place arrivals exactly.
    void set_clock(Clock clock) { clock_ = clock; }

    const LtcGenerator* generator() const { return generator_ ? &*generator_ : nullptr; }
    std::uint8_t last_fps() const { return last_fps_; }
    const Counters& counters() const { return counters_; }
    double sample_rate() const { return sample_rate_; }
    std::size_t channels() const { return channels_; }

private:
    enum class PlanKind : std::uint8_t { Follow, Acquire, Jump };
    // Where and with which label the next frame begins.
    struct Plan {
        std::int64_t label = 0;  // frames since midnight
        std::int64_t start = 0;  // stream frame index
        double speed = 1.0;
        PlanKind kind = PlanKind::Follow;
    };

    void drop_generator();
    void generate(std::span<float> mono, const audio::OutputTiming& timing, std::uint64_t now);
    Plan plan_next(std::int64_t at, const audio::OutputTiming& timing, std::int64_t first);
    Plan acquire(std::int64_t at, const audio::OutputTiming& timing, std::int64_t first) const;
    void begin_frame(const Plan& plan, std::int64_t lost_until);
    void fan_out(std::span<float> out, float gain, std::uint64_t mask) const;
    void silence(std::span<float> out, std::size_t frames);
    // The relay's clock minus the process clock at process time t, in 0 .. one day.
    double relay_offset_at(double t) const;
    // The nominal frame's length in device frames for the relay's rate.
    double natural_length(const audio::OutputTiming& timing) const;

    std::vector<float> mono_;
    std::optional<LtcGenerator> generator_;
    std::shared_ptr<const LatestTimecode> latest_;
    OutputControls controls_;
    double sample_rate_;
    std::size_t channels_;
    std::uint8_t last_fps_ = 0;
    Clock clock_;
    std::uint64_t freewheel_us_;
    RelayClockLine relay_;   // the last complete reading of the cell's clock
    bool relay_known_ = false;
    bool playing_ = false;   // the last callback played LTC (for counting silences)
    double now_us_ = 0;      // this callback's clock reading

    // Stream frames written since the stream started: the index of the next.
    std::int64_t written_ = 0;
    // The frame in progress (its rest is queued in the generator).
    std::int64_t label_ = 0;
    double label_relay_offset_us_ = 0;  // the relay's clock minus ours when that frame began
    bool running_ = false;  // a frame was begun and the next one follows it
    bool damaged_ = false;  // the rest of the frame in progress is silence
    bool reacquire_ = false;  // the timeline broke: the next frame is acquired
    std::optional<Plan> next_;
    std::uint32_t epoch_ = 0;
    int off_frames_ = 0;
    Counters counters_;
};

}  // namespace riduridiz
