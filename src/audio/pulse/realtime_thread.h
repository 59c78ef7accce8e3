// Real-time scheduling for the thread that refills an output stream.
#pragma once

#include <cstdint>
#include <string_view>

namespace riduridiz::audio::pulse {

enum class RealtimeResult : std::uint8_t { NotAsked, Granted, Refused };

// Asks for SCHED_FIFO at a modest priority for the calling thread. Refused
// where the system does not grant it (no privilege, no real-time budget):
// the thread then keeps its normal scheduling. Never blocks.
RealtimeResult make_this_thread_realtime();

std::string_view realtime_result_name(RealtimeResult result);

}  // namespace riduridiz::audio::pulse
