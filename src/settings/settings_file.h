// Reading and writing the settings file: the per-user one, or one at a
// given path.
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

// Reads settings.json from the per-user folder. Never fails: a missing,
// unreadable or rejected file gives the default record. Logs nothing.
Settings load_settings();

// Writes the record to settings.json, replacing the previous file only
// once the new one is completely on disk. Failures are logged at WARN
// under "OrvaneRiduridiz::settings" and otherwise ignored.
void save_settings(const Settings& settings);

}  // namespace riduridiz::settings
