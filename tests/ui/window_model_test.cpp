// WindowModel's own state: creation, defaults, width limits, models and the
// change notifications.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTimer>

#include "window_fixture.h"
#include "ui/window_rules.h"

namespace riduridiz::ui::testing {
namespace {

TEST_F(WindowTest, StartsWithTheDocumentedDefaults) {
    show();
    EXPECT_EQ(quick->title(), QStringLiteral("Orvane Riduridiz"));
    EXPECT_TRUE(quick->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(quick->height(), 280);
    EXPECT_EQ(quick->color(), QColor("#1C1C1C"));
    EXPECT_EQ(window->code_text(), QString());
    EXPECT_EQ(window->device_name(), QString());
    EXPECT_EQ(window->current_index(), -1);
    EXPECT_FALSE(window->muted());
    EXPECT_EQ(window->gain(), 0.0f);
    EXPECT_EQ(window->relay_status(), RelayStatus::Idle);

    EXPECT_EQ(item("codeInput")->property("text").toString(), QString());
    EXPECT_EQ(item("deviceText")->property("text").toString(), QStringLiteral("No interface"));
    EXPECT_EQ(item("channelStrip")->property("count").toInt(), 0);
    EXPECT_EQ(item("fpsLabel")->property("text").toString(), QStringLiteral("-- fps"));
    EXPECT_EQ(item("readoutText")->property("text").toString(), QStringLiteral("00:00:00:00"));
    (void)QTest::qWaitFor([&] { return item("connectButton")->property("color").value<QColor>() == QColor("#C80000"); }, 2000);
    EXPECT_EQ(item("connectButton")->property("color").value<QColor>(), QColor("#C80000"));
    // The dark scheme reaches the one toolkit control.
    QObject* palette = item("gainSlider")->property("palette").value<QObject*>();
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->property("window").value<QColor>(), QColor("#1C1C1C"));
    EXPECT_EQ(palette->property("windowText").value<QColor>(), QColor("#FFFFFF"));
}

TEST_F(WindowTest, OpensAtThePreferredWidthAndClampsEveryWidth) {
    const double preferred = quick->property("preferredWidth").toDouble();
    EXPECT_GT(preferred, 0);
    EXPECT_EQ(view->width(), clamp_window_width(static_cast<int>(std::ceil(preferred))));
    show();
    for (auto [asked, got] : {std::pair{100, 400}, {450, 450}, {1000, 600}, {600, 600}, {-3, 400}}) {
        view->set_width(asked);
        EXPECT_EQ(view->width(), got) << asked;
        EXPECT_EQ(quick->width(), got) << asked;
    }
    // Writes that bypass WindowLoader are brought back into range too.
    quick->setWidth(900);
    settle(20);
    EXPECT_EQ(quick->width(), 600);
    EXPECT_EQ(view->width(), 600);
    quick->setWidth(120);
    settle(20);
    EXPECT_EQ(quick->width(), 400);
    // The layout follows: the code field is 60 % of the inner width.
    view->set_width(520);
    settle(20);
    EXPECT_DOUBLE_EQ(item("codeField")->width(), (520 - 20) * 0.6);
    EXPECT_DOUBLE_EQ(item("connectButton")->x() + item("connectButton")->width(), 510);
}

// The range is the window's own size limits, which the window system
// enforces. A width outside them that arrives anyway is corrected once; a
// window system that answers with the same width again keeps it, so the
// two never fight.
TEST_F(WindowTest, TheWidthLimitsCarryTheRangeAndAStrayWidthIsCorrectedOnce) {
    EXPECT_EQ(quick->minimumWidth(), Look::MIN_WINDOW_WIDTH);
    EXPECT_EQ(quick->maximumWidth(), Look::MAX_WINDOW_WIDTH);
    EXPECT_EQ(quick->minimumHeight(), Look::WINDOW_HEIGHT);
    EXPECT_EQ(quick->maximumHeight(), Look::WINDOW_HEIGHT);
    show();
    std::vector<int> widths;
    QObject::connect(quick, &QWindow::widthChanged, [&](int w) { widths.push_back(w); });

    quick->setWidth(900);
    settle(50);
    EXPECT_EQ(widths, (std::vector<int>{900, 600}));
    // The same width again: the window system insists, and it stays.
    widths.clear();
    quick->setWidth(900);
    settle(50);
    EXPECT_EQ(widths, (std::vector<int>{900}));
    EXPECT_EQ(view->width(), 900);
    // An in-range width ends that; the next stray width is corrected once.
    widths.clear();
    quick->setWidth(500);
    quick->setWidth(900);
    settle(50);
    EXPECT_EQ(widths, (std::vector<int>{500, 900, 600}));
    widths.clear();
    quick->setWidth(150);
    settle(50);
    EXPECT_EQ(widths, (std::vector<int>{150, 400}));
    // Writes through WindowLoader are clamped before they reach the window.
    widths.clear();
    view->set_width(5000);
    settle(50);
    EXPECT_EQ(widths, (std::vector<int>{600}));
}

TEST_F(WindowTest, ReadoutUsesTheEmbeddedSevenSegmentFont) {
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("7-Segment")));
    QQuickItem* text = item("readoutText");
    const QFont font = text->property("font").value<QFont>();
    EXPECT_EQ(font.family(), QStringLiteral("7-Segment"));
    EXPECT_EQ(font.pixelSize(), 90);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor("#C8C8C8"));
    // The measured width is the font's own: all digits share one advance.
    QFont seven(QStringLiteral("7-Segment"));
    seven.setPixelSize(90);
    const QFontMetricsF metrics(seven);
    EXPECT_TRUE(QFontInfo(seven).exactMatch());
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("0")), metrics.horizontalAdvance(QStringLiteral("1")));
    EXPECT_NEAR(text->implicitWidth(), metrics.horizontalAdvance(QStringLiteral("00:00:00:00")), 1.0);
    // Centred in the readout area.
    QQuickItem* area = item("readout");
    EXPECT_NEAR(text->x() + text->width() / 2, area->width() / 2, 0.5);
    EXPECT_NEAR(text->y() + text->height() / 2, area->height() / 2, 0.5);
    EXPECT_NEAR(area->y() + area->height(), 280, 0.5);
}

