/*
 * Works out where the settings file lives from the system's per-user folder. The platform decides
 * which user_config_folder() is built, and settings_file_path() appends the fixed names to its
 * result. Nothing is created or checked on disk here.
 */
#include "settings/settings_path.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#endif

namespace riduridiz::settings {

#ifdef _WIN32

std::optional<std::filesystem::path> user_config_folder() {
    // Starts null so that the release below is harmless if the call sets nothing.
    PWSTR folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    std::optional<std::filesystem::path> result;
    // The path type is UTF-16 here, so the conversion is exact.
    if (SUCCEEDED(hr) && folder != nullptr) result = std::filesystem::path(std::wstring(folder));
    // The buffer is released whether or not the call succeeded.
    CoTaskMemFree(folder);
    return result;
}

#else

namespace {

// Unset, empty and relative values all count as absent, so XDG_CONFIG_HOME=conf falls through to
// HOME instead of depending on the working directory.
std::optional<std::filesystem::path> absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::filesystem::path> user_config_folder() {
    if (auto xdg = absolute_from_environment("XDG_CONFIG_HOME")) return xdg;
    if (auto home = absolute_from_environment("HOME")) return *home / ".config";
    return std::nullopt;
}

#endif

std::optional<std::filesystem::path> settings_file_path() {
    auto folder = user_config_folder();
    if (!folder) return std::nullopt;
    return *folder / FOLDER_NAME / FILE_NAME;
}

}  // namespace riduridiz::settings
