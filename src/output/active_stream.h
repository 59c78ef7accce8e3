// The user-interface thread's slot for the one open output stream, and the
// two ways a stream gets into it: the saved device at start-up and a device
// chosen in the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/output_stream.h"

namespace riduridiz {

class ActiveStream {
public:
    bool has_stream() const { return stream_.has_value(); }
    // Drops the running stream, if any: the output stops.
    void clear() { stream_.reset(); }
    void set(OutputStream stream) {
        stream_.reset();
        stream_.emplace(std::move(stream));
    }
    // Why the running stream failed; nothing while it plays or without one.
    std::optional<std::string> failure() const { return stream_ ? stream_->failure() : std::nullopt; }
    const OutputRenderer::Counters* counters() const { return stream_ ? stream_->counters() : nullptr; }

private:
    std::optional<OutputStream> stream_;
};

// What choosing a device came to.
struct DeviceChoice {
    enum class Outcome {
        NoName,    // an empty name: nothing to look up
        NotFound,  // no device has that name
        Failed,    // found, but its stream did not open
        Opened,    // found and playing, its stream in the ActiveStream
    };
    Outcome outcome = Outcome::NoName;
    // Start-up only: the device's display name once found (empty when it
    // cannot be described).
    std::string display_name;
    // The opened stream's output channels.
    std::uint16_t channels = 0;

    bool found() const { return outcome == Outcome::Failed || outcome == Outcome::Opened; }
    bool opened() const { return outcome == Outcome::Opened; }
};

// Start-up: opens the device the settings name. Nothing happens (and nothing
// is logged) when no device has that name; a failure to open logs "saved
// audio stream failed: {}" at ERROR. On success the stream goes into
// `active` and the channel mask is restricted to its channels. The last two
// go to open_output_stream.
DeviceChoice open_saved_output_device(audio::AudioHost& host, ActiveStream& active, std::string_view device_name,
                                      const std::shared_ptr<const LatestTimecode>& latest,
                                      const OutputControls& controls, std::uint64_t freewheel_us = FRESHNESS_WINDOW_US,
                                      const std::function<void()>& on_failure = {});

// A device chosen in the window: drops the running stream first; an empty
// name stops there. A missing device logs "device not found: {}" (WARN);
// otherwise the mask becomes channel 0 alone and the new stream is opened
// ("failed to start audio stream: {}" at ERROR when it cannot be).
DeviceChoice select_output_device(audio::AudioHost& host, ActiveStream& active, std::string_view device_name,
                                  const std::shared_ptr<const LatestTimecode>& latest, const OutputControls& controls,
                                  std::uint64_t freewheel_us = FRESHNESS_WINDOW_US,
                                  const std::function<void()>& on_failure = {});

}  // namespace riduridiz
