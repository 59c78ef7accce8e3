/*
 * Builds a device's display name out of its description, using two tables of words for the device
 * type and the interface type. The words become part of the name that device lookup compares byte
 * for byte, so changing a word, a space or a bracket makes names stored earlier stop matching.
 */
#include "audio/device_description.h"

namespace riduridiz::audio {

std::string_view device_type_word(DeviceType type) {
    switch (type) {
        case DeviceType::Speaker: return "Speaker";
        case DeviceType::Microphone: return "Microphone";
        case DeviceType::Headphones: return "Headphones";
        case DeviceType::Headset: return "Headset";
        case DeviceType::Earpiece: return "Earpiece";
        case DeviceType::Handset: return "Handset";
        case DeviceType::HearingAid: return "Hearing Aid";
        case DeviceType::Dock: return "Dock";
        case DeviceType::Tuner: return "Tuner";
        case DeviceType::Virtual: return "Virtual";
        // Unknown leaves the switch and shares the final return with any value outside the enum.
        // With no default label, a compiler can still warn when a new enumerator has no word.
        case DeviceType::Unknown: break;
    }
    return "Unknown";
}

std::string_view interface_type_word(InterfaceType type) {
    switch (type) {
        case InterfaceType::BuiltIn: return "Built-in";
        case InterfaceType::Usb: return "USB";
        case InterfaceType::Bluetooth: return "Bluetooth";
        case InterfaceType::Pci: return "PCI";
        case InterfaceType::FireWire: return "FireWire";
        case InterfaceType::Thunderbolt: return "Thunderbolt";
        case InterfaceType::Hdmi: return "HDMI";
        case InterfaceType::Line: return "Line";
        case InterfaceType::Spdif: return "S/PDIF";
        case InterfaceType::Network: return "Network";
        case InterfaceType::Virtual: return "Virtual";
        case InterfaceType::DisplayPort: return "DisplayPort";
        case InterfaceType::Aggregate: return "Aggregate";
        case InterfaceType::Unknown: break;
    }
    return "Unknown";
}

// The parts are appended in a fixed order and missing ones leave no gap: name "Out", manufacturer
// "Maker", Speaker and Usb give "Out (Maker) [Speaker] via USB", while the name alone gives "Out".
std::string display_name(const DeviceDescription& description) {
    std::string name = description.name;
    if (description.manufacturer) {
        name += " (";
        name += *description.manufacturer;
        name += ')';
    }
    if (description.device_type != DeviceType::Unknown) {
        name += " [";
        name += device_type_word(description.device_type);
        name += ']';
    }
    if (description.interface_type != InterfaceType::Unknown) {
        name += " via ";
        name += interface_type_word(description.interface_type);
    }
    return name;
}

}  // namespace riduridiz::audio
