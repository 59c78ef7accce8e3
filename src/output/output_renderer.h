// The private state of one output stream's data callback: keeps an LTC
// generator locked to the latest received timecode and fans its mono signal
// out to the selected channels. Runs on the audio thread: no lock, no
// allocation in steady state, nothing that blocks, no logging.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ltc/ltc_generator.h"
#include "output/output_controls.h"
#include "timecode/latest_timecode.h"

namespace riduridiz {

class OutputRenderer {
public:
    using Clock = std::uint64_t (*)();

    OutputRenderer(std::shared_ptr<const LatestTimecode> latest, OutputControls controls, double sample_rate,
                   std::size_t channels);

    // The data callback: fills `out` (interleaved, `channels` per frame; a
    // trailing partial frame is allowed) with LTC or silence.
    void render(std::span<float> out);

    // Tests replace the process clock to place arrivals exactly.
    void set_clock(Clock clock) { clock_ = clock; }

    const LtcGenerator* generator() const { return generator_ ? &*generator_ : nullptr; }
    std::uint8_t last_fps() const { return last_fps_; }
    // Times the output skipped forward because it had fallen behind (an
    // audio stall); readable from any thread.
    std::uint64_t realignments() const { return realignments_.load(std::memory_order_relaxed); }
    // How far, in frames (0 <= phase < 1), the written LTC trailed the
    // relay's clock when the generator was last jammed; kept through
    // realignments so that a stall does not move the output's offset.
    double phase() const { return phase_; }
    double sample_rate() const { return sample_rate_; }
    std::size_t channels() const { return channels_; }

private:
    void fan_out(std::span<float> out, float gain, std::uint64_t mask) const;
    void jam(const Timecode& received, std::optional<double> position);
    void realign_if_late(const Timecode& received, std::optional<double> position, std::uint8_t fps);

    std::vector<float> mono_;
    std::optional<LtcGenerator> generator_;
    std::shared_ptr<const LatestTimecode> latest_;
    OutputControls controls_;
    double sample_rate_;
    std::size_t channels_;
    std::uint8_t last_fps_ = 0;
    double phase_ = 0.0;
    std::atomic<std::uint64_t> realignments_{0};
    Clock clock_;
};

// How many frames the received timecode r is ahead of the generator's next
// frame g (negative when behind), at an integer rate, taken modulo one day
// into -12 h .. +12 h so that both sides of midnight are neighbours.
std::int64_t frames_ahead(const Timecode& r, const Timecode& g, std::uint8_t fps);

// Where the relay's clock stands at `now_us`, in frames since midnight with
// the fraction of the current frame: the last received time plus its age.
// Nothing when the cell's fields disagree with `received` (the running word)
// by more than a frame, as when an arrival lands between two loads.
std::optional<double> relay_position(std::uint64_t received_time_us, std::uint64_t arrival_us,
                                     std::uint64_t now_us, const Timecode& received, std::uint8_t fps);

}  // namespace riduridiz
