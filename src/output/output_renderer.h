// The private state of one output stream's data callback: plays LTC whose
// every frame starts when the relay's clock reaches its label, where it is
// heard, and fans the mono signal out to the selected channels.
//
// The backend says with each callback when its first sample will be heard
// (OutputTiming). Each frame is aimed at the moment its label begins on the
// relay's clock; small errors (device and relay drift, a settling device
// clock) are corrected by stretching or shrinking frames by at most
// MAX_STRETCH, never by jumps. The output jumps only to acquire (first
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
#include "output/relay_clock_filter.h"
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

    // What the renderer did, for tests, logs and benchmarks; any thread.
    struct Counters {
        std::atomic<std::uint64_t> frames{0};        // frames begun
        std::atomic<std::uint64_t> acquisitions{0};  // first frames of a run (first timecode, new rate, new generator)
        std::atomic<std::uint64_t> jumps{0};         // later frames that did not follow their predecessor
        std::atomic<std::uint64_t> damaged{0};       // frames silenced because part of them came too late
        // Stretch of the frames begun, in ppm of a frame (above 0 longer).
        std::atomic<std::int32_t> min_stretch_ppm{0};
        std::atomic<std::int32_t> max_stretch_ppm{0};
    };

    OutputRenderer(std::shared_ptr<const LatestTimecode> latest, OutputControls controls, double sample_rate,
                   std::size_t channels);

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

    std::vector<float> mono_;
    std::optional<LtcGenerator> generator_;
    std::shared_ptr<const LatestTimecode> latest_;
    OutputControls controls_;
    double sample_rate_;
    std::size_t channels_;
    std::uint8_t last_fps_ = 0;
    Clock clock_;
    RelayClockFilter relay_;

    // Stream frames written since the stream started: the index of the next.
    std::int64_t written_ = 0;
    // The frame in progress (its rest is queued in the generator).
    std::int64_t label_ = 0;
    double label_relay_offset_us_ = 0;  // the relay offset when that frame began
    bool running_ = false;  // a frame was begun and the next one follows it
    bool damaged_ = false;  // the rest of the frame in progress is silence
    bool reacquire_ = false;  // the timeline broke: the next frame is acquired
    std::optional<Plan> next_;
    std::uint32_t epoch_ = 0;
    int off_frames_ = 0;
    Counters counters_;
};

}  // namespace riduridiz
