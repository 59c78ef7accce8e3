// The output side of the program: the LTC stream on a device of the
// catalogue, with the channel bits fitted to the device, opened again on
// the same device after the running stream failed (the device unplugged,
// taken, changed; the audio server restarted), looked up every RETRY until
// it is back. Owner thread only, apart from the wake.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_host.h"
#include "output/active_stream.h"
#include "output/output_controls.h"
#include "output/output_renderer.h"
#include "session/session_event.h"
#include "session/session_waiter.h"
#include "timecode/latest_timecode.h"

namespace riduridiz {

class OutputLifecycle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds RETRY{2};

    // wake: called on the audio backend's thread when the running stream
    // fails, so that the owner's poll() can see to it at once.
    OutputLifecycle(audio::AudioHost& host, std::shared_ptr<const LatestTimecode> latest, OutputControls controls,
                    std::uint64_t freewheel_us = FRESHNESS_WINDOW_US, Wakeup wake = {});
    OutputLifecycle(const OutputLifecycle&) = delete;
    OutputLifecycle& operator=(const OutputLifecycle&) = delete;

    // The saved device at start-up, by open_saved_output_device's rules.
    DeviceChoice restore(std::string_view device_name);
    // A device the user chose, by select_output_device's rules.
    DeviceChoice select(std::string_view device_name);
    // Plays on `device_name` (none: the first device listed, looked up at
    // each try) with the channel bits `mask` fitted to it, from the next
    // poll on, and tries again every RETRY until it plays.
    void keep(std::optional<std::string> device_name, std::uint64_t mask);
    // Stops the output; nothing is reopened.
    void close();

    // What happened since the last call, and the latest time to call again
    // (none: only after a wake or another call above).
    std::optional<Clock::time_point> poll(Clock::time_point now, std::vector<SessionEvent>& events);

    bool playing() const { return active_.has_stream() && !active_.failure(); }
    // The running stream's renderer counters; none without a stream.
    const OutputRenderer::Counters* counters() const { return active_.counters(); }
    // The output devices' display names, in the catalogue's order.
    std::vector<std::string> device_names() const;

private:
    // open_saved_output_device or select_output_device.
    using ChooseDevice = DeviceChoice (*)(audio::AudioHost&, ActiveStream&, std::string_view,
                                          const std::shared_ptr<const LatestTimecode>&, const OutputControls&,
                                          std::uint64_t, const std::function<void()>&);
    // A device the window chose (at start-up or by hand): the output stays
    // on it while the stream it opened plays, and after that fails.
    DeviceChoice open_chosen(ChooseDevice choose, std::string_view device_name);
    void try_open(Clock::time_point now, std::vector<SessionEvent>& events);
    void retry_later(Clock::time_point now, std::string reason, std::vector<SessionEvent>& events);

    audio::AudioHost& host_;
    std::shared_ptr<const LatestTimecode> latest_;
    OutputControls controls_;
    std::uint64_t freewheel_us_;
    Wakeup wake_;
    ActiveStream active_;
    // Where the output belongs while it plays or is to be opened again; none
    // with first_listed_: whichever device is listed first.
    std::optional<std::string> device_;
    bool first_listed_ = false;
    // keep()'s channel bits; otherwise the mask cell's bits at each reopen.
    std::optional<std::uint64_t> wanted_mask_;
    std::optional<Clock::time_point> next_try_;
    Clock::time_point opened_at_{};  // when the running stream opened
    bool failed_ = false;  // a running stream failed and is not back yet
};

}  // namespace riduridiz
