// Reading and writing the settings file: the per-user one (Settings::load
// and Settings::save, defined here), or one at a given path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "settings/settings.h"

namespace riduridiz::settings {

// The whole file's bytes; nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The record in the file, or nothing when the file is missing, unreadable
// or rejected (the caller then uses the defaults).
std::optional<Settings> read_settings_file(const std::filesystem::path& path);

// Creates the folder if needed, then replaces the file with the record's
// written form. Failures are logged ("settings serialize failed: {}",
// "settings save failed: {}") and leave the previous file as it was.
void write_settings_file(const std::filesystem::path& path, const Settings& settings);

}  // namespace riduridiz::settings
