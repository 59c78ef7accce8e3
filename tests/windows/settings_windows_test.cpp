// The settings store on Windows: the roaming application-data folder from
// SHGetKnownFolderPath, and save/load with the replace-by-rename. The
// folder is the Wine prefix's own, shared by these tests (ctest runs them
// one at a time through a resource lock).
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "log_recorder.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_path.h"

namespace riduridiz {
namespace {

namespace fs = std::filesystem;

// Runs the settings store against the account's roaming folder and judges it by what is left on
// disk and in the log. The fixture deletes the OrvaneRiduridiz folder before and after a test, so
// a test starts with no saved settings, and a run removes whatever the account had stored there. A
// log recorder lives through the test body, which lets a test tell a silent save from a reported
// failure.
fs::path roaming() {
    PWSTR folder = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder), S_OK);
    fs::path path = folder ? fs::path(folder) : fs::path();
    // The shell allocates the string and leaves freeing it to the caller, even after a failure; a
    // null pointer is accepted. The path above already holds its own copy.
    CoTaskMemFree(folder);
    return path;
}

// Binary mode keeps the C runtime from turning CRLF into LF, which would hide a '\r' from the
// round-trip test. A missing file reads as an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsWindows : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(folder());
        log_ = std::make_unique<test::LogRecorder>("%v");
    }
    void TearDown() override {
        log_.reset();
        fs::remove_all(folder());
    }
    static fs::path folder() { return roaming() / "OrvaneRiduridiz"; }
    static fs::path file() { return folder() / "settings.json"; }
    // Throws when the folder does not exist, so call it after a save has created it.
    static std::vector<fs::path> entries() {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename());
        return names;
    }
    std::unique_ptr<test::LogRecorder> log_;
};

TEST_F(SettingsWindows, PathIsInTheRoamingApplicationDataFolder) {
    const auto path = settings::settings_file_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, file());
    // A literal suffix, because the comparison with file() would also pass if both sides named the
    // same wrong folder.
    EXPECT_TRUE(path->wstring().ends_with(L"\\AppData\\Roaming\\OrvaneRiduridiz\\settings.json")) << path->string();
    EXPECT_TRUE(path->is_absolute());
}

TEST_F(SettingsWindows, SaveAndLoadRoundTripWithReplaceByRename) {
    EXPECT_EQ(settings::Settings::load(), settings::Settings{});
    settings::Settings s;
    // UTF-8 letters and quotes here, a backslash and a tab in zentrel_code below: characters that
    // JSON must escape or carry through unchanged.
    s.device_name = "Lautsprecher (K\xc3\xb6pfh\xc3\xb6rer) \xe2\x80\x94 \"8ch\" [Speaker]";
    s.channel_mask = 0x81;
    s.zentrel_code = "a\\b\tc";
    // A power of two is exact in binary, so equality after the round trip does not hang on decimal
    // rounding.
    s.gain = 0.25f;
    settings::Settings::save(s);  // creates the folder
    EXPECT_EQ(settings::Settings::load(), s);
    const std::string first = slurp(file());
    EXPECT_EQ(first.find('\r'), std::string::npos);
    EXPECT_EQ(first.back(), '}');

    s.zentrel_code = "second";
    settings::Settings::save(s);  // replaces the existing file
    EXPECT_EQ(settings::Settings::load(), s);
    EXPECT_NE(slurp(file()), first);
    // The replacement must leave no temporary file beside the real one.
    EXPECT_EQ(entries(), std::vector<fs::path>{"settings.json"});
    EXPECT_TRUE(log_->lines().empty());
}

TEST_F(SettingsWindows, FailedReplaceKeepsThePreviousFile) {
    settings::Settings s;
    s.zentrel_code = "kept";
    settings::Settings::save(s);
    const std::string before = slurp(file());

    // Another program holds the file open without allowing it to be replaced.
    HANDLE held = CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle shares reading but not deletion, so a rename over the file is refused until
    // CloseHandle.
    s.zentrel_code = "lost";
    settings::Settings::save(s);
    CloseHandle(held);

    EXPECT_EQ(slurp(file()), before);
    EXPECT_EQ(settings::Settings::load().zentrel_code, "kept");
    EXPECT_EQ(entries(), std::vector<fs::path>{"settings.json"});
    const auto lines = log_->lines();
    // Exactly one line also shows that the load above logged nothing; the assertion guards
    // lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("settings save failed: ")) << lines[0];
}

}  // namespace
}  // namespace riduridiz
