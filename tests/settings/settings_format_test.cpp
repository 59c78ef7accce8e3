// The file's accepted and written forms, byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace riduridiz::settings {
namespace {

// Stops at a recorded failure rather than an abort: when serialising fails, the EXPECT marks the
// test as failed and the empty string lets the caller's own comparison go on.
std::string written(const Settings& s) {
    const auto result = serialize_settings(s);
    EXPECT_TRUE(result);
    return result ? *result : std::string{};
}

// A nullopt device stands for a null or absent device_name, so the expected values in the tables
// can tell "no device" from an empty name.
Settings make(std::optional<std::string> device, std::uint64_t mask, std::string code, float gain) {
    Settings s;
    s.device_name = std::move(device);
    s.channel_mask = mask;
    s.zentrel_code = std::move(code);
    s.gain = gain;
    return s;
}

// One input text and its whole outcome. An empty expected means that parse_settings must return
// nothing, not a partly filled Settings.
struct LoadCase {
    const char* name;
    std::string text;
    std::optional<Settings> expected;  // nothing: the whole file is rejected
};

// Runs each text through parse_settings and compares all four members. Members absent from the
// text must come back with their default values, which is why the expected values spell out mask
// 0, an empty code and gain 1.0 where the text is silent.
TEST(SettingsReader, AcceptsAndRejectsWholeFiles) {
    const Settings defaults;
    const std::vector<LoadCase> cases = {
        {"all four members", R"({"device_name":"Out [Speaker]","channel_mask":5,"zentrel_code":"ab12","gain":0.25})",
         make("Out [Speaker]", 5, "ab12", 0.25f)},
        {"gain only", R"({"gain": 0.5})", make(std::nullopt, 0, "", 0.5f)},
        {"empty object", "{}", defaults},
        {"null device", R"({"device_name": null, "channel_mask": 3})", make(std::nullopt, 3, "", 1.0f)},
        {"unknown members of any kind are skipped",
         "{\"x\": [1, {\"gain\": 2}, [\"a\"]], \"channel_mask\": 2, \"y\": {\"device_name\": 1, \"z\": {}},"
         " \"x\": null, \"Gain\": true, \"zentrel_code\": \"k\"}",
         make(std::nullopt, 2, "k", 1.0f)},
        {"whitespace between every token", " \t\r\n{ \"gain\"\n:\t2 ,\r\n\"channel_mask\" : 1 } \n\r\t ",
         make(std::nullopt, 1, "", 2.0f)},
        {"integer gain reads as a float", R"({"gain": 1})", defaults},
        {"gain narrowed to single precision", R"({"gain": 0.1})", make(std::nullopt, 0, "", 0.1f)},
        {"largest mask", R"({"channel_mask": 18446744073709551615})",
         make(std::nullopt, std::numeric_limits<std::uint64_t>::max(), "", 1.0f)},
        {"null gain (written for a non-finite gain) loads as 1.0", R"({"gain": null, "channel_mask": 4})",
         make(std::nullopt, 4, "", 1.0f)},
        {"escapes in strings", R"({"zentrel_code": "a\"b\\c\/d\u00e9\ud83d\ude00"})",
         make(std::nullopt, 0, "a\"b\\c/d\xc3\xa9\xf0\x9f\x98\x80", 1.0f)},

