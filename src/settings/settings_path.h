// Where the settings file lives. Worked out afresh on every call.
#pragma once

#include <filesystem>
#include <optional>

namespace riduridiz::settings {

inline constexpr const char* FOLDER_NAME = "OrvaneRiduridiz";
inline constexpr const char* FILE_NAME = "settings.json";

// The per-user configuration folder: the roaming application-data folder
// on Windows (SHGetKnownFolderPath), elsewhere $XDG_CONFIG_HOME when it
// holds an absolute path, else ~/.config. Nothing when unavailable.
std::optional<std::filesystem::path> user_config_folder();

// <user_config_folder>/OrvaneRiduridiz/settings.json
std::optional<std::filesystem::path> settings_file_path();

}  // namespace riduridiz::settings
