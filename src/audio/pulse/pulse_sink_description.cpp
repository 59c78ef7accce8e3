/*
 * Turns a sink's attributes into a device description, working only on the values it is handed.
 * The name is settled first, and a sink without one is refused before the rest is looked at. One
 * pass over a constant table then fills in the device type and the interface, each rule comparing
 * one key with one exact value. The active port's number is turned into a word beforehand, so the
 * same pass covers it and the string properties.
 */
#include "audio/pulse/pulse_sink_description.h"

#include <optional>
#include <string_view>

#include <pulse/def.h>

namespace riduridiz::audio::pulse {

namespace {

// The active port's type, as a pseudo-property so that one table holds the
// whole mapping.
constexpr std::string_view PORT_TYPE_KEY = "riduridiz.active_port.type";

// An empty optional means the rule leaves that field alone, so a form factor rule cannot wipe out
// an interface that another rule has set.
struct Rule {
    std::string_view key;
    std::string_view value;
    std::optional<DeviceType> device_type;
    std::optional<InterfaceType> interface_type;
};

// Applied top to bottom; a later match replaces an earlier one, so a
// virtual sink's interface gives way to a known bus, and a bus to the
// active port's type.
constexpr Rule RULES[] = {
    {"device.form_factor", "speaker", DeviceType::Speaker, std::nullopt},
    {"device.form_factor", "headphone", DeviceType::Headphones, std::nullopt},
    {"device.form_factor", "headset", DeviceType::Headset, std::nullopt},
    {"device.form_factor", "handset", DeviceType::Handset, std::nullopt},
    {"device.form_factor", "microphone", DeviceType::Microphone, std::nullopt},
    // null sinks and filter sinks (remap, equalizer, ...); PipeWire's null sink
    {"device.class", "abstract", std::nullopt, InterfaceType::Virtual},
    {"device.class", "filter", std::nullopt, InterfaceType::Virtual},
    {"factory.name", "support.null-audio-sink", std::nullopt, InterfaceType::Virtual},
    {"device.bus", "usb", std::nullopt, InterfaceType::Usb},
    {"device.bus", "pci", std::nullopt, InterfaceType::Pci},
    {"device.bus", "bluetooth", std::nullopt, InterfaceType::Bluetooth},
    {"device.bus", "firewire", std::nullopt, InterfaceType::FireWire},
    {PORT_TYPE_KEY, "hdmi", std::nullopt, InterfaceType::Hdmi},
    {PORT_TYPE_KEY, "spdif", std::nullopt, InterfaceType::Spdif},
    {PORT_TYPE_KEY, "line", std::nullopt, InterfaceType::Line},
};

constexpr std::string_view VENDOR_KEY = "device.vendor.name";

// Port types that have no rule, 0 included, give an empty word, which describe_sink counts as no
// match.
std::string_view port_type_word(std::uint32_t type) {
    switch (type) {
        case PA_DEVICE_PORT_TYPE_HDMI: return "hdmi";
        case PA_DEVICE_PORT_TYPE_SPDIF: return "spdif";
        case PA_DEVICE_PORT_TYPE_LINE: return "line";
        default: return {};
    }
}

}  // namespace

AudioResult<DeviceDescription> describe_sink(const SinkAttributes& sink) {
    DeviceDescription out;
    out.name = sink.description;
    if (out.name.empty()) {
        auto it = sink.properties.find("device.description");
        if (it != sink.properties.end()) out.name = it->second;
    }
    // Also reached when the fallback property exists but is empty.
    if (out.name.empty()) return failure("the sink has no description");

    if (auto it = sink.properties.find(std::string(VENDOR_KEY)); it != sink.properties.end() && !it->second.empty())
        out.manufacturer = it->second;

    const std::string_view port = port_type_word(sink.active_port_type);
    // No early exit, because the last match wins: a sink with class "filter", bus "usb" and an
    // HDMI port goes from Virtual to Usb and ends as Hdmi.
    for (const Rule& rule : RULES) {
        bool match = false;
        if (rule.key == PORT_TYPE_KEY) {
            match = !port.empty() && port == rule.value;
        } else {
            // The map's default ordering cannot look up a string_view, hence the temporary string.
            auto it = sink.properties.find(std::string(rule.key));
            match = it != sink.properties.end() && it->second == rule.value;
        }
        if (!match) continue;
        if (rule.device_type) out.device_type = *rule.device_type;
        if (rule.interface_type) out.interface_type = *rule.interface_type;
    }
    return out;
}

}  // namespace riduridiz::audio::pulse
