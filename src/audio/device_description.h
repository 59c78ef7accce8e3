// What the audio layer reports about an output device, and the display name
// built from it. The display name is a device's identity across runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace riduridiz::audio {

enum class DeviceType {
    Speaker,
    Microphone,
    Headphones,
    Headset,
    Earpiece,
    Handset,
    HearingAid,
    Dock,
    Tuner,
    Virtual,
    Unknown,
};

enum class InterfaceType {
    BuiltIn,
    Usb,
    Bluetooth,
    Pci,
    FireWire,
    Thunderbolt,
    Hdmi,
    Line,
    Spdif,
    Network,
    Virtual,
    DisplayPort,
    Aggregate,
    Unknown,
};

struct DeviceDescription {
    std::string name;
    std::optional<std::string> manufacturer;
    DeviceType device_type = DeviceType::Unknown;
    InterfaceType interface_type = InterfaceType::Unknown;

    friend bool operator==(const DeviceDescription&, const DeviceDescription&) = default;
};

// "Speaker", "Hearing Aid", ... exactly as listed to the user.
std::string_view device_type_word(DeviceType type);
// "Built-in", "USB", "S/PDIF", ...
std::string_view interface_type_word(InterfaceType type);

// name, then " (manufacturer)" when known, " [type]" unless Unknown and
// " via interface" unless Unknown.
std::string display_name(const DeviceDescription& description);

}  // namespace riduridiz::audio
