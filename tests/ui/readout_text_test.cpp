// The readout's text item draws exactly what a Qt Quick Text in the same
// place draws, pixel for pixel, through every change of its text.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ui/embedded_font.h"

namespace riduridiz::ui::testing {
namespace {

// A Text and a ReadoutText at the same place on the window's background;
// one of them is shown at a time.
constexpr const char* SCENE = R"(
import QtQuick
import Riduridiz.Window

Window {
    width: 460
    height: 140
    color: "#1C1C1C"
    property string shown
    property bool reference: true
    property real left: 0
    property real top: 0

    Text {
        objectName: "text"
        x: left
        y: top
        visible: reference
        text: shown
        font.family: "7-Segment"
        font.pixelSize: 90
        color: "#C8C8C8"
    }
    ReadoutText {
        objectName: "readoutText"
        x: left
        y: top
        visible: !reference
        text: shown
        font.family: "7-Segment"
        font.pixelSize: 90
        color: "#C8C8C8"
        background: "#1C1C1C"
    }
}
)";

class ReadoutTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile font(QStringLiteral(":/Riduridiz/Window/fonts/seven-segment.ttf"));
        ASSERT_TRUE(font.open(QIODevice::ReadOnly));
        const auto id = register_font(font.readAll(), QStringLiteral("7-Segment"));
        ASSERT_TRUE(id) << id.error().toStdString();
        font_id_ = *id;
        QQmlComponent component(&engine_);
        component.setData(SCENE, QUrl());
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window_) << component.errorString().toStdString();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    void TearDown() override {
        window_.reset();
        if (font_id_ >= 0) QFontDatabase::removeApplicationFont(font_id_);
    }

    QImage grab(bool reference) {
        window_->setProperty("reference", reference);
        return window_->grabWindow();
    }

    void show(const QString& text, qreal left, qreal top) {
        window_->setProperty("shown", text);
        window_->setProperty("left", left);
        window_->setProperty("top", top);
    }

    QQuickItem* item(const char* name) {
        QQuickItem* found = window_->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    int font_id_ = -1;
};

// Differing pixels between two grabs.
int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}

// The texts the window shows and some it never does, at whole and
// fractional positions (the readout is centred, so it lands on fractions),
// changed in place one after another as the running readout is.
TEST_F(ReadoutTextTest, DrawsWhatATextDrawsThroughEveryChange) {
    const QString texts[] = {QStringLiteral("00:00:00:00"), QStringLiteral("00:00:00:01"),
                             QStringLiteral("23:59:59:29"), QStringLiteral("-- :ab:CD"),
                             QStringLiteral("100:00:00:05"), QString(),
                             QStringLiteral("1"),           QStringLiteral("10:20:30:12")};
    const struct {
        qreal left, top;
    } places[] = {{0, 0}, {7.53125, 0}, {13.6, 17.4}, {0.25, -6.5}};
    for (const auto& place : places) {
        for (const QString& text : texts) {
            show(text, place.left, place.top);
            const QImage expected = grab(true);
            const QImage drawn = grab(false);
            EXPECT_EQ(differing_pixels(expected, drawn), 0)
                << '"' << text.toStdString() << "\" at " << place.left << ", " << place.top;
            // The same size as a Text, so that centring places it alike.
            EXPECT_DOUBLE_EQ(item("readoutText")->implicitWidth(), item("text")->implicitWidth()) << text.toStdString();
            EXPECT_DOUBLE_EQ(item("readoutText")->implicitHeight(), item("text")->implicitHeight()) << text.toStdString();
        }
    }
}

// Anything but printable ASCII is drawn whole, with the fonts Qt falls back
// to, where a Text would draw it (blending on transparency may round a
// channel differently, never more than a few steps).
TEST_F(ReadoutTextTest, DrawsOtherTextWholeWhereATextDoes) {
    // One after another, as a whole picture replaces the last one.
    for (const QString& text : {QStringLiteral("\u00e9t\u00e9 \U0001F600"), QStringLiteral("\u00f1 12:00")}) {
        show(text, 7.5, 3);
        const QImage expected = grab(true).convertToFormat(QImage::Format_ARGB32);
        const QImage drawn = grab(false).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(expected.size(), drawn.size());
        int largest = 0;
        for (int row = 0; row < expected.height(); ++row)
            for (int col = 0; col < expected.width(); ++col) {
                const QRgb a = expected.pixel(col, row), b = drawn.pixel(col, row);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(largest, 8) << text.toStdString();
        EXPECT_DOUBLE_EQ(item("readoutText")->implicitWidth(), item("text")->implicitWidth()) << text.toStdString();
        EXPECT_DOUBLE_EQ(item("readoutText")->implicitHeight(), item("text")->implicitHeight()) << text.toStdString();
    }
}

}  // namespace
}  // namespace riduridiz::ui::testing
