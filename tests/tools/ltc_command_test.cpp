/*
 * Runs the tool's ltc command as a real process and judges it by exit status, output streams and
 * what it leaves on disk. A good run is read back as a WAV file and decoded to timecode frames.
 * Failing runs must end with status 2 and leave neither a new file nor a damaged old one. Each
 * test works in its own temporary folder, so the folder's content shows what the run wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ltc_decode.h"
#include "run_process.h"
#include "temp_folder.h"
#include "wav_file.h"

namespace riduridiz {
namespace {

namespace fs = std::filesystem;

class LtcCommand : public ::testing::Test {
protected:
    test::ProcessResult tool(std::vector<std::string> args) {
        args.insert(args.begin(), {test::path_from_environment("RIDURIDIZ_TOOL"), "ltc"});
        return test::run_process(args);
    }

    test::TempFolder temp_{"riduridiz-ltc"};
    // Initialized from temp_, so it must stay declared after it.
    const fs::path dir_ = temp_.path();
};

TEST_F(LtcCommand, WritesDecodableLtcFromTheStart) {
    const auto out = dir_ / "out.wav";
    const auto r = tool({"--rate", "48000", "--fps", "25", "--start", "01:00:00:00", "--seconds", "10", out.string()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const auto wav = tool::read_float_wav(out);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->sample_rate, 48000u);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->samples.size(), 480000u);

    const auto frames = test::decode_ltc(wav->samples, 48000, 25);
    // 10 s at 25 fps are 250 frames; up to two may go undecoded.
    ASSERT_GE(frames.size(), 248u);
    EXPECT_EQ(test::count_discontinuities(frames, 25), 0u);
    EXPECT_LE(frames.front().timecode.frames, 1);
    EXPECT_EQ(frames.front().timecode.hours, 1);
    // The decoder may hold back the very last frame.
    const Timecode last = frames.back().timecode;
    EXPECT_TRUE(last == (Timecode{1, 0, 9, 24}) || last == (Timecode{1, 0, 9, 23}));
}

TEST_F(LtcCommand, BadArgumentsFailWithOneLineAndNoFile) {
    const auto out = (dir_ / "out.wav").string();
    // With --fps 30 the frames run from 0 to 29, so frame 30 is refused; --start comes first
    // there, so its check has to take the later --fps into account.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", "1", out},
        {"--fps", "0", out},
        {"--fps", "256", out},
        {"--fps", "x", out},
        {"--rate", "0", out},
        {"--rate", "-5", out},
        {"--start", "25:00:00:00", out},
        {"--start", "01:00:00", out},
        {"--start", "00:00:00:30", "--fps", "30", out},
        {"--seconds", "-1", out},
        {"--seconds", "nan", out},
        {"--fps"},
        {},
        {out, "extra.wav"},
        {(dir_ / "missing-folder" / "out.wav").string()},
    };
    for (const auto& args : cases) {
        const auto r = tool(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(r.exit_status, 2) << joined;
        EXPECT_FALSE(r.err.empty()) << joined;
        // Needs the check for empty text above: with no output, find gives npos and size() - 1
        // wraps round to the same value.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fs::is_empty(dir_)) << joined;
    }
}

TEST_F(LtcCommand, UnwritablePathLeavesExistingFileAlone) {
    // A directory in place of the output file: the rename fails.
    const auto out = dir_ / "taken";
    fs::create_directories(out / "inside");
    const auto r = tool({"--seconds", "1", out.string()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(fs::is_directory(out / "inside"));
    std::size_t entries = 0;
    // Does not descend into subfolders, so "taken" is the one entry expected.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

}  // namespace
}  // namespace riduridiz
