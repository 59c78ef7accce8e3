// How a PulseAudio sink's attributes become a device description: the name
// is the sink's description; manufacturer, device type and interface come
// from its properties and the type of its active port.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "audio/audio_error.h"
#include "audio/device_description.h"

namespace riduridiz::audio::pulse {

struct SinkAttributes {
    std::string description;                         // pa_sink_info.description
    std::map<std::string, std::string> properties;  // the sink's property list
    std::uint32_t active_port_type = 0;             // PA_DEVICE_PORT_TYPE_*, 0 = unknown / no port
};

// Fails only when the sink has no description at all.
AudioResult<DeviceDescription> describe_sink(const SinkAttributes& sink);

}  // namespace riduridiz::audio::pulse
