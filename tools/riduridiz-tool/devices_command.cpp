/*
 * Prints the names of the audio output devices, and refuses arguments with status 2 before the
 * device catalogue is read.
 */
#include "devices_command.h"

#include <iostream>

#include "audio/device_catalogue.h"

namespace riduridiz::tool {

int run_devices_command(std::span<const std::string_view> args) {
    if (!args.empty()) {
        std::cerr << "riduridiz-tool devices: takes no arguments\n";
        return 2;
    }
    for (const auto& name : audio::list_output_devices()) std::cout << name << "\n";
    std::cout.flush();
    return 0;
}

}  // namespace riduridiz::tool