// The readout keeps one line's height and its centre whatever it shows,
// and shows texts that are not plain digits whole.
TEST_F(WindowTest, ReadoutKeepsItsLineForAnyText) {
    show();
    QQuickItem* area = item("readout");
    QQuickItem* text = item("readoutText");
    const double line = area->implicitHeight();
    EXPECT_GT(line, 80);
    for (const QString& shown : {QString(), QStringLiteral("100:00:00:05"), QStringLiteral("\u00e9t\u00e9 \U0001F600"),
                                 QStringLiteral("01:02:03:04")}) {
        window->set_timecode_text(shown);
        settle(20);
        EXPECT_DOUBLE_EQ(area->implicitHeight(), line) << shown.toStdString();
        EXPECT_EQ(text->property("text").toString(), shown);
        if (!shown.isEmpty()) {
            EXPECT_NEAR(text->x() + text->width() / 2, area->width() / 2, 0.5) << shown.toStdString();
        }
    }
    // Each digit's advance is the whole string's: "01:02:03:04" is as wide as the font measures it.
    QFont seven(QStringLiteral("7-Segment"));
    seven.setPixelSize(90);
    EXPECT_DOUBLE_EQ(text->implicitWidth(), QFontMetricsF(seven).horizontalAdvance(QStringLiteral("01:02:03:04")));
}

