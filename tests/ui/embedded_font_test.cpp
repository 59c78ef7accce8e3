/*
 * Registers a font from the program's Qt resources under an expected family name and checks both
 * outcomes: an id that leads to that family, or a non-empty error. The refused inputs are built
 * from the same font data or from plain bytes. Qt's font database is shared by the whole process,
 * so a test that registers a font also removes it.
 */
#include "ui/embedded_font.h"

#include <QFile>
#include <QFontDatabase>

#include <gtest/gtest.h>

namespace riduridiz::ui {
namespace {

QByteArray seven_segment_ttf() {
    QFile file(QStringLiteral(":/Riduridiz/Window/fonts/seven-segment.ttf"));
    // A fatal assertion cannot be used in a function that returns a value, so a failed open is
    // recorded and the function goes on.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(EmbeddedFont, RegistersTheSevenSegmentFamily) {
    const auto id = register_font(seven_segment_ttf(), QStringLiteral("7-Segment"));
    ASSERT_TRUE(id) << id.error().toStdString();
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(*id), QStringList{QStringLiteral("7-Segment")});
    EXPECT_TRUE(QFontDatabase::removeApplicationFont(*id));
}

TEST(EmbeddedFont, RefusesDataThatIsNoFontOrAnotherFamily) {
    struct Case {
        const char* what;
        QByteArray data;
        QString family;
        QString error_names;  // a text the error must hold, if any
    } cases[] = {
        {"not a font", QByteArray("not a font at all"), QStringLiteral("7-Segment"), {}},
        {"empty", QByteArray(), QStringLiteral("7-Segment"), {}},
        {"truncated", seven_segment_ttf().left(200), QStringLiteral("7-Segment"), {}},
        {"another family", seven_segment_ttf(), QStringLiteral("Some Other Family"), QStringLiteral("7-Segment")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = register_font(c.data, c.family);
        ASSERT_FALSE(id);
        EXPECT_FALSE(id.error().isEmpty());
        // An empty error_names is contained in every string, so this check bites just for the
        // other family, where the error must name the family the font really has.
        EXPECT_TRUE(id.error().contains(c.error_names)) << id.error().toStdString();
    }
    EXPECT_FALSE(QFontDatabase::families().contains(QStringLiteral("Some Other Family")));
}

}  // namespace
}  // namespace riduridiz::ui
