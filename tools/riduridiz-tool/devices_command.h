// riduridiz-tool devices: the audio output catalogue, one display name per
// line, exactly as the window lists it.
#pragma once

#include <span>
#include <string_view>

namespace riduridiz::tool {

int run_devices_command(std::span<const std::string_view> args);

}  // namespace riduridiz::tool