TEST_F(WindowTest, ShowsThePropertiesWrittenFromOutside) {
    show();
    window->set_fps(25);
    window->set_timecode_text(QStringLiteral("01:02:03:04"));
    window->set_code_text(QStringLiteral("abc"));
    window->set_gain(0.5f);
    auto devices = std::make_shared<DeviceListModel>();
    devices->append(QStringLiteral("Speakers"));
    devices->append(QStringLiteral("USB Headset"));
    window->set_device_names(devices);
    window->set_current_index(1);
    settle(20);
    EXPECT_EQ(item("fpsLabel")->property("text").toString(), QStringLiteral("25 fps"));
    EXPECT_EQ(item("readoutText")->property("text").toString(), QStringLiteral("01:02:03:04"));
    EXPECT_EQ(item("codeInput")->property("text").toString(), QStringLiteral("abc"));
    EXPECT_EQ(window->accepted_code(), QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(item("gainSlider")->property("value").toDouble(), 0.5);
    EXPECT_EQ(item("deviceText")->property("text").toString(), QStringLiteral("USB Headset"));
    window->set_fps(0);
    EXPECT_EQ(item("fpsLabel")->property("text").toString(), QStringLiteral("-- fps"));

    // A refreshed list keeps the index: the field shows the new row there,
    // or the placeholder when the row is gone, and the chosen name stays.
    window->set_device_name(QStringLiteral("USB Headset"));
    devices->replace({QStringLiteral("Speakers"), QStringLiteral("HDMI")});
    EXPECT_EQ(item("deviceText")->property("text").toString(), QStringLiteral("HDMI"));
    devices->replace({QStringLiteral("Speakers")});
    EXPECT_EQ(item("deviceText")->property("text").toString(), QStringLiteral("No interface"));
    EXPECT_EQ(window->current_index(), 1);
    EXPECT_EQ(window->device_name(), QStringLiteral("USB Headset"));
    window->set_current_index(-5);
    EXPECT_EQ(item("deviceText")->property("text").toString(), QStringLiteral("No interface"));
    window->set_current_index(0);
    EXPECT_EQ(item("deviceText")->property("text").toString(), QStringLiteral("Speakers"));

    // Channel states: changed in place or replaced whole, both redraw.
    auto channels = std::make_shared<ChannelListModel>();
    window->set_channel_states(channels);
    channels->replace({true, false});
    settle(20);
    EXPECT_EQ(item("channelStrip")->property("count").toInt(), 2);
    EXPECT_EQ(item("channelToggle1")->property("color").value<QColor>(), QColor("#323232"));
    channels->set(1, true);
    EXPECT_EQ(item("channelToggle1")->property("color").value<QColor>(), QColor("#32C832"));
    auto other = std::make_shared<ChannelListModel>();
    other->replace({false, false, false, false});
    window->set_channel_states(other);
    channels.reset();
    settle(20);
    EXPECT_EQ(item("channelStrip")->property("count").toInt(), 4);
    window->set_channel_states(nullptr);
    settle(20);
    EXPECT_EQ(item("channelStrip")->property("count").toInt(), 0);
}

TEST_F(WindowTest, SeveralWritesBetweenTwoRunsAreOneChange) {
    show();
    window->set_code_text(QStringLiteral("a"));
    window->set_code_text(QStringLiteral("ab"));
    window->set_device_name(QStringLiteral("One"));
    window->set_device_name(QStringLiteral("Two"));
    window->set_muted(true);
    settle(30);
    EXPECT_EQ(calls.code_change_requested, 1);
    EXPECT_EQ(calls.code_seen, QStringLiteral("ab"));
    EXPECT_EQ(calls.device_change_requested, 1);
    EXPECT_EQ(calls.device_name_seen, QStringLiteral("Two"));
    EXPECT_EQ(calls.mute_change_requested, 1);

    // Back and forth between two runs ends where it was: nothing to report.
    window->set_muted(false);
    window->set_muted(true);
    window->set_code_text(QStringLiteral("xyz"));
    window->set_code_text(QStringLiteral("ab"));
    // Same content in a different string object is no change either.
    window->set_device_name(QString::fromUtf8(QByteArray("Tw") + "o"));
    settle(30);
    EXPECT_EQ(calls.mute_change_requested, 1);
    EXPECT_EQ(calls.code_change_requested, 1);
    EXPECT_EQ(calls.device_change_requested, 1);

    // Each run reports separately.
    window->set_muted(false);
    settle(30);
    window->set_muted(true);
    settle(30);
    EXPECT_EQ(calls.mute_change_requested, 3);
}

TEST_F(WindowTest, WritesBeforeTheLoopStartsAreNeverReported) {
    // Start-up's writes, with event processing in between, before run().
    window->set_code_text(QStringLiteral("saved"));
    window->set_device_name(QStringLiteral("Restored device"));
    window->set_muted(true);
    QCoreApplication::processEvents();
    window->set_code_text(QStringLiteral("saved2"));

    int device_requests_in_loop = 0;
    QTimer::singleShot(40, window.get(), [&] {
        device_requests_in_loop = calls.device_change_requested;
        window->set_device_name(QStringLiteral("Chosen later"));
    });
    QTimer::singleShot(120, window.get(), [&] { quick->close(); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(device_requests_in_loop, 0);
    EXPECT_EQ(calls.code_change_requested, 0);
    EXPECT_EQ(calls.mute_change_requested, 0);
    // A write made while the loop runs is reported, once.
    EXPECT_EQ(calls.device_change_requested, 1);
    EXPECT_EQ(calls.device_name_seen, QStringLiteral("Chosen later"));
    EXPECT_FALSE(quick->isVisible());
}

TEST_F(WindowTest, AHandlerMayDestroyTheWindow) {
    show();
    QPointer<WindowModel> weak(window.get());
    recorders.reset();
    QObject::connect(window.get(), &WindowModel::device_change_requested, [this] { destroy_window(); });
    QObject::connect(window.get(), &WindowModel::mute_change_requested, [this] { ++calls.mute_change_requested; });
    window->set_device_name(QStringLiteral("x"));
    window->set_muted(true);
    settle(30);
    EXPECT_TRUE(weak.isNull());
    EXPECT_EQ(calls.mute_change_requested, 0);
}

TEST_F(WindowTest, ACallbackWithoutHandlerDoesNothing) {
    show();
    recorders.reset();
    window->pressConnect();
    window->toggleChannel(3);
    window->moveGain(0.25);
    window->toggleMute();
    settle(30);
    EXPECT_TRUE(window->muted());
    EXPECT_FLOAT_EQ(window->gain(), 0.25f);
}

}  // namespace
}  // namespace riduridiz::ui::testing