        {"duplicate gain", R"({"gain": 0.5, "gain": 0.5})", std::nullopt},
        {"duplicate device_name after null", R"({"device_name": null, "device_name": "x"})", std::nullopt},
        {"channel_mask -1", R"({"channel_mask": -1})", std::nullopt},
        {"channel_mask 1.5", R"({"channel_mask": 1.5})", std::nullopt},
        {"channel_mask exponent", R"({"channel_mask": 1e2})", std::nullopt},
        {"channel_mask beyond 64 bits", R"({"channel_mask": 18446744073709551616})", std::nullopt},
        {"channel_mask as string", R"({"channel_mask": "1"})", std::nullopt},
        {"zentrel_code null", R"({"zentrel_code": null})", std::nullopt},
        {"zentrel_code number", R"({"zentrel_code": 12})", std::nullopt},
        {"device_name number", R"({"device_name": 1})", std::nullopt},
        {"device_name object", R"({"device_name": {}})", std::nullopt},
        {"gain string", R"({"gain": "1.0"})", std::nullopt},
        {"gain boolean", R"({"gain": true})", std::nullopt},
        {"gain array", R"({"gain": [1]})", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{\"gain\": 0.5}", std::nullopt},
        {"trailing text", R"({"gain": 0.5} x)", std::nullopt},
        {"second object", R"({} {})", std::nullopt},
        {"trailing comma", R"({"gain": 0.5,})", std::nullopt},
        {"comment", "{\"gain\": 0.5 /* c */}", std::nullopt},
        {"top level array", "[]", std::nullopt},
        {"top level number", "5", std::nullopt},
        {"top level null", "null", std::nullopt},
        {"empty text", "", std::nullopt},
        {"truncated", R"({"gain": 0.5)", std::nullopt},
        {"invalid UTF-8 in a string", "{\"zentrel_code\": \"\xC3\x28\"}", std::nullopt},
        {"invalid UTF-8 in an unknown member", "{\"n\xFF\": 1}", std::nullopt},
        {"raw control character in a string", "{\"zentrel_code\": \"a\x01\"}", std::nullopt},
        {"lone surrogate escape", R"({"zentrel_code": "\ud800"})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the case name to failure messages, since each row fails on the same source lines.
        SCOPED_TRACE(c.name);
        const auto parsed = parse_settings(c.text);
        // This check has to be fatal: the comparisons below dereference expected, which is empty
        // for a rejected text. A mismatch here ends the whole test, so the later rows are not run.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->device_name, c.expected->device_name);
            EXPECT_EQ(parsed->channel_mask, c.expected->channel_mask);
            EXPECT_EQ(parsed->zentrel_code, c.expected->zentrel_code);
            // Comparing bits instead of values tells -0.0 from 0.0, which == treats as equal, and
            // would also give a NaN a definite result.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed->gain), std::bit_cast<std::uint32_t>(c.expected->gain));
        }
    }
}

// Makes the same comparison as the loop above, but as a function. A fatal assertion only returns
// from the function it is in, so the caller's loop still goes on to its next case. It must return
// void, because ASSERT_EQ does not compile in a function that returns a value.
void expect_loads(const LoadCase& c) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_settings(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (!parsed) return;
    EXPECT_EQ(parsed->device_name, c.expected->device_name);
    EXPECT_EQ(parsed->channel_mask, c.expected->channel_mask);
    EXPECT_EQ(parsed->zentrel_code, c.expected->zentrel_code);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed->gain), std::bit_cast<std::uint32_t>(c.expected->gain));
}

// A negative zero is a number like any other: the gain keeps its sign, and
// writes back as -0.0.
TEST(SettingsReader, NegativeZeroGainKeepsItsSign) {
    // The integer form matters because an integer type has no negative zero: reading "-0" through
    // one would lose the sign. The value -1e-400 is too small for a double and underflows to zero,
    // yet it must keep its minus. The last row shows the limit of this leniency: for channel_mask
    // the minus sign alone is enough to reject the file.
    const std::vector<LoadCase> cases = {
        {"integer -0", R"({"gain": -0})", make(std::nullopt, 0, "", -0.0f)},
        {"fraction -0.0", R"({"gain": -0.0})", make(std::nullopt, 0, "", -0.0f)},
        {"exponent -0e7", R"({"gain": -0e7})", make(std::nullopt, 0, "", -0.0f)},
        {"below the double range", R"({"gain": -1e-400})", make(std::nullopt, 0, "", -0.0f)},
        {"positive zero", R"({"gain": 0})", make(std::nullopt, 0, "", 0.0f)},
        {"-0 is still negative for channel_mask", R"({"channel_mask": -0})", std::nullopt},
    };
    for (const auto& c : cases) expect_loads(c);
    // The closing brace belongs to the compared ending, so this also checks that gain is the last
    // member and that no newline follows the object.
    EXPECT_TRUE(written(*parse_settings(R"({"gain": -0})")).ends_with("\"gain\": -0.0\n}"));
}

