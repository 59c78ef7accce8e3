#include "audio/pulse/last_cycle_timing.h"

namespace riduridiz::audio::pulse {

bool LastCycleTiming::answers_from_last_cycle(std::string_view server_name) {
    return server_name.find("PipeWire") != std::string_view::npos;
}

std::optional<double> LastCycleTiming::output_latency_us(std::int64_t read_frames, double reported_us,
                                                         bool after_refill) {
    // Such a server plays what its read index passed two cycles later than
    // it says: once the cycle is known, the frame at the output is that much
    // behind. Until then no reading is used.
    cycle_.add(read_frames);
    const std::int64_t cycle = cycle_.frames();
    if (cycle != cycle_frames_.load(std::memory_order_relaxed)) {
        cycle_frames_.store(cycle, std::memory_order_relaxed);
        freshest_.reset();  // earlier readings were moved by another cycle
    }
    if (!after_refill || cycle == 0) return std::nullopt;
    return reported_us + 2.0 * static_cast<double>(cycle) * 1e6 / rate_;
}

}  // namespace riduridiz::audio::pulse
