// The user's remembered choices, a plain value; settings_file.h keeps them
// across runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace riduridiz::settings {

struct Settings {
    // Display name of the chosen output device, as the device catalogue
    // lists it; absent until a device has been picked.
    std::optional<std::string> device_name;
    // Bit i set: output channel i carries LTC. 0 means none chosen yet.
    std::uint64_t channel_mask = 0;
    // The relay code last typed into the code field.
    std::string zentrel_code;
    // Linear output gain, stored unclamped.
    float gain = 1.0f;

    bool operator==(const Settings&) const = default;

    // The channel bits to play with at start: the stored mask, or channel 0
    // alone while none was chosen (the record keeps its 0).
    std::uint64_t channel_mask_to_play() const { return channel_mask == 0 ? 1 : channel_mask; }
};

}  // namespace riduridiz::settings
