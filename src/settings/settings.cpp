/*
 * Loads and saves the settings record at the per-user path; without a path, loading gives a
 * default record and saving does nothing.
 */
#include "settings/settings.h"

#include "settings/settings_file.h"
#include "settings/settings_path.h"

namespace riduridiz {

Settings Settings::load() {
    const auto path = settings::settings_file_path();
    if (!path) return Settings{};
    return settings::read_settings_file(*path).value_or(Settings{});
}

void Settings::save(const Settings& settings) {
    const auto path = settings::settings_file_path();
    if (!path) return;
    settings::write_settings_file(*path, settings);
}

}  // namespace riduridiz
