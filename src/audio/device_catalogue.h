// Which audio outputs exist, under which display names, and which device a
// name stands for. Holds no state: every call asks the host afresh.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_host.h"

namespace riduridiz::audio {

// An opaque handle to one output device; released when dropped.
class OutputDevice {
public:
    explicit OutputDevice(std::unique_ptr<audio::AudioDevice> device) : device_(std::move(device)) {}

    audio::AudioDevice& backend() const { return *device_; }

private:
    std::unique_ptr<audio::AudioDevice> device_;
};

// Display names of every output device, in the host's order. Devices that
// cannot be described are left out; duplicates stay. Empty when the host
// cannot enumerate.
std::vector<std::string> list_output_devices();
std::vector<std::string> list_output_devices(audio::AudioHost& host);

// The first device whose display name equals name byte for byte, or none.
std::optional<OutputDevice> find_output_device(std::string_view name);
std::optional<OutputDevice> find_output_device(audio::AudioHost& host, std::string_view name);

// The device's display name, or nothing when it cannot be described.
std::optional<std::string> device_display_name(const OutputDevice& device);

}  // namespace riduridiz::audio
