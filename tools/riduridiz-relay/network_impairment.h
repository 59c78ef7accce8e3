// The internet between the test relay and the program, emulated in user
// space: what happens to each timecode envelope on its way (delay, jitter,
// loss, spikes, reordering, a change of route) and how the relay's own clock
// runs (off by some ppm, one cue that moves it). Pure and deterministic: the
// same settings and seed give the same fate to the same datagram.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace riduridiz::relay_server {

struct ImpairmentSettings {
    enum class Jitter { None, LogNormal, Pareto };

    double delay_ms = 0;             // base one-way delay of every envelope
    Jitter jitter = Jitter::None;    // extra delay above the base, per envelope
    double jitter_ms = 0;            // log-normal: its median; Pareto: its scale
    double jitter_shape = 0;         // log-normal: sigma; Pareto: alpha
    double loss = 0;                 // long-run share of envelopes lost
    double loss_burst = 0;           // mean length of a run of losses (0: each lost on its own)
    double spike_share = 0;          // share delayed a further uniform spike_min_ms..spike_max_ms
    double spike_min_ms = 0, spike_max_ms = 0;
    double reorder_share = 0;        // share held back until the next one has left
    struct Step {
        double at_s = 0;             // after the connection started
        double delta_ms = 0;         // added to the base delay
        double for_s = -1;           // then back; below 0: for good
    };
    std::optional<Step> delay_step;
    double clock_ppm = 0;            // the relay's clock runs this far off
    struct Cue {
        double at_s = 0;             // after the connection started
        std::int64_t shift = 0;      // the relay's clock jumps by this many
        bool frames = false;         // frames (at the integer frame rate), else ms
    };
    std::optional<Cue> cue;
    std::uint64_t seed = 1;

    // Envelopes go out at other times than they are sent, or not at all.
    bool moves_datagrams() const;
    // The relay's clock is not the system's.
    bool moves_clock() const { return clock_ppm != 0 || cue.has_value(); }
};

class NetworkImpairment {
public:
    using Nanos = std::chrono::nanoseconds;  // times since the connection started

    // fps: the timecode's rate, for a cue given in frames.
    NetworkImpairment(const ImpairmentSettings& settings, double fps);

    // The relay's clock: how far it has moved `real` after the start.
    Nanos relay_elapsed(Nanos real) const;
    // When (after the start) the relay's clock reaches `relay`, at or after
    // `real_now` on the real clock: now when it is already there, the cue's
    // instant when the cue jumps over it.
    Nanos real_elapsed_at(Nanos relay, Nanos real_now) const;

    // When the cue moves the relay's clock, if there is one.
    std::optional<Nanos> cue_at() const;

    struct Departure {
        std::uint64_t index;  // as given to depart()
        Nanos at;             // when it leaves
    };
    // The fate of datagram `index` (0, 1, ... in order), sent at `sent`;
    // appends the departures decided by it to `out`: its own unless it is
    // lost or held back, and one held back before it, which leaves just
    // after this one would.
    void depart(std::uint64_t index, Nanos sent, std::vector<Departure>& out);

    // Datagram `index` is held back, to leave with the next one.
    bool holding(std::uint64_t index) const { return held_ && held_->index == index; }

    // The base delay for a datagram sent at `sent`, the step included.
    Nanos base_delay(Nanos sent) const;

    // Extra delays are at most this long, however heavy the tail.
    static constexpr Nanos MAX_EXTRA = std::chrono::seconds(10);

private:
    double uniform(std::uint64_t index, std::uint64_t stream) const;

    ImpairmentSettings s_;
    Nanos cue_shift_{0};
    bool in_loss_run_ = false;
    std::optional<Departure> held_;
};

}  // namespace riduridiz::relay_server
