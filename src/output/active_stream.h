// The user-interface thread's slot for the one open output stream, and the
// two ways a stream gets into it: the saved device at start-up and a device
// chosen in the window.
#pragma once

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

private:
    std::optional<OutputStream> stream_;
};

// Start-up: opens the device the settings name. Nothing happens (and nothing
// is logged) when no device has that name. Returns the device's display
// name when it was found (the window shows it as the current selection,
// empty when the device cannot be described), even when opening failed
// ("saved audio stream failed: {}" at ERROR). On success the stream goes
// into `active` and the channel mask is restricted to its channels.
std::optional<std::string> open_saved_output_device(audio::AudioHost& host, ActiveStream& active,
                                                    std::string_view device_name,
                                                    const std::shared_ptr<const LatestTimecode>& latest,
                                                    const OutputControls& controls);

// A device chosen in the window: drops the running stream first; an empty
// name stops there. A missing device logs "device not found: {}" (WARN);
// otherwise the mask becomes channel 0 alone and the new stream is opened
// ("failed to start audio stream: {}" at ERROR when it cannot be). Returns
// whether a stream is running afterwards.
bool select_output_device(audio::AudioHost& host, ActiveStream& active, std::string_view device_name,
                          const std::shared_ptr<const LatestTimecode>& latest, const OutputControls& controls);

// The same two on the platform's default host.
std::optional<std::string> open_saved_output_device(ActiveStream& active, std::string_view device_name,
                                                    const std::shared_ptr<const LatestTimecode>& latest,
                                                    const OutputControls& controls);
bool select_output_device(ActiveStream& active, std::string_view device_name,
                          const std::shared_ptr<const LatestTimecode>& latest, const OutputControls& controls);

}  // namespace riduridiz
