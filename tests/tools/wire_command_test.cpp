// riduridiz-tool wire, run as a real process: the exact result lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_process.h"

namespace riduridiz {
namespace {

// Adds the tool's path and the subcommand, so args begins with the mode. The input is what the
// --stdin form reads.
test::ProcessResult wire(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {test::path_from_environment("RIDURIDIZ_TOOL"), "wire"});
    return test::run_process(args, input);
}

// Fifteen bytes, the count that the "c4 0f" in front of it states wherever an envelope carries it.
// A payload of another length needs that prefix changed too.
const std::string PAYLOAD = "96 01 02 03 04 00 cb 40 39 00 00 00 00 00 00";
// The rate appears as a number and as bits, because the bits tell apart values that are easily
// confused, such as 0.0 and -0.0.
const std::string PAYLOAD_LINE = "hour=1 minute=2 second=3 frame=4 ts23=0 fps=25.0 fps_bits=4039000000000000";

// The cases run through a single process, one line of hex each, so a wrong or missing answer
// shifts the comparison. In the probe reply the four bytes after the tag are the ticks, low byte
// first: 2130831432, whose low 24 bits are 125000. The next four give the value, and the tenth
// byte is ignored; eight bytes are too short. The last two cases hold one envelope as an array and
// as a map with named keys, and must give the same line.
TEST(WireCommand, DatagramLinesForEveryOutcome) {
    const struct {
        std::string hex;
        std::string line;
    } cases[] = {
        {"", "ignored empty"},
        {"02 95", "ignored tag"},
        {"00 48 e8 01 00 00 00 00", "ignored short-probe-reply"},
        {"00 48 e8 01 7f 05 00 00 80 ff", "probe-reply ticks=2130831432 ticks24=125000 value=2147483653"},
        {"01", "err envelope decode: IO error while reading marker: failed to fill whole buffer"},
        {"01 93 01 02 03", "err envelope decode: invalid type: integer `1`, expected a string"},
        {"01 95 a6 73 74 61 74 75 73 c4 01 aa 07 cd 01 00 92 01 02",
         "ok not-timecode type=737461747573 hash=aa total=7 order=256 data=0102"},
        {"01 95 a8 74 69 6d 65 63 6f 64 65 c4 00 01 00 c4 04 93 01 02 03",
         "err timecode decode: invalid length 3, expected struct TimecodePayload with 6 elements"},
        {"01 95 a8 74 69 6d 65 63 6f 64 65 c4 00 01 00 c4 0f " + PAYLOAD, "ok timecode " + PAYLOAD_LINE},
        {"01 85 a4 54 79 70 65 a8 74 69 6d 65 63 6f 64 65 a4 48 61 73 68 c4 00 a5 54 6f 74 61 6c 01 a5 "
         "4f 72 64 65 72 00 a4 44 61 74 61 c4 0f " + PAYLOAD,
         "ok timecode " + PAYLOAD_LINE},
    };
    std::string input, expected;
    for (const auto& c : cases) {
        input += c.hex + "\n";
        expected += c.line + "\n";
    }
    const auto r = wire({"datagram", "--stdin"}, input);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

TEST(WireCommand, EnvelopeAndPayloadModes) {
    // Three HEX words form one input, not three: they are joined before decoding, whatever their
    // letter case and spacing, and give one result line.
    auto r = wire({"envelope", "95a874696d65636f6465", "C4 00 01 00", "c40f" + PAYLOAD});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "ok type=74696d65636f6465 hash= total=1 order=0 data=960102030400cb4039000000000000\n");
    r = wire({"envelope", "c4 00"});
    EXPECT_EQ(r.out, "err invalid length 0, expected struct Envelope with 5 elements\n");

    // Values are checked for type and width, not for meaning: hour 25 and frame 99 pass, while 256
    // fails because it does not fit a u8. A payload of four elements is accepted with ts23 and fps
    // at zero. A 32-bit 0.1 is widened to a double, which is why it prints as 0.10000000149011612.
    const std::string payloads =
        PAYLOAD + "\n"
        "96 19 3d 3d 63 ce ff ff ff ff cb 40 3d f8 51 eb 85 1e b8\n"
        "96 01 02 03 04 00 ca 3d cc cc cd\n"
        "94 01 02 03 04\n"
        "96 01 02 03 04 00 cb 80 00 00 00 00 00 00 00\n"
        "96 01 02 03 04 00 cb 7f f8 00 00 00 00 00 00\n"
        "94 cd 01 00 02 03 04\n"
        "96 01 02 03 04 00 a2 32 35\n";
    r = wire({"payload", "--stdin"}, payloads);
    // Two of the lines are errors, yet the status is 0: a failed decode is a result, not a failure
    // of the run.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              "ok " + PAYLOAD_LINE + "\n"
              "ok hour=25 minute=61 second=61 frame=99 ts23=4294967295 fps=29.97 fps_bits=403df851eb851eb8\n"
              "ok hour=1 minute=2 second=3 frame=4 ts23=0 fps=0.10000000149011612 fps_bits=3fb99999a0000000\n"
              "ok hour=1 minute=2 second=3 frame=4 ts23=0 fps=0.0 fps_bits=0000000000000000\n"
              "ok hour=1 minute=2 second=3 frame=4 ts23=0 fps=-0.0 fps_bits=8000000000000000\n"
              "ok hour=1 minute=2 second=3 frame=4 ts23=0 fps=NaN fps_bits=7ff8000000000000\n"
              "err invalid value: integer `256`, expected u8\n"
              "err wrong msgpack marker fixstr (0xa2)\n");
}

