// How a WASAPI endpoint's properties become a device description. Pure
// logic (no Windows headers), so that it is tested on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio_error.h"
#include "audio/device_description.h"

namespace riduridiz::audio::wasapi {

// Endpoint form factors (EndpointFormFactor).
enum EndpointFormFactor : std::uint32_t {
    REMOTE_NETWORK_DEVICE = 0,
    SPEAKERS = 1,
    LINE_LEVEL = 2,
    HEADPHONES = 3,
    MICROPHONE = 4,
    HEADSET = 5,
    HANDSET = 6,
    UNKNOWN_DIGITAL_PASSTHROUGH = 7,
    SPDIF = 8,
    DIGITAL_AUDIO_DISPLAY_DEVICE = 9,
    UNKNOWN_FORM_FACTOR = 10,
};

// Jack sub-types (KSNODETYPE_*_INTERFACE) as the endpoint reports them.
inline constexpr const char* JACK_HDMI = "{D1B9CC2A-F519-417F-91C9-55FA65481001}";
inline constexpr const char* JACK_DISPLAYPORT = "{E47E4031-3EA6-418D-8F9B-B73843CCBA97}";
inline constexpr const char* JACK_SPDIF = "{DFF21FE5-F70F-11D0-B917-00A0C9223196}";

// UTF-8 texts; nothing where the endpoint has no such property.
struct EndpointProperties {
    std::optional<std::string> device_description;  // PKEY_Device_DeviceDesc: the short name
    std::optional<std::string> friendly_name;       // PKEY_Device_FriendlyName
    std::optional<std::uint32_t> form_factor;       // PKEY_AudioEndpoint_FormFactor
    std::optional<std::string> enumerator;          // PKEY_Device_EnumeratorName: the bus
    std::optional<std::string> jack_subtype;        // PKEY_AudioEndpoint_JackSubType
};

// Fails only when the endpoint has neither a description nor a friendly name.
AudioResult<DeviceDescription> describe_endpoint_properties(const EndpointProperties& properties);

}  // namespace riduridiz::audio::wasapi
