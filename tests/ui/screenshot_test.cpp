// riduridiz-tool screenshot, run as its own process: the PNG it writes shows
// the window's colours where the layout puts them.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the screenshot subcommand to its end and returns both output streams, standard output
// first. A tool that does not start or runs past 30 seconds fails the test at the wait.
QString run_tool(const QStringList& args, int* exit_code) {
    QProcess tool;
    tool.start(QStringLiteral(RIDURIDIZ_TOOL_PATH), QStringList{QStringLiteral("screenshot")} + args);
    EXPECT_TRUE(tool.waitForFinished(30000));
    *exit_code = tool.exitCode();
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
}

// QColor::name gives lower-case #rrggbb without alpha, so the expected colours must be written in
// that form.
QString pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y).name(); }

TEST(Screenshot, DefaultWindow) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("default.png"));
    int code = -1;
    const QString output = run_tool({out}, &code);
    ASSERT_EQ(code, 0) << output.toStdString();
    const QImage image(out);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 280);
    // No width is asked for here, so only a range is checked, and samples near the right edge are
    // counted back from the actual width.
    EXPECT_GE(image.width(), 400);
    EXPECT_LE(image.width(), 600);
    const int w = image.width();
    EXPECT_EQ(pixel(image, 3, 3), QStringLiteral("#1c1c1c"));              // background
    EXPECT_EQ(pixel(image, w - 110, 12), QStringLiteral("#646464"));       // Connect border
    // Four pixels in from the border sample's column, which lands in the button's fill.
    EXPECT_EQ(pixel(image, w - 106, 14), QStringLiteral("#c80000"));       // idle: red
    EXPECT_EQ(pixel(image, 13, 62), QStringLiteral("#141414"));            // device field
}

TEST(Screenshot, ConnectedWithFourChannels) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("connected.png"));
    int code = -1;
    const QString output = run_tool({out, "--width", "500", "--code", "ABC123", "--status", "2", "--fps", "25",
                                     "--timecode", "01:23:45:12", "--devices", "Speakers,USB Headset", "--current",
                                     "1", "--channels", "1010", "--muted", "--gain", "0.5"},
                                    &code);
    ASSERT_EQ(code, 0) << output.toStdString();
    const QImage image(out);
    ASSERT_EQ(image.width(), 500);
    EXPECT_EQ(pixel(image, 500 - 106, 14), QStringLiteral("#00c800"));    // connected: green
    // Channel strip: 4 toggles of (480 - 12) / 4 = 117 px from x = 10 at y 130..154.
    const int strip_y = 50 + 10 + 30 + 10 + 20 + 10 + 12;
    EXPECT_EQ(pixel(image, 10, strip_y), QStringLiteral("#646464"));      // border
    EXPECT_EQ(pixel(image, 14, strip_y), QStringLiteral("#32c832"));      // 1 on
    // Toggles repeat every 117 + 4 = 121 px, so they start at x = 10, 131, 252 and 373; the extra
    // 4 px steps past the border into the fill.
    EXPECT_EQ(pixel(image, 10 + 121 + 4, strip_y), QStringLiteral("#323232"));   // 2 off
    EXPECT_EQ(pixel(image, 10 + 242 + 4, strip_y), QStringLiteral("#32c832"));   // 3 on
    EXPECT_EQ(pixel(image, 10 + 363 + 4, strip_y), QStringLiteral("#323232"));   // 4 off
    // Muted look below the strip.
    const int mute_y = 50 + 10 + 30 + 10 + 20 + 10 + 24 + 10;
    // mute_y comes to 164, the strip's end at 154 plus a gap of 10, so the samples lie at y 168
    // and 170.
    EXPECT_EQ(pixel(image, 11, mute_y + 4), QStringLiteral("#f5be41"));   // border
    EXPECT_EQ(pixel(image, 14, mute_y + 6), QStringLiteral("#3d2f10"));   // background
}

TEST(Screenshot, BadArgumentsLeaveNoFile) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("bad.png"));
    // In turn: a status that is no number, a channel digit other than 0 or 1, a gain above 1, an
    // unknown option, and no arguments at all.
    for (const QStringList& args : {QStringList{out, "--status", "x"}, QStringList{out, "--channels", "12"},
                                    QStringList{out, "--gain", "2"}, QStringList{out, "--bogus"}, QStringList{}}) {
        int code = -1;
        const QString output = run_tool(args, &code);
        EXPECT_EQ(code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(output.startsWith(QStringLiteral("riduridiz-tool screenshot: "))) << output.toStdString();
        // The runs share one path, so a file left by an earlier one would show up here as well.
        EXPECT_FALSE(QFile::exists(out));
    }
}

}  // namespace