TEST(WireCommand, StdinLinesBadHexAndEmptyLines) {
    // Not hex, an odd digit count, an empty line, a blank line, CRLF, a
    // last line without a newline: one result line each, in order.
    const auto r = wire({"datagram", "--stdin"}, "zz\n0\n\n  \n02\r\n0 1\n01 9\n01c0\n02");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Blanks may stand between bytes but not inside one, so "0 1" is bad hex although it has two
    // digits.
    EXPECT_EQ(r.out,
              "bad-hex\nbad-hex\nignored empty\nignored empty\nignored tag\nbad-hex\nbad-hex\n"
              "err envelope decode: invalid type: unit value, expected struct Envelope\nignored tag\n");
    // Empty standard input holds no line and so gets no answer, unlike the datagram mode without a
    // HEX word.
    EXPECT_EQ(wire({"datagram", "--stdin"}, "").out, "");

    // Many inputs: every one answered, in order.
    std::string input, expected;
    // The two kinds alternate, so a lost, doubled or swapped answer shows. The 40,000 bytes of
    // input call for 260,000 bytes of output.
    for (int i = 0; i < 20000; ++i) {
        input += (i % 2) ? "02\n" : "\n";
        expected += (i % 2) ? "ignored tag\n" : "ignored empty\n";
    }
    EXPECT_EQ(wire({"datagram", "--stdin"}, input).out, expected);
}

TEST(WireCommand, ArgumentErrors) {
    // The first element names its type because the list takes its element type from it; bare
    // braces give none. Mixing --stdin with HEX words is refused in either order.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"bytes", "00"}, {"datagram", "--stdin", "00"},
                                                 {"payload", "00", "--stdin"}}) {
        const auto r = wire(args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: riduridiz-tool wire datagram|envelope|payload [HEX... | --stdin]"),
                  std::string::npos);
    }
    // No HEX word: one empty input.
    EXPECT_EQ(wire({"datagram"}).out, "ignored empty\n");
    // Bad hex in an argument is reported on standard output like any other result, not as a usage
    // error.
    EXPECT_EQ(wire({"payload", "9g"}).out, "bad-hex\n");
}

}  // namespace
}  // namespace riduridiz