// A gain beyond the float range is narrowed as an IEEE 754 conversion does it
// (to nearest, ties to even) and as Rust's `as f32` does: to
// an infinity of its sign from the midpoint between the largest float and
// 2^128 on, to the largest float below that; computed without a cast beyond
// the float range. A non-finite gain writes back as null, which loads as 1.0.
TEST(SettingsReader, GainBeyondTheFloatRangeNarrowsAsIeee754) {
    // Expected results are given as float bit patterns. The largest float is 2^128 - 2^104, and
    // the next step would be 2^128, so the midpoint is 2^128 - 2^103. At that value the tie goes
    // to infinity, while the double just below it still gives 0x7f7fffff. At the small end the
    // lowest subnormal is about 1.4e-45 and half of it about 7.006e-46, so 1e-45 rounds up to it
    // and 7e-46 falls to zero.
    const struct {
        const char* text;
        std::uint32_t bits;
    } cases[] = {
        {"1e300", 0x7f800000},
        {"-1e300", 0xff800000},
        {"1.7976931348623157e308", 0x7f800000},  // the largest double
        {"1e39", 0x7f800000},
        {"3.4028235677973366e38", 0x7f800000},  // the midpoint, 0x1.ffffffp127: a tie, to the even 2^128
        {"-340282356779733661637539395458142568448", 0xff800000},  // the same as an integer
        {"3.4028235677973362e38", 0x7f7fffff},  // the double below the midpoint: the largest float
        {"3.4028235e38", 0x7f7fffff},           // above the largest float, below the midpoint
        {"-3.4028235e38", 0xff7fffff},
        {"3.4028234663852886e38", 0x7f7fffff},  // the largest float itself
        {"0.1", 0x3dcccccd},
        {"1e-45", 0x00000001},  // rounds up to the smallest subnormal
        {"7e-46", 0x00000000},  // below half of it
        {"-1e-46", 0x80000000},
        {"1", 0x3f800000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the number into the file text unchanged, so the reader sees the exact digits of the
        // table and not a reformatted value.
        const auto parsed = parse_settings(std::string(R"({"gain": )") + c.text + "}");
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed->gain), c.bits);
        // Repeats the conversion without the reader: strtod gives the double and narrow_to_float
        // alone must reach the same bits. If only the check above fails, the fault lies in how the
        // reader gets its double.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(narrow_to_float(std::strtod(c.text, nullptr))), c.bits);
    }
    // Follows one value through a full cycle: 1e300 loads as infinity, infinity is written as
    // null, and null loads as 1.0. The gain therefore changes on the second load, not on the
    // first.
    const auto infinite = parse_settings(R"({"gain": 1e300})");
    ASSERT_TRUE(infinite.has_value());
    const std::string text = written(*infinite);
    EXPECT_TRUE(text.ends_with("\"gain\": null\n}")) << text;
    const auto again = parse_settings(text);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->gain, 1.0f);
}

// The value of an unknown member is skipped unread: it only has to be
// well-formed JSON, even where its content could not be represented.
TEST(SettingsReader, UnknownMembersValuesAreSkippedUnchecked) {
    // Appended behind most of the unknown members below. If skipping stopped too early or too
    // late, these two values would be lost or the text rejected, so they prove that reading
    // resumes at the right place.
    const std::string known = R"("zentrel_code": "k", "gain": 0.5)";
    const Settings loaded = make(std::nullopt, 0, "k", 0.5f);
    // The first group must load in spite of values that no double or UTF-8 string could hold. The
    // 10000 nested arrays guard against a reader that recurses once per level and could run out of
    // stack. In the second group the same kinds of content stand in known members or in a key,
    // where they are decoded and so rejected. The last rows break JSON grammar itself, which is
    // refused even inside a skipped value.
    const std::vector<LoadCase> cases = {
        {"lone leading surrogate", R"({"x": "\ud800", )" + known + "}", loaded},
        {"lone trailing surrogate, nested", R"({"x": [{"y": "a\udc00b"}], )" + known + "}", loaded},
        {"leading surrogate before another escape", R"({"x": "\ud800\u0041", )" + known + "}", loaded},
        {"number beyond the double range", R"({"x": 1e400, )" + known + "}", loaded},
        {"negative number beyond the double range", R"({"x": [-1e400, {"z": 12e99999}], )" + known + "}", loaded},
        {"integer of 400 digits", R"({"x": 1)" + std::string(400, '0') + ", " + known + "}", loaded},
        {"arrays nested 10000 deep", "{\"x\": " + std::string(10000, '[') + std::string(10000, ']') + ", " + known + "}",
         loaded},

        // Known members are still read in full.
        {"gain beyond the double range", R"({"gain": 1e400})", std::nullopt},
        {"lone surrogate in zentrel_code", R"({"zentrel_code": "\udfff"})", std::nullopt},
        {"lone surrogate in a key", R"({"\ud800": 1})", std::nullopt},
        // And an unknown member's value must still be JSON.
        {"bad hex escape", R"({"x": "\u12g4"})", std::nullopt},
        {"unknown escape", R"({"x": "\q"})", std::nullopt},
        {"raw control character", "{\"x\": \"\x1f\"}", std::nullopt},
        {"leading zero", R"({"x": 01})", std::nullopt},
        {"fraction without digits", R"({"x": 1.})", std::nullopt},
        {"unclosed array", R"({"x": [1, 2})", std::nullopt},
        {"member without a value", R"({"x": {"y"}})", std::nullopt},
    };
    for (const auto& c : cases) expect_loads(c);
}

