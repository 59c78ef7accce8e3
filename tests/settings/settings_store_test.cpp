// load_settings and save_settings against real files in a private
// configuration folder (each test gets its own XDG_CONFIG_HOME).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "log_recorder.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_path.h"
#include "temp_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace riduridiz {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the comparisons see the exact bytes. A file that cannot be opened
// gives an empty string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any old content. The temporary stream is closed at the end of the statement, so the
// text is in the file before the next call reads it. The parent folder has to exist already,
// because a failed open is not reported.
void spit(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a fresh folder and a log recorder. The settings folder itself is not created
// here, so a test that places a file by hand must first create it, while a test that saves relies
// on save to do so.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<test::TempFolder>("riduridiz-settings");
        // The path is kept apart from temp_ because tests derive their expected paths from it and
        // one of them removes the folder and has it created again.
        home_ = temp_->path();
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        // The pattern puts level, logger name and message on each line, and the tests compare
        // recorded lines in exactly that form.
        log_ = std::make_unique<test::LogRecorder>("%l %n %v");
    }
    void TearDown() override {
        log_.reset();
        temp_.reset();
    }

    fs::path folder() const { return home_ / "OrvaneRiduridiz"; }
    fs::path file() const { return folder() / "settings.json"; }
    // Returns bare names, so a leftover temporary file shows up as an extra entry. The iterator
    // throws if the folder is missing, and its order is unspecified, which does not matter while
    // one entry is expected.
    std::vector<fs::path> folder_entries() const {
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(folder())) entries.push_back(e.path().filename());
        return entries;
    }

    std::unique_ptr<test::TempFolder> temp_;
    fs::path home_;
    std::unique_ptr<test::LogRecorder> log_;
};

// Goes through the fallbacks in turn: an absolute XDG_CONFIG_HOME wins, a relative one is ignored
// just like an unset one, and then .config below HOME is used. With HOME empty as well there is no
// path at all.
TEST_F(SettingsStore, PathFollowsXdgConfigHomeElseHomeConfig) {
    EXPECT_EQ(settings::settings_file_path(), file());
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    ::setenv("HOME", home_.c_str(), 1);
    EXPECT_EQ(settings::settings_file_path(), home_ / ".config" / "OrvaneRiduridiz" / "settings.json");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settings::settings_file_path(), home_ / ".config" / "OrvaneRiduridiz" / "settings.json");
    ::setenv("HOME", "", 1);
    EXPECT_EQ(settings::settings_file_path(), std::nullopt);
    // No folder at all: load gives defaults, save writes nothing, neither logs.
    settings::Settings s;
    // A gain other than the default makes the check meaningful: had save stored it anywhere that
    // load looks, the load below would not equal the defaults.
    s.gain = 0.5f;
    settings::Settings::save(s);
    EXPECT_EQ(settings::Settings::load(), settings::Settings{});
    EXPECT_TRUE(log_->lines().empty());
}

TEST_F(SettingsStore, MissingFileLoadsDefaults) {
    const settings::Settings loaded = settings::Settings::load();
    EXPECT_EQ(loaded.device_name, std::nullopt);
    EXPECT_EQ(loaded.channel_mask, 0u);
    EXPECT_EQ(loaded.zentrel_code, "");
    EXPECT_EQ(loaded.gain, 1.0f);
}

TEST_F(SettingsStore, RejectedOrUnreadableFileLoadsDefaultsAndStaysUntouched) {
    fs::create_directories(folder());
    const std::string bad = "{\"gain\": 0.5, \"gain\": 0.25}";
    spit(file(), bad);
    EXPECT_EQ(settings::Settings::load(), settings::Settings{});
    EXPECT_EQ(slurp(file()), bad);
    fs::remove(file());
    // A folder at the file's path exists but cannot be read as a file, which tests the read
    // failure apart from the parse failure above.
    fs::create_directories(file());  // a folder where the file should be
    EXPECT_EQ(settings::Settings::load(), settings::Settings{});
    // Neither of the two failed loads is logged; only saving warns in these tests.
    EXPECT_TRUE(log_->lines().empty());
}

// Saves and loads each text over the result of the previous one, so a shorter text must also fully
// replace a longer one.
TEST_F(SettingsStore, SaveThenLoadKeepsTrickyText) {
    // The text with the NUL gives its length of 6, as the literal would otherwise end after "nul".
    // The empty text leaves the code empty and the device name as just its suffix.
    const std::vector<std::string> texts = {
        "say \"hi\"", "back\\slash", std::string("ctl\x01\x02\b\f\n\r\t\x1f end"), std::string("nul\0in", 6),
        "Kopfhörer — 日本語 🎧", "/forward/slash/", "",
    };
    for (const auto& text : texts) {
        settings::Settings s;
        s.device_name = text + " [Headphones]";
        // Sets the highest and the lowest bit together. A detour through a double, with its 53
        // bits of precision, would lose the low one, and a signed 64-bit integer could not hold
        // the value.
        s.channel_mask = 0x8000000000000001ull;
        s.zentrel_code = text;
        s.gain = 0.70710677f;
        settings::Settings::save(s);
        EXPECT_EQ(settings::Settings::load(), s) << text;
        // Non-ASCII is stored as plain UTF-8, not escaped.
        if (text.starts_with("Kopf")) {
            // The quotes are part of the search, so the text must appear whole as one JSON string
            // with no escape inside it.
            EXPECT_NE(slurp(file()).find("\"" + text + "\""), std::string::npos);
        }
    }
    EXPECT_TRUE(log_->lines().empty());
}

