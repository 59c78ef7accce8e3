/*
 * Checks render_line_icon, which turns SVG bytes, a colour and a size into an image or an error
 * text. The bundled check mark is compared with Qt's own SVG output and sampled at a few pixels,
 * while small SVGs built in the tests cover the spellings of path data and the input that must be
 * turned down. A result is tested before its image is read, since dereferencing one that holds an
 * error is undefined.
 */
#include "ui/line_icon.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

namespace riduridiz::ui {
namespace {

// A failed open is recorded but does not stop the test, as ASSERT cannot be used in a function
// that returns a value; the caller then goes on with empty bytes, which the renderer is expected
// to refuse.
QByteArray check_mark_svg() {
    QFile file(QStringLiteral(":/Riduridiz/Window/icons/check-mark.svg"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// What an SVG image plugin makes of the same file, currentColor replaced.
QImage through_svg_plugin(QByteArray svg, const QString& colour, QSize size) {
    svg.replace("currentColor", colour.toLatin1());
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(size);
    return reader.read();
}

// Our painter draws the check mark pixel for pixel as Qt's SVG renderer does
// (where this machine has the svg image plugin to compare with).
TEST(LineIcon, CheckMarkMatchesTheSvgRenderer) {
    if (!QImageReader::supportedImageFormats().contains("svg")) GTEST_SKIP() << "no svg image plugin here";
    for (const auto& [colour, size] : {std::pair{QStringLiteral("#FFFFFF"), QSize(14, 14)},
                                       std::pair{QStringLiteral("#FFFFFF"), QSize(28, 28)},
                                       std::pair{QStringLiteral("#32C832"), QSize(24, 24)},
                                       std::pair{QStringLiteral("#C80000"), QSize(17, 11)}}) {
        SCOPED_TRACE(colour.toStdString() + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const auto drawn = render_line_icon(check_mark_svg(), QColor::fromString(colour), size);
        ASSERT_TRUE(drawn) << drawn.error().toStdString();
        const QImage& ours = *drawn;
        const QImage theirs = through_svg_plugin(check_mark_svg(), colour, size);
        ASSERT_EQ(ours.size(), theirs.size());
        // The two painters may hand back different pixel formats, so both are brought to ARGB32
        // before the exact comparison.
        EXPECT_EQ(ours.convertToFormat(QImage::Format_ARGB32), theirs.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(LineIcon, DrawsInTheGivenColourAtTheSvgSizeByDefault) {
    const auto drawn = render_line_icon(check_mark_svg(), QColor(0x32, 0xC8, 0x32), QSize());
    ASSERT_TRUE(drawn) << drawn.error().toStdString();
    const QImage& image = *drawn;
    ASSERT_EQ(image.size(), QSize(24, 24));
    // On the stroke, away from its edges: the colour, opaque. Off it: clear.
    EXPECT_EQ(image.pixelColor(9, 16), QColor(0x32, 0xC8, 0x32));
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 0);
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

TEST(LineIcon, PathDataForms) {
    // The same triangle written four ways draws the same pixels.
    const auto draw = [](const char* d) {
        const QByteArray svg = QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\" "
                                          "fill=\"none\" stroke=\"currentColor\"><path d=\"") + d + "\"/></svg>";
        const auto drawn = render_line_icon(svg, Qt::white, QSize(20, 20));
        EXPECT_TRUE(drawn) << d << ": " << drawn.error_or(QString()).toStdString();
        return drawn.value_or(QImage());
    };
    const QImage reference = draw("M1 1 L9 1 L9 9 Z");
    EXPECT_EQ(draw("M1,1 9,1 9,9z"), reference);
    // Relative pairs after m are line steps: x 1 + 8 gives (9,1), then y 1 + 8 gives (9,9).
    EXPECT_EQ(draw("m1 1 8 0 0 8 Z"), reference);
    EXPECT_EQ(draw("M1 1H9V9z"), reference);
    // The minus signs separate the numbers, and the last step returns from (9,9) to (1,1), so the
    // outline closes without a Z.
    EXPECT_EQ(draw("M1 1h8v8l-8-8"), reference);
}

TEST(LineIcon, RefusesWhatItCannotDraw) {
    const auto refused = [](const QByteArray& svg) {
        const auto drawn = render_line_icon(svg, Qt::white, QSize(14, 14));
        // A refusal with an empty message does not count: the error has to say something.
        return !drawn && !drawn.error().isEmpty();
    };
    const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" stroke=\"currentColor\">";
    EXPECT_TRUE(refused(head + "<path d=\"M4 4 C 8 8 12 12 16 16\"/></svg>"));  // a curve
    EXPECT_TRUE(refused(head + "<circle cx=\"4\" cy=\"4\" r=\"2\"/></svg>"));
    EXPECT_TRUE(refused(head + "<path d=\"L4 4\"/></svg>"));  // no start point
    EXPECT_TRUE(refused(head + "<path d=\"M4\"/></svg>"));
    EXPECT_TRUE(refused(head + "<path d=\"4 4\"/></svg>"));
    // The path data alone is valid, the pair 9 9 being an implied line, so the cap name has to
    // cause the refusal.
    EXPECT_TRUE(refused(head + "<path d=\"M4 4 9 9\" stroke-linecap=\"wavy\"/></svg>"));
    EXPECT_TRUE(refused(head + "<path d=\"M4 4 9 9\""));  // cut off
    EXPECT_TRUE(refused("<html/>"));
    EXPECT_TRUE(refused(""));
}

}  // namespace
}  // namespace riduridiz::ui