// Pins the layout: fixed member order, two spaces of indentation, one space after each colon and
// no newline after the closing brace. The mask is written with all its digits, and a slash is left
// unescaped although the reader also accepts it escaped.
TEST(SettingsWriter, WritesTheFixedFormByteForByte) {
    EXPECT_EQ(written(Settings{}),
              "{\n  \"device_name\": null,\n  \"channel_mask\": 0,\n  \"zentrel_code\": \"\",\n  \"gain\": 1.0\n}");
    EXPECT_EQ(written(make("Stereo48 [Speaker]", 18446744073709551615ull, "a/b", 0.5f)),
              "{\n  \"device_name\": \"Stereo48 [Speaker]\",\n  \"channel_mask\": 18446744073709551615,\n"
              "  \"zentrel_code\": \"a/b\",\n  \"gain\": 0.5\n}");
    // An integer gain in the file reads as 1.0 and is written back as 1.0.
    EXPECT_EQ(written(*parse_settings(R"({"gain": 1})")), written(Settings{}));
}

TEST(SettingsWriter, EscapesStrings) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_string(text), expected);
}

// Expects the fewest digits that still identify the float, so 0.1f gives "0.1" and not the longer
// decimal value it really holds. A whole number gets ".0" unless it already has an exponent: 100
// becomes "100.0", but 1e20 stays "1e20". Exponents carry no plus sign and no padding zeros.
// Infinities and NaN give "null", since JSON has no numbers for them.
TEST(SettingsWriter, WritesTheShortestGainWithAFractionOrExponent) {
    const std::pair<float, const char*> cases[] = {
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {1e-7f, "1e-7"},
        {0.1f, "0.1"},
        {100.0f, "100.0"},
        {16777216.0f, "16777216.0"},
        {1e20f, "1e20"},
        {-2.5f, "-2.5"},
        {-0.0f, "-0.0"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& [gain, expected] : cases) EXPECT_EQ(format_gain(gain), expected) << gain;
}

// Draws 200000 random bit patterns instead of random values, so that subnormals, huge values and
// both signs all come up. The fixed seed makes a failure repeatable.
TEST(SettingsWriter, EveryFiniteGainReadsBackToTheSameBits) {
    std::mt19937 random(12345);
    for (int i = 0; i < 200000; ++i) {
        const auto bits = static_cast<std::uint32_t>(random());
        const float gain = std::bit_cast<float>(bits);
        // Infinities and NaNs are written as null and load as 1.0, so they cannot keep their bits;
        // the next test covers infinity.
        if (!std::isfinite(gain)) continue;
        const auto text = written(make(std::nullopt, 0, "", gain));
        const auto back = parse_settings(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Equal bits mean that the shortest text loses nothing, even though the reader goes
        // through a double before narrowing to float.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back->gain), bits) << text;
        const auto number = format_gain(gain);
        // A fraction or an exponent must be present in each number, so that a gain such as 3 is
        // not written like an integer.
        ASSERT_NE(number.find_first_of(".e"), std::string::npos) << number;
    }
}

// Compares the whole Settings, to show that a gain which cannot be written costs only the gain:
// device, mask and code come back unchanged.
TEST(SettingsWriter, NonFiniteGainIsWrittenAsNullAndLoadsAsDefaultGain) {
    const auto text = written(make("dev", 3, "c", std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(text.ends_with("\"gain\": null\n}"));
    const auto back = parse_settings(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, make("dev", 3, "c", 1.0f));
}

// Bad text makes serialising fail as a whole instead of being replaced or dropped. The message
// names the member and the zero-based offset of the first bad sequence: in "bad\xff" the letters
// fill bytes 0 to 2, so the offset is 3. The second text is U+D800 encoded in three bytes, which
// UTF-8 forbids, and its offset is that of the first of the three.
TEST(SettingsWriter, RefusesTextThatIsNotUtf8) {
    const auto device = serialize_settings(make(std::string("bad\xff"), 0, "", 1.0f));
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().message, "device_name is not valid UTF-8 (byte 3)");
    const auto code = serialize_settings(make(std::nullopt, 0, "\xed\xa0\x80", 1.0f));  // a surrogate
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error().message, "zentrel_code is not valid UTF-8 (byte 0)");
}

}  // namespace
}  // namespace riduridiz::settings
