// Values inside fault texts: floats, strs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "relay/wire/fault_text.h"

namespace riduridiz::wire {
namespace {

// Pins the exact wording that values take inside decoder fault messages. The bare formatters for
// floats and quoted text are checked first on their own, then the helpers that put a type word in
// front of a value, and last the one that joins such a phrase to what was expected. The tests
// share no state and can run in any order. Results are compared as whole strings, so a changed
// space or quote mark fails.
TEST(FaultText, FloatsPrintAsShortestRoundTripPositionalDecimals) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {2.5, "2.5"},
        {1e-7, "0.0000001"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {25.0, "25.0"},
        {29.97, "29.97"},
        {-1.5, "-1.5"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {1e20, "100000000000000000000.0"},
        {18446744073709551615.0, "18446744073709552000.0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    // Comparing text lets NaN and -0.0 be rows: as numbers NaN would not equal itself and -0.0
    // would equal 0.0. 18446744073709551615.0 is stored as 2^64, which 17 digits identify, so the
    // last three places are filled with zeros.
    for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text);

    // Extremes still round-trip, without an exponent.
    for (const double v : {DBL_MAX, -DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min()}) {
        const std::string text = format_float(v);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        // Exact equality is intended: the printed digits must read back as the very same double,
        // not one close to it.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    // The smallest denormal is about 4.94e-324, and the single digit 5 is enough to identify it.
    // That digit stands in decimal place 324, hence 323 zeros after the point.
    EXPECT_EQ(format_float(std::numeric_limits<double>::denorm_min()), "0." + std::string(323, '0') + "5");
}

TEST(FaultText, StrsAreQuotedWithEscapes) {
    EXPECT_EQ(unexpected_str("abc"), "string \"abc\"");
    EXPECT_EQ(quote_text(""), "\"\"");
    // The NUL is added as a char because a plain literal would end there. "e\x1b" and "d\x7f" are
    // separate literals since a hex escape takes every hex digit that follows, so "\x1bd" would be
    // read as one escape.
    EXPECT_EQ(quote_text(std::string("q\"b\\n\nr\rt\tz") + '\0' + "e\x1b" + "d\x7f"),
              "\"q\\\"b\\\\n\\nr\\rt\\tz\\0e\\u{1b}d\\u{7f}\"");
    // Non-ASCII text stays as it is; C1 controls are escaped.
    EXPECT_EQ(quote_text("caf\xc3\xa9 \xe2\x82\xac '"), "\"caf\xc3\xa9 \xe2\x82\xac '\"");
    // The escape shows the code point, not the bytes: c2 85 decodes to (2 << 6) | 5 = 0x85.
    EXPECT_EQ(quote_text("\xc2\x85"), "\"\\u{85}\"");
    EXPECT_EQ(quote_text("\x01"), "\"\\u{1}\"");
}

// A str inside a fault text shows as Rust's `{:?}` of it (serde's
// `string "..."`): what char::escape_debug escapes there is escaped, the rest
// is kept as UTF-8. Tables of Unicode 15.0.0.
TEST(FaultText, StrsEscapeWhatRustsDebugFormatEscapes) {
    const struct {
        const char* kind;
        // UTF-8 input, ended by its first NUL, so a str that contains NUL cannot be a row here and
        // is checked after the loop.
        const char* text;
        // Raw literals serve where the result is pure ASCII. Rows that keep UTF-8 bytes need
        // ordinary literals, because \x is not an escape in a raw one.
        const char* shown;
    } cases[] = {
        {"quote", "a\"b", R"("a\"b")"},
        {"backslash", "a\\b", R"("a\\b")"},
        {"tab, return, line feed", "\t\r\n", R"("\t\r\n")"},
        {"control U+0001", "\x01", R"("\u{1}")"},
        {"control ESC", "\x1b", R"("\u{1b}")"},
        {"control DEL", "\x7f", R"("\u{7f}")"},
        {"control U+0085 (C1)", "\xc2\x85", R"("\u{85}")"},
        {"unassigned U+0378", "\xcd\xb8", R"("\u{378}")"},
        {"unassigned U+07B2", "\xde\xb2", R"("\u{7b2}")"},
        {"unassigned U+E0080", "\xf3\xa0\x82\x80", R"("\u{e0080}")"},
        {"unassigned U+323B0, just after CJK extension H", "\xf0\xb2\x8e\xb0", R"("\u{323b0}")"},
        {"noncharacter U+FFFE", "\xef\xbf\xbe", R"("\u{fffe}")"},
        {"noncharacter U+10FFFF", "\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},
        {"format: soft hyphen", "\xc2\xad", R"("\u{ad}")"},
        {"format: zero width space", "\xe2\x80\x8b", R"("\u{200b}")"},
        {"format: zero width joiner", "\xe2\x80\x8d", R"("\u{200d}")"},
        {"format: byte-order mark", "\xef\xbb\xbf", R"("\u{feff}")"},
        {"format: Arabic letter mark", "\xd8\x9c", R"("\u{61c}")"},
        {"format: language tag", "\xf3\xa0\x80\x81", R"("\u{e0001}")"},
        {"separator: no-break space", "\xc2\xa0", R"("\u{a0}")"},
        {"separator: ideographic space", "\xe3\x80\x80", R"("\u{3000}")"},
        {"separator: line", "\xe2\x80\xa8", R"("\u{2028}")"},
        {"separator: paragraph", "\xe2\x80\xa9", R"("\u{2029}")"},
        {"the space stays", "a b", R"("a b")"},
        {"private use U+E000", "\xee\x80\x80", R"("\u{e000}")"},
        {"private use U+F8FF", "\xef\xa3\xbf", R"("\u{f8ff}")"},
        {"private use U+F0000", "\xf3\xb0\x80\x80", R"("\u{f0000}")"},
        {"private use U+10FFFD", "\xf4\x8f\xbf\xbd", R"("\u{10fffd}")"},
        {"grapheme extender after a letter", "e\xcc\x81", R"("e\u{301}")"},
        {"grapheme extender first", "\xcc\x81" "e", R"("\u{301}e")"},
        {"enclosing mark", "1\xe2\x83\x9d", R"("1\u{20dd}")"},
        {"zero width non-joiner (Other_Grapheme_Extend)", "\xe2\x80\x8c", R"("\u{200c}")"},
        {"spacing mark in Other_Grapheme_Extend", "\xe0\xa6\x95\xe0\xa6\xbe", "\"\xe0\xa6\x95\\u{9be}\""},
        {"halfwidth voiced mark (Lm, Other_Grapheme_Extend)", "\xef\xbd\xb6\xef\xbe\x9e", "\"\xef\xbd\xb6\\u{ff9e}\""},
        {"variation selector 16", "\xe2\x9d\xa4\xef\xb8\x8f", "\"\xe2\x9d\xa4\\u{fe0f}\""},
        {"variation selector 17", "\xe8\xbe\xbb\xf3\xa0\x84\x80", "\"\xe8\xbe\xbb\\u{e0100}\""},
        {"printable: Latin, currency, CJK", "caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad", "\"caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad\""},
        {"printable: emoji and its skin-tone modifier (not an extender)", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb",
         "\"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb\""},
        {"printable: CJK extension B and H", "\xf0\xa0\x80\x80\xf0\xb2\x8e\xaf", "\"\xf0\xa0\x80\x80\xf0\xb2\x8e\xaf\""},
        {"printable: a combining sequence written precomposed", "\xc3\xa9", "\"\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(quote_text(c.text), c.shown);
    }
    // The explicit length 2 keeps the leading NUL, which would otherwise make the string empty.
    EXPECT_EQ(quote_text(std::string("\0z", 2)), R"("\0z")");
    EXPECT_EQ(unexpected_str("\xde\xb2"), R"(string "\u{7b2}")");
}

TEST(FaultText, ValueNames) {
    // The largest 64-bit value shows that no digits are lost through a signed or floating-point
    // conversion.
    EXPECT_EQ(unexpected_unsigned(18446744073709551615ull), "integer `18446744073709551615`");
    EXPECT_EQ(unexpected_signed(-5), "integer `-5`");
    EXPECT_EQ(unexpected_float(2.5), "floating point `2.5`");
    EXPECT_EQ(unexpected_bool(true), "boolean `true`");
    EXPECT_EQ(invalid_type(UNEXPECTED_NIL, "u8"), "invalid type: unit value, expected u8");
}

}  // namespace
}  // namespace riduridiz::wire
