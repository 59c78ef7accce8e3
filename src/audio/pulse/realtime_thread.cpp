#include "audio/pulse/realtime_thread.h"

#include <sched.h>

#include <algorithm>

namespace riduridiz::audio::pulse {

namespace {
// Below the audio server's own threads (PulseAudio and PipeWire use 5 to
// 20 by default) so that the server is never starved by its clients, yet
// above every normal thread.
constexpr int PRIORITY = 4;
}  // namespace

RealtimeResult make_this_thread_realtime() {
    sched_param param{};
    param.sched_priority = std::clamp(PRIORITY, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    // For the calling thread only; SCHED_RESET_ON_FORK keeps a child process
    // from inheriting it.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return RealtimeResult::Granted;
    return RealtimeResult::Refused;
}

std::string_view realtime_result_name(RealtimeResult result) {
    switch (result) {
        case RealtimeResult::NotAsked: return "not asked";
        case RealtimeResult::Granted: return "granted";
        case RealtimeResult::Refused: return "refused";
    }
    return "unknown";
}

}  // namespace riduridiz::audio::pulse
