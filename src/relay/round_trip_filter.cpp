/*
 * Turns each probe reply into a round trip and keeps three candidates for the windowed minimum,
 * oldest first, so that a later one can take over once best leaves the window.
 */
#include "relay/round_trip_filter.h"

#include "core/process_clock.h"

namespace riduridiz {

namespace {
constexpr std::uint64_t QUARTER_WINDOW_US = ROUND_TRIP_WINDOW_US / 4;
constexpr std::uint64_t HALF_WINDOW_US = ROUND_TRIP_WINDOW_US / 2;
}  // namespace

void RoundTripFilter::add_sample(std::uint32_t echoed_ticks) {
    add_sample_at(echoed_ticks, process_micros());
}

void RoundTripFilter::add_sample_at(std::uint32_t echoed_ticks, std::uint64_t now_us) {
    // The mask carries the subtraction across the 24-bit wrap: sent at 0xFFFFF0 and back at
    // 0x000010 gives 0x20.
    const std::uint32_t x = (wire::probe_ticks_from_micros(now_us) - echoed_ticks) & wire::PROBE_TICKS_MASK;
    const RoundTripSample val{now_us, x};

    // third_best is the newest of the three, so once it has expired the others have too.
    if (!initialised || serial_le_24(x, best.rtt_ticks) ||
        now_us - third_best.time_us > ROUND_TRIP_WINDOW_US) {
        best = second_best = third_best = val;
        initialised = true;
        return;
    }

    if (serial_le_24(x, second_best.rtt_ticks)) {
        second_best = third_best = val;
    } else if (serial_le_24(x, third_best.rtt_ticks)) {
        third_best = val;
    }

    if (now_us - best.time_us > ROUND_TRIP_WINDOW_US) {
        if (now_us - second_best.time_us > ROUND_TRIP_WINDOW_US) {
            best = third_best;
            second_best = third_best = val;
        } else {
            best = second_best;
            second_best = third_best;
            third_best = val;
        }
    } else if (second_best.rtt_ticks == best.rtt_ticks &&
               now_us - second_best.time_us > QUARTER_WINDOW_US) {
        // After 2.5 s without a distinct runner-up, this larger sample becomes the fresher
        // successor to best.
        second_best = third_best = val;
    } else if (now_us - third_best.time_us > HALF_WINDOW_US &&
               third_best.rtt_ticks == second_best.rtt_ticks) {
        third_best = val;
    }
}

}  // namespace riduridiz
