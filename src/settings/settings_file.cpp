/*
 * Carries the settings record between memory and disk. Reading takes the whole file as bytes and
 * hands them to the parser, writing serializes the record and then replaces the file. Read
 * failures all end as an empty result, which load() turns into the defaults.
 */
#include "settings/settings_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/logging.h"
#include "core/file_replace.h"
#include "settings/settings_path.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace riduridiz::settings {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::optional<Settings> read_settings_file(const std::filesystem::path& path) {
    // With an error code these queries report failure instead of throwing; a failed exists()
    // counts as false, and opening the file then decides.
    std::error_code ec;
    // A folder (or anything else) by that name is not a settings file.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto text = read_whole_file(path);
    if (!text) return std::nullopt;
    return parse_settings(*text);
}

void write_settings_file(const std::filesystem::path& path, const Settings& settings) {
    std::error_code ignored;
    // Its error is dropped: only the outcome of the replacement below is reported.
    std::filesystem::create_directories(path.parent_path(), ignored);

    // Serialized before the file is touched, so a refused record never reaches the replacement.
    const auto serialized = serialize_settings(settings);
    if (!serialized) {
        logging::settings_logger().warn("settings serialize failed: {}", serialized.error().message);
        return;
    }
    if (const auto replaced = replace_file_contents(path, *serialized); !replaced) {
        logging::settings_logger().warn("settings save failed: {}", replaced.error());
    }
}

Settings Settings::load() {
    const auto path = settings_file_path();
    if (!path) return Settings{};
    return read_settings_file(*path).value_or(Settings{});
}

void Settings::save(const Settings& settings) {
    const auto path = settings_file_path();
    if (!path) return;
    write_settings_file(*path, settings);
}

}  // namespace riduridiz::settings
