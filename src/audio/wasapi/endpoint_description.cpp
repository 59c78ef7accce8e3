/*
 * Builds a device description from an endpoint's optional properties. A name is required and is
 * settled first; the device type and interface keep their defaults when nothing matches. Up to
 * three sources decide the interface in turn, the form factor, the bus and the jack, each
 * overwriting the one before when it recognises its value.
 */
#include "audio/wasapi/endpoint_description.h"

#include <string_view>

namespace riduridiz::audio::wasapi {

namespace {

// Folds only A to Z, so the result does not depend on the locale; other bytes, such as those of
// accented UTF-8 letters, must match exactly.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

AudioResult<DeviceDescription> describe_endpoint_properties(const EndpointProperties& p) {
    DeviceDescription out;
    // An empty text counts as missing, so the friendly name still gets its turn.
    if (p.device_description && !p.device_description->empty()) out.name = *p.device_description;
    else if (p.friendly_name && !p.friendly_name->empty()) out.name = *p.friendly_name;
    else return failure("the device has no name");

    // The manufacturer is never known on this host.
    if (p.form_factor) {
        switch (*p.form_factor) {
            case SPEAKERS: out.device_type = DeviceType::Speaker; break;
            case HEADPHONES: out.device_type = DeviceType::Headphones; break;
            case MICROPHONE: out.device_type = DeviceType::Microphone; break;
            case HEADSET: out.device_type = DeviceType::Headset; break;
            case HANDSET: out.device_type = DeviceType::Handset; break;
            default: break;
        }
        // A second switch on the same value, because a form factor here names either a kind of
        // device or a connection: HEADSET sets only the type, SPDIF only the interface.
        switch (*p.form_factor) {
            case REMOTE_NETWORK_DEVICE: out.interface_type = InterfaceType::Network; break;
            case LINE_LEVEL: out.interface_type = InterfaceType::Line; break;
            case SPDIF: out.interface_type = InterfaceType::Spdif; break;
            case DIGITAL_AUDIO_DISPLAY_DEVICE: out.interface_type = InterfaceType::Hdmi; break;
            default: break;
        }
    }
    // The bus replaces what the form factor said, and the jack replaces both.
    if (p.enumerator) {
        const std::string_view bus = *p.enumerator;
        if (same_text(bus, "SW") || same_text(bus, "MMDEVAPI")) out.interface_type = InterfaceType::Virtual;
        else if (same_text(bus, "USB")) out.interface_type = InterfaceType::Usb;
        else if (same_text(bus, "HDAUDIO")) out.interface_type = InterfaceType::BuiltIn;
        else if (same_text(bus, "BTHENUM")) out.interface_type = InterfaceType::Bluetooth;
    }
    // A USB endpoint with an S/PDIF jack goes from Usb to Spdif; an unlisted sub-type leaves the
    // earlier answer in place.
    if (p.jack_subtype) {
        const std::string_view jack = *p.jack_subtype;
        if (same_text(jack, JACK_HDMI)) out.interface_type = InterfaceType::Hdmi;
        else if (same_text(jack, JACK_DISPLAYPORT)) out.interface_type = InterfaceType::DisplayPort;
        else if (same_text(jack, JACK_SPDIF)) out.interface_type = InterfaceType::Spdif;
    }
    return out;
}

}  // namespace riduridiz::audio::wasapi
