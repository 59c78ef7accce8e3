#include "output/active_stream.h"

#include "core/logging.h"

namespace riduridiz {

std::optional<std::string> open_saved_output_device(audio::AudioHost& host, ActiveStream& active,
                                                    std::string_view device_name,
                                                    const std::shared_ptr<const LatestTimecode>& latest,
                                                    const OutputControls& controls) {
    if (device_name.empty()) return std::nullopt;
    auto device = find_output_device(host, device_name);
    if (!device) return std::nullopt;
    std::string shown = device_display_name(*device).value_or(std::string());
    auto opened = open_output_stream(*device, latest, controls);
    if (!opened) {
        logging::main_logger().error("saved audio stream failed: {}", opened.error().message);
        return shown;
    }
    const std::uint16_t channels = opened->channels;
    active.set(std::move(opened->stream));
    controls.channel_mask->store(restrict_channel_mask(controls.channel_mask->load(), channels));
    return shown;
}

bool select_output_device(audio::AudioHost& host, ActiveStream& active, std::string_view device_name,
                          const std::shared_ptr<const LatestTimecode>& latest, const OutputControls& controls) {
    active.clear();
    if (device_name.empty()) return false;
    auto device = find_output_device(host, device_name);
    if (!device) {
        logging::main_logger().warn("device not found: {}", device_name);
        return false;
    }
    controls.channel_mask->store(1);
    auto opened = open_output_stream(*device, latest, controls);
    if (!opened) {
        logging::main_logger().error("failed to start audio stream: {}", opened.error().message);
        return false;
    }
    active.set(std::move(opened->stream));
    return true;
}

std::optional<std::string> open_saved_output_device(ActiveStream& active, std::string_view device_name,
                                                    const std::shared_ptr<const LatestTimecode>& latest,
                                                    const OutputControls& controls) {
    return open_saved_output_device(audio::default_host(), active, device_name, latest, controls);
}

bool select_output_device(ActiveStream& active, std::string_view device_name,
                          const std::shared_ptr<const LatestTimecode>& latest, const OutputControls& controls) {
    return select_output_device(audio::default_host(), active, device_name, latest, controls);
}

}  // namespace riduridiz