TEST_F(SettingsStore, SavedFileHasTheFixedForm) {
    settings::Settings s;
    s.device_name = "Stereo48 [Speaker]";
    s.channel_mask = 3;
    s.zentrel_code = "abc";
    s.gain = 1.0f;
    settings::Settings::save(s);
    EXPECT_EQ(slurp(file()),
              "{\n  \"device_name\": \"Stereo48 [Speaker]\",\n  \"channel_mask\": 3,\n"
              "  \"zentrel_code\": \"abc\",\n  \"gain\": 1.0\n}");
    // Clearing the optional must write null rather than leave the member out or keep the earlier
    // name.
    s.device_name.reset();
    settings::Settings::save(s);
    EXPECT_TRUE(slurp(file()).starts_with("{\n  \"device_name\": null,\n"));
    // Only the file itself is left in the folder: no temporary files.
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"settings.json"});
}

// The gain is compared after a load from hand-written text, including two newlines after the
// object, which the reader accepts. Saving then brings the file into the fixed form, without those
// newlines.
TEST_F(SettingsStore, IntegerGainLoadsAsOneAndIsWrittenAsOnePointZero) {
    fs::create_directories(folder());
    spit(file(), "{\"gain\": 1, \"zentrel_code\": \"x\"}\n\n");
    settings::Settings s = settings::Settings::load();
    EXPECT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.zentrel_code, "x");
    settings::Settings::save(s);
    EXPECT_TRUE(slurp(file()).ends_with("\"gain\": 1.0\n}"));
}

// Writing infinity as a bare number would make the file invalid JSON, and the next load would then
// drop the device, mask and code too. Written as null, only the gain falls back to 1.0.
TEST_F(SettingsStore, NonFiniteGainSurvivesTheNextStart) {
    settings::Settings s;
    s.device_name = "Out";
    s.channel_mask = 6;
    s.zentrel_code = "abc";
    s.gain = std::numeric_limits<float>::infinity();
    settings::Settings::save(s);
    EXPECT_TRUE(slurp(file()).ends_with("\"gain\": null\n}"));
    settings::Settings expected = s;
    expected.gain = 1.0f;
    EXPECT_EQ(settings::Settings::load(), expected);
}

// Each save has to create the folders it needs, with no memory of having done so before. The
// second removal takes away the parent too, so creating just the last level would not be enough.
TEST_F(SettingsStore, SaveRecreatesARemovedFolder) {
    settings::Settings s;
    s.zentrel_code = "first";
    settings::Settings::save(s);
    fs::remove_all(folder());
    s.zentrel_code = "second";
    settings::Settings::save(s);
    EXPECT_EQ(settings::Settings::load().zentrel_code, "second");
    fs::remove_all(home_);  // even the configuration folder itself
    settings::Settings::save(s);
    EXPECT_EQ(settings::Settings::load().zentrel_code, "second");
}

// Makes a real write fail part-way and checks that the old settings survive it. This holds only if
// the new text does not go straight into the existing file, which would leave it cut off.
TEST_F(SettingsStore, FailedWriteKeepsThePreviousFileAndWarns) {
    settings::Settings s;
    s.zentrel_code = "kept";
    settings::Settings::save(s);
    const std::string before = slurp(file());

    // Every write beyond 16 bytes now fails, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards. SIGXFSZ is ignored because its default action would end the test
    // process; with it ignored, the write returns an error instead.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    s.zentrel_code = "this one does not fit into sixteen bytes";
    settings::Settings::save(s);
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(slurp(file()), before);
    EXPECT_EQ(settings::Settings::load().zentrel_code, "kept");
    // The partly written text must be cleaned up as well, not just kept out of settings.json.
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"settings.json"});
    EXPECT_EQ(log_->lines(),
              std::vector<std::string>{"warning OrvaneRiduridiz::settings settings save failed: File too large"});
}

// A non-empty folder can be neither overwritten nor replaced by a file, so the save fails at its
// target even though the settings folder is writable.
TEST_F(SettingsStore, UnwritableTargetWarnsAndLeavesNothingBehind) {
    fs::create_directories(file() / "occupied");  // a non-empty folder where the file should be
    settings::Settings s;
    s.zentrel_code = "x";
    settings::Settings::save(s);
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"settings.json"});
    const auto lines = log_->lines();
    ASSERT_EQ(lines.size(), 1u);
    // Compares only the start of the line, leaving the system's reason for the failure open.
    EXPECT_TRUE(lines[0].starts_with("warning OrvaneRiduridiz::settings settings save failed: ")) << lines[0];
}

// The failure comes from serialising, before the file is changed, and has its own warning text.
// The bytes C0 AF are not valid UTF-8, and "bad " fills bytes 0 to 3, which gives the offset 4.
TEST_F(SettingsStore, TextThatIsNotUtf8IsNotWritten) {
    settings::Settings s;
    s.zentrel_code = "good";
    settings::Settings::save(s);
    const std::string before = slurp(file());
    s.device_name = std::string("bad \xC0\xAF");
    settings::Settings::save(s);
    EXPECT_EQ(slurp(file()), before);
    EXPECT_EQ(log_->lines(), std::vector<std::string>{"warning OrvaneRiduridiz::settings settings serialize "
                                                       "failed: device_name is not valid UTF-8 (byte 4)"});
}

}  // namespace
}  // namespace riduridiz
