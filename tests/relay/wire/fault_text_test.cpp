// Values inside fault texts: floats, strs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "relay/wire/fault_text.h"

namespace riduridiz::wire {
namespace {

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
    for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text);

    // Extremes still round-trip, without an exponent.
    for (const double v : {DBL_MAX, -DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min()}) {
        const std::string text = format_float(v);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    EXPECT_EQ(format_float(std::numeric_limits<double>::denorm_min()), "0." + std::string(323, '0') + "5");
}

TEST(FaultText, StrsAreQuotedWithEscapes) {
    EXPECT_EQ(unexpected_str("abc"), "string \"abc\"");
    EXPECT_EQ(quote_text(""), "\"\"");
    EXPECT_EQ(quote_text(std::string("q\"b\\n\nr\rt\tz") + '\0' + "e\x1b" + "d\x7f"),
              "\"q\\\"b\\\\n\\nr\\rt\\tz\\0e\\u{1b}d\\u{7f}\"");
    // Non-ASCII text stays as it is; C1 controls are escaped.
    EXPECT_EQ(quote_text("caf\xc3\xa9 \xe2\x82\xac '"), "\"caf\xc3\xa9 \xe2\x82\xac '\"");
    EXPECT_EQ(quote_text("\xc2\x85"), "\"\\u{85}\"");
    EXPECT_EQ(quote_text("\x01"), "\"\\u{1}\"");
}

TEST(FaultText, ValueNames) {
    EXPECT_EQ(unexpected_unsigned(18446744073709551615ull), "integer `18446744073709551615`");
    EXPECT_EQ(unexpected_signed(-5), "integer `-5`");
    EXPECT_EQ(unexpected_float(2.5), "floating point `2.5`");
    EXPECT_EQ(unexpected_bool(true), "boolean `true`");
    EXPECT_EQ(invalid_type(UNEXPECTED_NIL, "u8"), "invalid type: unit value, expected u8");
}

}  // namespace
}  // namespace riduridiz::wire
