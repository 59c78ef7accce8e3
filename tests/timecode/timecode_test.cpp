/*
 * Checks timecode arithmetic and its two encodings against fixed values, with no clock or thread
 * involved. Advancing is table-driven, while the packed word and the text form are each checked in
 * both directions.
 */
#include <gtest/gtest.h>

#include "timecode/timecode.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

struct AdvanceCase {
    Timecode before;
    std::uint8_t rate;
    Timecode after;
};

TEST(TimecodeAdvance, CarriesThroughEveryField) {
    const AdvanceCase cases[] = {
        {{1, 2, 3, 4}, 25, {1, 2, 3, 5}},
        {{1, 2, 3, 24}, 25, {1, 2, 4, 0}},
        {{0, 0, 59, 29}, 30, {0, 1, 0, 0}},
        {{0, 59, 59, 29}, 30, {1, 0, 0, 0}},
        {{23, 59, 59, 29}, 30, {0, 0, 0, 0}},
        {{23, 59, 59, 23}, 24, {0, 0, 0, 0}},
        // A frame at or above the rate rolls to 0 with a carry.
        {{0, 0, 0, 40}, 30, {0, 0, 1, 0}},
        {{0, 0, 0, 255}, 255, {0, 0, 1, 0}},
        // Out-of-range fields still carry instead of wrapping a byte.
        {{30, 59, 59, 0}, 1, {7, 0, 0, 0}},
        {{0, 0, 0, 0}, 1, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        // Advancing works in place, so a copy keeps the starting value for the failure message.
        Timecode tc = c.before;
        tc.advance(c.rate);
        // The cast prints the rate as a number; a std::uint8_t would stream as a character.
        EXPECT_EQ(tc, c.after) << format_timecode(c.before) << " at " << int(c.rate);
    }
}

TEST(TimecodeWord, PacksLowBytesOfFourLanes) {
    const Timecode tc{10, 20, 30, 12};
    // Each field takes 16 bits, hours highest: 10, 20, 30, 12 become 0A, 14, 1E, 0C.
    EXPECT_EQ(tc.to_word(), 0x000A'0014'001E'000CULL);
    EXPECT_EQ(Timecode::from_word(tc.to_word()), tc);
    // Readers ignore the high byte of every lane.
    EXPECT_EQ(Timecode::from_word(0xFF0A'FF14'FF1E'FF0CULL), tc);
    // The extra parentheses keep the macro from splitting its arguments at the braces' commas.
    EXPECT_EQ(Timecode::from_word(0), (Timecode{0, 0, 0, 0}));
}

TEST(TimecodeText, FormatsAndParses) {
    EXPECT_EQ(format_timecode({1, 2, 3, 4}), "01:02:03:04");
    // Formatting pads to two digits but neither clamps nor truncates, so its output may be
    // unparsable: hour 24 is already refused below.
    EXPECT_EQ(format_timecode({255, 0, 0, 100}), "255:00:00:100");
    EXPECT_EQ(parse_timecode("01:00:00:00"), (Timecode{1, 0, 0, 0}));
    EXPECT_EQ(parse_timecode("1:2:3:4"), (Timecode{1, 2, 3, 4}));
    for (const char* bad : {"", "01:00:00", "24:00:00:00", "00:60:00:00", "00:00:60:00", "aa:00:00:00",
                            "01:00:00:00:00", "001:00:00:00", "01::00:00", "01:00:00:", " 01:00:00:00"})
        EXPECT_FALSE(parse_timecode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace riduridiz
