// The timing of a PulseAudio server that answers a stream's timing requests
// with the state of its last processing cycle, as PipeWire's does: such an
// answer says nothing of the two cycles between the read index and the
// output, and readings taken at moments unrelated to the cycle saw-tooth by
// up to one. So the cycle is worked out from the read indexes answered
// (ServerCycle), only answers that follow a refill request (the refill
// follows the cycle) become readings, two cycles are added to the latency
// the server reports, and of a few readings the freshest is used.
//
// The stream's audio thread only: no allocation, no lock, nothing that
// blocks. The cycle in use may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "audio/freshest_reading.h"
#include "audio/server_cycle.h"

namespace riduridiz::audio::pulse {

class LastCycleTiming {
public:
    // Whether the server by this name answers from its last cycle: PipeWire's
    // PulseAudio server names itself "PulseAudio (on PipeWire x.y.z)".
    static bool answers_from_last_cycle(std::string_view server_name);

    // `rate`: the stream's frames per second; `ask_interval_us`: the
    // stream's interval between timing requests.
    LastCycleTiming(std::uint32_t rate, std::uint64_t ask_interval_us) : rate_(rate), ask_interval_us_(ask_interval_us) {}

    // After a refill at `now_us`: whether to ask the server for its timing
    // (not more often than three quarters of the ask interval).
    bool refill_ask_due(std::uint64_t now_us) const { return now_us - last_refill_ask_us_ >= ask_interval_us_ * 3 / 4; }
    // A request after a refill was sent at `now_us`.
    void refill_asked(std::uint64_t now_us) { last_refill_ask_us_ = now_us; }

    // The next interval for the stream's timer: the ask interval, varied so
    // that its answers never keep one phase against the cycle.
    std::uint64_t timer_interval_us() { return cycle_.timer_interval_us(ask_interval_us_); }

    // An answer with the read index `read_frames` and the sink latency the
    // server reported. The latency from the read index to the output, two
    // cycles more than reported; nothing when the answer is no reading (it
    // did not follow a refill, or the cycle is not known yet).
    std::optional<double> output_latency_us(std::int64_t read_frames, double reported_us, bool after_refill);

    // The freshest of the last few readings, moved along `frames_per_us` to
    // this one's time.
    FreshestReading::Reading freshest(const FreshestReading::Reading& reading, double frames_per_us) {
        return freshest_.add(reading, frames_per_us);
    }
    // The timeline broke: earlier readings describe another line.
    void timeline_broke() { freshest_.reset(); }

    // Frames in the server's cycle as last worked out; 0 while not known.
    std::int64_t cycle_frames() const { return cycle_frames_.load(std::memory_order_relaxed); }

private:
    std::uint32_t rate_;
    std::uint64_t ask_interval_us_;
    std::uint64_t last_refill_ask_us_ = 0;
    ServerCycle cycle_;
    FreshestReading freshest_;
    std::atomic<std::int64_t> cycle_frames_{0};
};

}  // namespace riduridiz::audio::pulse
