// The user's remembered choices, a plain value. load() and save() keep it
// in the per-user settings file; they are the storage's (settings_file.cpp),
// so this header needs nothing of it.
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

    // Reads settings.json from the per-user folder. Never fails: a missing,
    // unreadable or rejected file gives the default record. Logs nothing.
    static Settings load();
    // Writes the record to settings.json, replacing the previous file only
    // once the new one is completely on disk. Failures are logged at WARN
    // under "OrvaneRiduridiz::settings" and otherwise ignored.
    static void save(const Settings& settings);
};

}  // namespace riduridiz::settings
