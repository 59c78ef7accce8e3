/*
 * Turns the host's device enumeration into display names, and a display name back into a device.
 * Listing and lookup both build the name with display_name, so a listed name finds its device for
 * as long as the description stays the same. The overloads without a host forward to
 * default_host().
 */
#include "audio/device_catalogue.h"

namespace riduridiz::audio {

std::vector<std::string> list_output_devices() { return list_output_devices(audio::default_host()); }

std::vector<std::string> list_output_devices(audio::AudioHost& host) {
    std::vector<std::string> names;
    auto devices = host.output_devices();
    if (!devices) return names;
    for (const auto& device : *devices) {
        auto description = device->description();
        if (description) names.push_back(audio::display_name(*description));
    }
    return names;
}

std::optional<OutputDevice> find_output_device(std::string_view name) {
    return find_output_device(audio::default_host(), name);
}

std::optional<OutputDevice> find_output_device(audio::AudioHost& host, std::string_view name) {
    auto devices = host.output_devices();
    if (!devices) return std::nullopt;
    for (auto& device : *devices) {
        auto description = device->description();
        // When several devices share a name, the earliest in the host's order wins. A device
        // without a description is passed over.
        if (description && audio::display_name(*description) == name) return OutputDevice(std::move(device));
    }
    return std::nullopt;
}

std::optional<std::string> device_display_name(const OutputDevice& device) {
    auto description = device.backend().description();
    if (!description) return std::nullopt;
    return audio::display_name(*description);
}

}  // namespace riduridiz::audio
