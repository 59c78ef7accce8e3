#include "ui/embedded_font.h"

#include <QFile>
#include <QFontDatabase>

#include <gtest/gtest.h>

namespace riduridiz::ui {
namespace {

QByteArray seven_segment_ttf() {
    QFile file(QStringLiteral(":/Riduridiz/Window/fonts/seven-segment.ttf"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(EmbeddedFont, RegistersTheSevenSegmentFamily) {
    QString error;
    const int id = register_font(seven_segment_ttf(), QStringLiteral("7-Segment"), &error);
    ASSERT_GE(id, 0) << error.toStdString();
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("7-Segment")});
    EXPECT_TRUE(QFontDatabase::removeApplicationFont(id));
}

TEST(EmbeddedFont, RefusesDataThatIsNoFontOrAnotherFamily) {
    QString error;
    EXPECT_EQ(register_font(QByteArray("not a font at all"), QStringLiteral("7-Segment"), &error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(register_font(QByteArray(), QStringLiteral("7-Segment"), &error), -1);
    // A truncated file.
    EXPECT_EQ(register_font(seven_segment_ttf().left(200), QStringLiteral("7-Segment"), &error), -1);
    error.clear();
    EXPECT_EQ(register_font(seven_segment_ttf(), QStringLiteral("Some Other Family"), &error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("7-Segment"))) << error.toStdString();
    EXPECT_FALSE(QFontDatabase::families().contains(QStringLiteral("Some Other Family")));
}

}  // namespace
}  // namespace riduridiz::ui
