/*
 * Checks the free functions that hold the window's display and input rules: counting what a reader
 * sees as one character, limiting a code's length, choosing status colours, wording the frame rate
 * and limiting the width. Each test passes values straight in and compares the result, so no
 * window or event loop is needed and the tests can run in any order. Inputs sit mainly at the
 * edges of a rule, where a change of limit or of counting shows first.
 */
#include "ui/window_rules.h"

#include <gtest/gtest.h>

namespace riduridiz::ui {
namespace {

TEST(WindowRules, CountsUserPerceivedCharacters) {
    struct Case {
        QString text;
        int graphemes;
    };
    // The expected number is neither QString::size() nor the number of code points: the flag is
    // four UTF-16 units and two code points, yet counts as one.
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("ABC123"), 6},
        {QStringLiteral("e\u0301"), 1},                         // letter + combining accent
        {QStringLiteral("a\u0308\u0323b"), 2},                  // two combining marks on one letter
        {QString::fromUtf8("\U0001F1E9\U0001F1EA"), 1},         // a flag: two regional indicators
        {QString::fromUtf8("\U0001F469\u200D\U0001F4BB"), 1},   // ZWJ sequence
        {QString::fromUtf8("\U0001F600x"), 2},                  // surrogate pair + letter
        {QStringLiteral("\u1100\u1161\u11A8"), 1},              // Hangul jamo syllable
        {QStringLiteral("\r\n"), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(count_graphemes(c.text), c.graphemes) << c.text.toStdString();
}

TEST(WindowRules, AcceptsCodesOfUpToElevenGraphemes) {
    EXPECT_TRUE(is_acceptable_code(QString()));
    EXPECT_TRUE(is_acceptable_code(QStringLiteral("ABCDEFGHIJK")));
    EXPECT_FALSE(is_acceptable_code(QStringLiteral("ABCDEFGHIJKL")));
    // 11 graphemes in 21 code units.
    EXPECT_TRUE(is_acceptable_code(QString(QStringLiteral("e\u0301")).repeated(10) + QStringLiteral("x")));
    // Twelve accented letters are twelve graphemes in 24 code units, one grapheme past the limit.
    EXPECT_FALSE(is_acceptable_code(QString(QStringLiteral("e\u0301")).repeated(12)));
}

TEST(WindowRules, StatusColoursAndTheirPressedShades) {
    struct Case {
        RelayStatus status;
        QColor colour;
        QColor pressed;
    };
    // Any other byte a cell can hold is grey.
    const Case cases[] = {
        {RelayStatus::Idle, QColor("#C80000"), QColor("#640000")},
        {RelayStatus::Connecting, QColor("#FFA500"), QColor(0x80, 0x52, 0x00)},
        {RelayStatus::Connected, QColor("#00C800"), QColor("#006400")},
        {RelayStatus::Failed, QColor("#C800C8"), QColor("#640064")},
        {static_cast<RelayStatus>(4), QColor("#646464"), QColor("#323232")},
        {static_cast<RelayStatus>(7), QColor("#646464"), QColor("#323232")},
        {static_cast<RelayStatus>(255), QColor("#646464"), QColor("#323232")},
    };
    for (const auto& c : cases) {
        const int byte = static_cast<int>(c.status);
        // Comparing name() strings checks only red, green and blue as "#rrggbb"; alpha is left
        // out.
        EXPECT_EQ(status_colour(c.status).name(), c.colour.name()) << byte;
        // Orange's halved value lands between two bytes; allow the rounding.
        const QColor pressed = pressed_colour(status_colour(c.status));
        // For orange, red 255 halves to 127.5 and green 165 to 82.5, so either neighbouring byte
        // passes.
        EXPECT_NEAR(pressed.red(), c.pressed.red(), 1) << byte;
        EXPECT_NEAR(pressed.green(), c.pressed.green(), 1) << byte;
        EXPECT_NEAR(pressed.blue(), c.pressed.blue(), 1) << byte;
    }
    // 200 halves to exactly 100, so this one is compared without tolerance.
    EXPECT_EQ(pressed_colour(QColor("#00C800")).name(), QStringLiteral("#006400"));
}

TEST(WindowRules, FrameRateTextAndWidthRange) {
    EXPECT_EQ(fps_text(0), QStringLiteral("-- fps"));
    EXPECT_EQ(fps_text(25), QStringLiteral("25 fps"));
    EXPECT_EQ(fps_text(30), QStringLiteral("30 fps"));
    EXPECT_EQ(fps_text(255), QStringLiteral("255 fps"));
    // Both ends of the range, 400 and 600, are themselves allowed; 601 is the first width cut
    // back.
    EXPECT_EQ(clamp_window_width(0), 400);
    EXPECT_EQ(clamp_window_width(-5), 400);
    EXPECT_EQ(clamp_window_width(400), 400);
    EXPECT_EQ(clamp_window_width(512), 512);
    EXPECT_EQ(clamp_window_width(600), 600);
    EXPECT_EQ(clamp_window_width(601), 600);
}

}  // namespace
}  // namespace riduridiz::ui
