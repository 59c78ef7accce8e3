/*
 * Both functions look a device up by name, open a stream on it, move that stream into the
 * ActiveStream slot and report how far they got. They differ in what they do to shared state. The
 * start-up path keeps the saved channel mask and trims it after a successful open, while the
 * window's path stops the old stream and resets the mask before opening.
 */
#include "output/active_stream.h"

#include "core/logging.h"

namespace riduridiz {

namespace {

DeviceChoice came_to(DeviceChoice::Outcome outcome) {
    DeviceChoice choice;
    choice.outcome = outcome;
    return choice;
}

}  // namespace

DeviceChoice open_saved_output_device(audio::AudioHost& host, ActiveStream& active, std::string_view device_name,
                                      const std::shared_ptr<const LatestTimecode>& latest,
                                      const OutputControls& controls, std::uint64_t freewheel_us,
                                      const std::function<void()>& on_failure) {
    auto device = audio::find_output_device(host, device_name);
    if (!device) return came_to(DeviceChoice::Outcome::NotFound);
    // Failed until the stream is open, so the early return below still carries the display name.
    DeviceChoice choice = came_to(DeviceChoice::Outcome::Failed);
    choice.display_name = audio::device_display_name(*device).value_or(std::string());
    auto opened = open_output_stream(*device, latest, controls, freewheel_us, on_failure);
    if (!opened) {
        logging::main_logger().error("saved audio stream failed: {}", opened.error().message);
        return choice;
    }
    choice.outcome = DeviceChoice::Outcome::Opened;
    choice.channels = opened->channels;
    active.set(std::move(opened->stream));
    // The channel count is known only once the stream is open; a failed open leaves the saved mask
    // untouched.
    controls.channel_mask->store(restrict_channel_mask(controls.channel_mask->load(), choice.channels));
    return choice;
}

DeviceChoice select_output_device(audio::AudioHost& host, ActiveStream& active, std::string_view device_name,
                                  const std::shared_ptr<const LatestTimecode>& latest, const OutputControls& controls,
                                  std::uint64_t freewheel_us, const std::function<void()>& on_failure) {
    // Comes before every check, so any outcome but Opened leaves the slot empty and the output
    // stopped.
    active.clear();
    if (device_name.empty()) return came_to(DeviceChoice::Outcome::NoName);
    auto device = audio::find_output_device(host, device_name);
    if (!device) {
        logging::main_logger().warn("device not found: {}", device_name);
        return came_to(DeviceChoice::Outcome::NotFound);
    }
    // Set before opening, so the new stream's callback does not start with the previous device's
    // channels; it stays at channel 0 if opening fails.
    controls.channel_mask->store(1);
    auto opened = open_output_stream(*device, latest, controls, freewheel_us, on_failure);
    if (!opened) {
        logging::main_logger().error("failed to start audio stream: {}", opened.error().message);
        return came_to(DeviceChoice::Outcome::Failed);
    }
    DeviceChoice choice = came_to(DeviceChoice::Outcome::Opened);
    choice.channels = opened->channels;
    active.set(std::move(opened->stream));
    return choice;
}

}  // namespace riduridiz
