// riduridiz-tool settings, run as a real process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "run_process.h"
#include "temp_folder.h"

namespace riduridiz {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture and with it a temporary folder of its own; the tool is started
// anew for each call, so results pass between runs just through files and output.
class SettingsCommand : public ::testing::Test {
protected:
    test::ProcessResult tool(std::vector<std::string> args) {
        args.insert(args.begin(), {test::path_from_environment("RIDURIDIZ_TOOL"), "settings"});
        return test::run_process(args);
    }

    // Binary mode keeps line ends and raw bytes exactly as given. The stream is a temporary that
    // closes at the end of its statement, so the text is on disk before the path is returned. Each
    // call overwrites the same settings.json: use the file before making the next one.
    fs::path file_with(const std::string& text) {
        const auto path = dir_ / "settings.json";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    test::TempFolder temp_{"riduridiz-settings-cmd"};
    // Initialised from temp_, so it has to be declared after it.
    const fs::path dir_ = temp_.path();
};

#ifdef _WIN32
// Just the end of the path is compared, since the part before it depends on the user account.
TEST_F(SettingsCommand, PathIsInTheRoamingFolder) {
    const auto r = tool({"path"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.out.ends_with("\\AppData\\Roaming\\OrvaneRiduridiz\\settings.json\n")) << r.out;
}
#else
TEST_F(SettingsCommand, PathFollowsTheConfigurationFolder) {
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // The variable is set before this call because a process receives its environment when it
    // starts.
    const auto r = tool({"path"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, (dir_ / "OrvaneRiduridiz" / "settings.json").string() + "\n");
}
#endif

// A round trip: what write prints is saved unchanged and given to parse, so the third text of a
// case fails if writer and reader disagree.
TEST_F(SettingsCommand, WritePrintsTheSavedFormAndParseReadsItBack) {
    struct Case {
        std::vector<std::string> write_args;
        std::string written;
        std::string parsed;
    };
    // The gain goes in and comes out as the bits of a float, which shows that no precision is
    // lost: 33d6bf95 is written as 1e-7 and read back as the same bits. Hex digits may be upper
    // case but are printed in lower case. The mask 18446744073709551615 is the largest 64-bit
    // value. A later --no-device undoes --device, and the quote, backslash and tab are escaped
    // while the UTF-8 letter stays as it is.
    const Case cases[] = {
        {{},
         "{\n  \"device_name\": null,\n  \"channel_mask\": 0,\n  \"zentrel_code\": \"\",\n  \"gain\": 1.0\n}",
         "ok device_name=null channel_mask=0 zentrel_code=\"\" gain_bits=3f800000\n"},
        {{"--device", "Stereo48 [Speaker]", "--mask", "18446744073709551615", "--code", "q\"b\\\t\xc3\xa9",
          "--gain-bits", "3F000000"},
         "{\n  \"device_name\": \"Stereo48 [Speaker]\",\n  \"channel_mask\": 18446744073709551615,\n"
         "  \"zentrel_code\": \"q\\\"b\\\\\\t\xc3\xa9\",\n  \"gain\": 0.5\n}",
         "ok device_name=\"Stereo48 [Speaker]\" channel_mask=18446744073709551615 "
         "zentrel_code=\"q\\\"b\\\\\\t\xc3\xa9\" gain_bits=3f000000\n"},
        {{"--device", "x", "--no-device", "--gain-bits", "33d6bf95"},
         "{\n  \"device_name\": null,\n  \"channel_mask\": 0,\n  \"zentrel_code\": \"\",\n  \"gain\": 1e-7\n}",
         "ok device_name=null channel_mask=0 zentrel_code=\"\" gain_bits=33d6bf95\n"},
        // Infinity is written as null, which loads as the default gain.
        {{"--mask", "2", "--gain-bits", "7f800000"},
         "{\n  \"device_name\": null,\n  \"channel_mask\": 2,\n  \"zentrel_code\": \"\",\n  \"gain\": null\n}",
         "ok device_name=null channel_mask=2 zentrel_code=\"\" gain_bits=3f800000\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"write"};
        args.insert(args.end(), c.write_args.begin(), c.write_args.end());
        const auto written = tool(args);
        ASSERT_EQ(written.exit_status, 0) << written.err;
        EXPECT_EQ(written.out, c.written);
        const auto parsed = tool({"parse", file_with(written.out).string()});
        EXPECT_EQ(parsed.exit_status, 0);
        EXPECT_EQ(parsed.out, c.parsed);
    }
}

// One bad part discards the whole file: a repeated key, a byte order mark, text after the object,
// or null for a field that does not take it, unlike device_name and gain. The exit status stays 0,
// so a caller has to read the output to notice.
TEST_F(SettingsCommand, ParseSaysDefaultsForARejectedOrMissingFile) {
    for (const std::string text : {"{\"gain\": 1, \"gain\": 2}", "\xEF\xBB\xBF{}", "{} x", "{\"zentrel_code\": null}"}) {
        const auto r = tool({"parse", file_with(text).string()});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, "defaults\n") << text;
    }
    const auto missing = tool({"parse", (dir_ / "none.json").string()});
    EXPECT_EQ(missing.exit_status, 0);
    EXPECT_EQ(missing.out, "defaults\n");
}

TEST_F(SettingsCommand, BadArgumentsFailWithOneLine) {
    // Two of these sit just past a limit: 18446744073709551616 is one more than a 64-bit mask
    // holds, and 123456789 has nine hex digits where a float has eight.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"parse"},
        {"parse", "a", "b"},
        {"path", "x"},
        {"write", "--mask", "-1"},
        {"write", "--mask", "18446744073709551616"},
        {"write", "--mask", "1.5"},
        {"write", "--gain-bits", "123456789"},
        {"write", "--gain-bits", "xyz"},
        {"write", "--code"},
        {"write", "--volume", "1"},
    };
    for (const auto& args : cases) {
        const auto r = tool(args);
        EXPECT_EQ(r.exit_status, 2) << testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        // Counting newlines also demands that the single error line is ended.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
}  // namespace riduridiz
