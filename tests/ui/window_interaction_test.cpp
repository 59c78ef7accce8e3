// The window driven with real mouse and key events on the offscreen platform.
#include <QClipboard>
#include <QWheelEvent>
#include <QQuickItem>

#include "window_fixture.h"
#include "ui/window_rules.h"

namespace riduridiz::ui::testing {
namespace {

QColor colour_of(QQuickItem* it) { return it->property("color").value<QColor>(); }

// The Connect colour animates for 50 ms; a loaded machine may take longer
// to draw the last step, so wait for the colour rather than a fixed time.
QString settled_colour(QQuickItem* it, const char* expected) {
    (void)QTest::qWaitFor([&] { return colour_of(it).name() == QLatin1String(expected); }, 2000);
    return colour_of(it).name();
}

// Types `text` as one key event, as an input method or a key with a
// non-Latin-1 text would deliver it.
void type(QWindow* window, const QString& text) {
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, text, Qt::NoModifier);
}

TEST_F(WindowTest, ConnectButtonColourFollowsTheStatusAndDarkensWhileHeld) {
    show();
    QQuickItem* button = item("connectButton");
    EXPECT_EQ(button->width(), 100);
    EXPECT_EQ(button->property("border").value<QObject*>()->property("width").toInt(), 2);
    const std::pair<RelayStatus, const char*> table[] = {{RelayStatus::Idle, "#c80000"},
                                                         {RelayStatus::Connecting, "#ffa500"},
                                                         {RelayStatus::Connected, "#00c800"},
                                                         {RelayStatus::Failed, "#c800c8"},
                                                         {static_cast<RelayStatus>(7), "#646464"}};
    for (auto [status, colour] : table) {
        window->set_relay_status(status);
        EXPECT_EQ(settled_colour(button, colour), QString::fromLatin1(colour)) << int(status);
    }

    // Held down on green: #006400, then green again after the release.
    window->set_relay_status(RelayStatus::Connected);
    EXPECT_EQ(settled_colour(button, "#00c800"), QStringLiteral("#00c800"));
    QTest::mousePress(quick, Qt::LeftButton, Qt::NoModifier, centre_of(button));
    EXPECT_EQ(settled_colour(button, "#006400"), QStringLiteral("#006400"));
    EXPECT_EQ(calls.connect, 0);  // the press alone does nothing
    QTest::mouseRelease(quick, Qt::LeftButton, Qt::NoModifier, centre_of(button));
    EXPECT_EQ(calls.connect, 1);
    EXPECT_EQ(settled_colour(button, "#00c800"), QStringLiteral("#00c800"));

    // The colour animates: some frame shows neither end. A loaded machine
    // may skip past the 50 ms in one tick, so try a few changes.
    bool seen_between = false;
    for (int attempt = 0; attempt < 6 && !seen_between; ++attempt) {
        const bool from_green = attempt % 2 == 0;
        const RelayStatus from = from_green ? RelayStatus::Connected : RelayStatus::Idle;
        const RelayStatus to = from_green ? RelayStatus::Idle : RelayStatus::Connected;
        window->set_relay_status(to);
        const QString start = status_colour(from).name();
        const QString end = status_colour(to).name();
        for (int i = 0; i < 20 && !seen_between; ++i) {
            QTest::qWait(3);
            const QString now = colour_of(button).name();
            seen_between = now != start && now != end;
        }
        settled_colour(button, end.toLatin1().constData());
    }
    EXPECT_TRUE(seen_between);
    window->set_relay_status(RelayStatus::Idle);
    EXPECT_EQ(settled_colour(button, "#c80000"), QStringLiteral("#c80000"));
}

TEST_F(WindowTest, ConnectFiresOnlyOnALeftReleaseOverTheButton) {
    show();
    QQuickItem* button = item("connectButton");
    click(button, Qt::RightButton);
    click(button, Qt::MiddleButton);
    EXPECT_EQ(calls.connect, 0);
    // Pressed on the button, released elsewhere: no click.
    QTest::mousePress(quick, Qt::LeftButton, Qt::NoModifier, centre_of(button));
    QTest::mouseRelease(quick, Qt::LeftButton, Qt::NoModifier, QPoint(5, 200));
    EXPECT_EQ(calls.connect, 0);
    // No disabled state: every click counts, whatever the status.
    window->set_relay_status(RelayStatus::Connecting);
    click(button);
    click(button);
    EXPECT_EQ(calls.connect, 2);
}

TEST_F(WindowTest, CodeFieldAcceptsElevenGraphemesAndRevertsLongerEdits) {
    show();
    QQuickItem* input = item("codeInput");
    click(input);
    ASSERT_TRUE(input->hasActiveFocus());
    // The QTest helpers let the loop run after every key, so each accepted
    // key is reported.
    for (QChar c : QStringLiteral("ABCDEFGHIJK")) type(quick, QString(c));
    EXPECT_EQ(window->code_text(), QStringLiteral("ABCDEFGHIJK"));
    settle(30);
    EXPECT_EQ(calls.code_change_requested, 11);
    type(quick, QStringLiteral("L"));  // the twelfth
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("ABCDEFGHIJK"));
    EXPECT_EQ(window->code_text(), QStringLiteral("ABCDEFGHIJK"));
    settle(30);
    EXPECT_EQ(calls.code_change_requested, 11);
    EXPECT_EQ(calls.code_seen, QStringLiteral("ABCDEFGHIJK"));

    // Clearing gives the empty code.
    QTest::keyClick(quick, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(quick, Qt::Key_Backspace);
    EXPECT_EQ(window->code_text(), QString());
    EXPECT_EQ(input->property("text").toString(), QString());

    // Nothing is trimmed, changed or filtered.
    type(quick, QStringLiteral(" aB-"));
    EXPECT_EQ(window->code_text(), QStringLiteral(" aB-"));
}

TEST_F(WindowTest, CodeFieldCountsACombiningAccentOnce) {
    show();
    QQuickItem* input = item("codeInput");
    click(input);
    type(quick, QStringLiteral("abcdefghij"));
    type(quick, QStringLiteral("e"));
    type(quick, QStringLiteral("\u0301"));  // joins the e: still 11 characters
    EXPECT_EQ(window->code_text(), QStringLiteral("abcdefghije\u0301"));
    type(quick, QStringLiteral("x"));
    EXPECT_EQ(window->code_text(), QStringLiteral("abcdefghije\u0301"));
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("abcdefghije\u0301"));
}

TEST_F(WindowTest, APastedOverlongCodeIsRefusedAsAWhole) {
    show();
    window->set_code_text(QStringLiteral("ABC"));  // from outside: also the fallback
    QQuickItem* input = item("codeInput");
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("ABC"));
    click(input);
    QTest::keyClick(quick, Qt::Key_End);
    QGuiApplication::clipboard()->setText(QStringLiteral("123456789012"));
    ASSERT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("123456789012"));
    QTest::keyClick(quick, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("ABC"));
    EXPECT_EQ(window->code_text(), QStringLiteral("ABC"));
    // A paste that fits is taken whole.
    QGuiApplication::clipboard()->setText(QStringLiteral("12345678"));
    QTest::keyClick(quick, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(window->code_text(), QStringLiteral("ABC12345678"));
    settle(30);
    EXPECT_EQ(calls.code_change_requested, 2);  // "ABC", then the paste
}

TEST_F(WindowTest, CodeFieldLook) {
    show();
    view->set_width(500);
    settle(20);
    QQuickItem* field = item("codeField");
    QQuickItem* input = item("codeInput");
    EXPECT_EQ(colour_of(field), QColor("#313131"));
    EXPECT_TRUE(field->clip());
    EXPECT_DOUBLE_EQ(field->width(), 480 * 0.6);
    EXPECT_DOUBLE_EQ(input->width(), field->width() * 0.95);
    EXPECT_NEAR(input->x(), (field->width() - input->width()) / 2, 0.5);  // centred, on a whole pixel
    EXPECT_EQ(input->property("color").value<QColor>(), QColor("#F8F8F8"));
    EXPECT_EQ(input->property("font").value<QFont>().pixelSize(), 15);
    EXPECT_EQ(input->property("selectedTextColor").value<QColor>(), QColor("#000000"));
    EXPECT_EQ(input->property("selectionColor").value<QColor>(), window->selection_colour());
    // The three top-bar items share the free space equally between them.
    QQuickItem* label = item("codeLabel");
    QQuickItem* button = item("connectButton");
    EXPECT_DOUBLE_EQ(label->x(), 10);
    const double gap1 = field->x() - (label->x() + label->width());
    const double gap2 = button->x() - (field->x() + field->width());
    EXPECT_NEAR(gap1, gap2, 0.01) << label->x() << " " << label->width() << " " << field->x() << " " << field->width() << " " << button->x();
    EXPECT_DOUBLE_EQ(button->x() + button->width(), 490);
}

TEST_F(WindowTest, ChannelTogglesSplitTheStripAndOnlyReportClicks) {
    show();
    auto channels = std::make_shared<ChannelListModel>();
    channels->replace({true, false, true});
    window->set_channel_states(channels);
    QQuickItem* strip = item("channelStrip");
    strip->setWidth(200);
    settle(20);
    const double starts[] = {0, 68, 136};
    for (int i = 0; i < 3; ++i) {
        QQuickItem* toggle = item(("channelToggle" + std::to_string(i)).c_str());
        ASSERT_TRUE(toggle);
        EXPECT_DOUBLE_EQ(toggle->width(), 64) << i;
        EXPECT_DOUBLE_EQ(toggle->x(), starts[i]) << i;
        EXPECT_DOUBLE_EQ(toggle->height(), 24) << i;
        EXPECT_EQ(colour_of(toggle), QColor(i == 1 ? "#323232" : "#32C832")) << i;
    }
    click(item("channelToggle1"));
    click(item("channelToggle0"));
    EXPECT_EQ(calls.channels, (std::vector<int>{1, 0}));
    // The click alone changes nothing: the owner of the list decides.
    EXPECT_EQ(channels->states(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(colour_of(item("channelToggle1")), QColor("#323232"));
    channels->set(1, true);
    EXPECT_EQ(colour_of(item("channelToggle1")), QColor("#32C832"));
}

TEST_F(WindowTest, DevicePopupOpensBelowTheFieldAndSelectsARow) {
    show();
    auto devices = std::make_shared<DeviceListModel>();
    devices->replace({QStringLiteral("Speakers"), QStringLiteral("USB Headset"), QStringLiteral("HDMI")});
    window->set_device_names(devices);
    QQuickItem* selector = item("deviceSelector");
    QObject* popup = selector->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->property("visible").toBool());

    click(selector);
    settle(30);
    ASSERT_TRUE(popup->property("visible").toBool());
    QQuickItem* popup_item = item("deviceRow0");
    ASSERT_TRUE(popup_item);
    // Directly below the field, at its left edge, 30 px per row.
    const QPointF field_bottom_left = selector->mapToScene(QPointF(0, selector->height()));
    const QPointF first_row = popup_item->mapToScene(QPointF(0, 0));
    EXPECT_DOUBLE_EQ(first_row.x(), field_bottom_left.x());
    EXPECT_DOUBLE_EQ(first_row.y(), field_bottom_left.y());
    EXPECT_DOUBLE_EQ(popup->property("width").toDouble(), std::max(selector->width(), 120.0));
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), 90);
    EXPECT_DOUBLE_EQ(popup_item->width(), popup->property("width").toDouble());
    EXPECT_EQ(colour_of(popup_item), QColor("#323232"));
    // No row carries the check mark while nothing is chosen.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(find_item(item(("deviceRow" + std::to_string(i)).c_str()), "checkMark")->isVisible());

    // Hovering lights the row.
    QQuickItem* second = item("deviceRow1");
    QTest::mouseMove(quick, centre_of(second));
    settle(30);
    EXPECT_EQ(colour_of(second), QColor("#464646"));

    click(second);
    settle(30);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(window->current_index(), 1);
    EXPECT_EQ(window->device_name(), QStringLiteral("USB Headset"));
    EXPECT_EQ(item("deviceText")->property("text").toString(), QStringLiteral("USB Headset"));
    EXPECT_EQ(calls.device_change_requested, 1);

    // Reopened: the check mark marks the chosen row; picking it again closes
    // the popup and reports nothing.
    click(selector);
    settle(30);
    ASSERT_TRUE(popup->property("visible").toBool());
    EXPECT_TRUE(find_item(item("deviceRow1"), "checkMark")->isVisible());
    EXPECT_FALSE(find_item(item("deviceRow0"), "checkMark")->isVisible());
    click(item("deviceRow1"));
    settle(30);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(calls.device_change_requested, 1);

    // A click outside closes it without choosing.
    click(selector);
    settle(30);
    ASSERT_TRUE(popup->property("visible").toBool());
    QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, QPoint(quick->width() - 5, quick->height() - 5));
    settle(30);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(window->current_index(), 1);

    // Rows follow a list replaced while the popup is open.
    click(selector);
    settle(30);
    devices->replace({QStringLiteral("Only one")});
    settle(30);
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), 30);
    click(item("deviceRow0"));
    settle(30);
    EXPECT_EQ(window->device_name(), QStringLiteral("Only one"));
    EXPECT_EQ(calls.device_change_requested, 2);
}

TEST_F(WindowTest, DevicePopupOfAnEmptyListAndOfANarrowField) {
    show();
    QQuickItem* selector = item("deviceSelector");
    QObject* popup = selector->property("popup").value<QObject*>();
    click(selector);
    settle(30);
    EXPECT_TRUE(popup->property("visible").toBool());
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), 0);
    EXPECT_EQ(item("deviceText")->property("text").toString(), QStringLiteral("No interface"));
    QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, QPoint(quick->width() - 5, quick->height() - 5));
    settle(30);
    selector->setWidth(80);
    EXPECT_DOUBLE_EQ(popup->property("width").toDouble(), 120);
    // A row index the list does not hold selects the empty name.
    window->set_device_name(QStringLiteral("something"));
    window->selectDevice(4);
    EXPECT_EQ(window->current_index(), 4);
    EXPECT_EQ(window->device_name(), QString());
}

// A list longer than the room below the field: the popup stays below the
// field, within the window, and its rows scroll. From the top of the list
// the pointer alone brings every entry into view; every entry can be chosen;
// reopening shows the chosen one.
class LongDeviceList : public WindowTest {
protected:
    enum class Scroll { wheel, drag };

    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(show());
        selector = item("deviceSelector");
        popup = selector->property("popup").value<QObject*>();
        ASSERT_TRUE(popup);
    }

    void use_devices(int n) {
        for (int i = 0; i < n; ++i) names.append(QStringLiteral("Output %1").arg(i + 1));
        auto devices = std::make_shared<DeviceListModel>();
        devices->replace(names);
        window->set_device_names(devices);
    }

    void open_popup() {
        click(selector);
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 2000));
        list = item("deviceList");
        ASSERT_TRUE(list);
        // Directly below the field, inside the window, the field uncovered.
        const QPointF field_bottom = selector->mapToScene(QPointF(0, selector->height()));
        EXPECT_DOUBLE_EQ(viewport().top(), field_bottom.y());
        EXPECT_DOUBLE_EQ(viewport().left(), field_bottom.x());
        EXPECT_LE(viewport().bottom(), quick->height());
        EXPECT_GE(selector->mapToScene(QPointF(0, 0)).y(), 0);
        EXPECT_LT(list->height(), 30.0 * names.size());  // so the rows scroll
    }

    // A click outside, on the readout.
    void close_popup() {
        QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, QPoint(quick->width() - 5, quick->height() - 5));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 2000));
    }

    // The popup's visible rows, in window coordinates.
    QRectF viewport() const { return QRectF(list->mapToScene(QPointF(0, 0)), QSizeF(list->width(), list->height())); }

    // Row i when it exists and lies wholly in view.
    QQuickItem* row_in_view(int i) {
        QQuickItem* row = find_item(list, QStringLiteral("deviceRow%1").arg(i));
        if (!row || !row->isVisible()) return nullptr;
        const QRectF rect(row->mapToScene(QPointF(0, 0)), QSizeF(row->width(), row->height()));
        return viewport().contains(rect) ? row : nullptr;
    }

    // One notch of the wheel, or a slow drag of two rows, towards the end.
    void scroll_down(Scroll how) {
        const QRectF view = viewport();
        const QPoint centre = view.center().toPoint();
        if (how == Scroll::wheel) {
            QWheelEvent wheel(QPointF(centre), quick->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // Real notches come at increasing times; the list measures the
            // time between them.
            wheel_time += 200;
            wheel.setTimestamp(wheel_time);
            QGuiApplication::sendEvent(quick, &wheel);
        } else {
            // With a pause before the release, so that the list does not fling on.
            const QPoint from(centre.x(), static_cast<int>(view.bottom()) - 5);
            QTest::mousePress(quick, Qt::LeftButton, Qt::NoModifier, from);
            for (int dy = 5; dy <= 60; dy += 5) QTest::mouseMove(quick, from - QPoint(0, dy), 15);
            QTest::qWait(150);
            QTest::mouseRelease(quick, Qt::LeftButton, Qt::NoModifier, from - QPoint(0, 60));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->property("moving").toBool(); }, 5000));
    }

    // From the top of the list, scrolls to its end, noting every row that
    // came wholly into view, and chooses the last one.
    void scroll_through(Scroll how) {
        window->set_current_index(-1);
        ASSERT_NO_FATAL_FAILURE(open_popup());
        std::vector<bool> seen(names.size(), false);
        int scrolls = 0;
        for (;;) {
            for (int i = 0; i < names.size(); ++i)
                if (row_in_view(i)) seen[i] = true;
            if (seen.back() || scrolls == 200) break;
            scroll_down(how);
            ++scrolls;
        }
        EXPECT_GT(scrolls, 0);
        for (int i = 0; i < names.size(); ++i) EXPECT_TRUE(seen[i]) << "row " << i << " never came into view";
        QQuickItem* last = row_in_view(names.size() - 1);
        ASSERT_TRUE(last);
        click(last);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 2000));
        EXPECT_EQ(window->current_index(), names.size() - 1);
        EXPECT_EQ(window->device_name(), names.back());
    }

    // Chooses every entry in turn: each time the popup opens with the
    // current one in view, and the next one is clicked.
    void choose_each(Scroll how) {
        window->set_current_index(-1);
        for (int i = 0; i < names.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(open_popup());
            if (i > 0) {
                EXPECT_TRUE(row_in_view(i - 1)) << "the current row is not in view on opening: " << i - 1;
            }
            for (int tries = 0; !row_in_view(i) && tries < 5; ++tries) scroll_down(how);
            QQuickItem* row = row_in_view(i);
            ASSERT_TRUE(row) << i;
            click(row);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 2000)) << i;
            EXPECT_EQ(window->current_index(), i);
            EXPECT_EQ(window->device_name(), names[i]);
        }
    }

    QStringList names;
    quint64 wheel_time = 0;
    QQuickItem* selector = nullptr;
    QObject* popup = nullptr;
    QQuickItem* list = nullptr;
};

TEST_F(LongDeviceList, TwelveDevicesAreAllReachedByDraggingAndChosen) {
    use_devices(12);
    ASSERT_NO_FATAL_FAILURE(scroll_through(Scroll::drag));
    ASSERT_NO_FATAL_FAILURE(choose_each(Scroll::drag));
    settle(30);
    EXPECT_EQ(calls.device_change_requested, 13);

    // The thin scroll indicator shows that there is more.
    ASSERT_NO_FATAL_FAILURE(open_popup());
    QQuickItem* indicator = item("deviceScrollIndicator");
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_LE(indicator->width(), 8);
    EXPECT_TRUE(indicator->property("contentItem").value<QQuickItem*>()->isVisible());
    // A drag that ends on a row chooses nothing.
    const QPoint from = viewport().center().toPoint();
    QTest::mousePress(quick, Qt::LeftButton, Qt::NoModifier, from);
    for (int dy = 5; dy <= 60; dy += 5) QTest::mouseMove(quick, from + QPoint(0, dy), 15);
    QTest::mouseRelease(quick, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 60));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->property("moving").toBool(); }, 5000));
    settle(30);
    EXPECT_TRUE(popup->property("visible").toBool());
    EXPECT_EQ(window->current_index(), 11);
    EXPECT_EQ(calls.device_change_requested, 13);
}

TEST_F(LongDeviceList, SeventyDevicesAreAllReachedWithTheWheelAndChosen) {
    use_devices(70);
    ASSERT_NO_FATAL_FAILURE(scroll_through(Scroll::wheel));
    ASSERT_NO_FATAL_FAILURE(choose_each(Scroll::wheel));

    // Chosen from outside (start-up restoring a device): in view on opening,
    // with its check mark.
    window->set_current_index(40);
    ASSERT_NO_FATAL_FAILURE(open_popup());
    ASSERT_TRUE(row_in_view(40));
    EXPECT_TRUE(find_item(row_in_view(40), "checkMark")->isVisible());
}

TEST_F(WindowTest, MuteButtonInvertsMutedAndShowsIt) {
    show();
    QQuickItem* button = item("muteButton");
    EXPECT_EQ(colour_of(button), QColor("#320000"));
    EXPECT_EQ(button->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#C80000"));
    EXPECT_EQ(button->width(), item("channelStrip")->width());
    EXPECT_GE(button->height(), 25);
    click(button);
    EXPECT_TRUE(window->muted());
    EXPECT_EQ(colour_of(button), QColor("#3D2F10"));
    EXPECT_EQ(button->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#F5BE41"));
    settle(30);
    EXPECT_EQ(calls.mute_change_requested, 1);
    click(button);
    EXPECT_FALSE(window->muted());
    settle(30);
    EXPECT_EQ(calls.mute_change_requested, 2);
}

TEST_F(WindowTest, GainSliderStoresTheValueBeforeReportingIt) {
    show();
    QQuickItem* slider = item("gainSlider");
    EXPECT_DOUBLE_EQ(slider->property("from").toDouble(), 0);
    EXPECT_DOUBLE_EQ(slider->property("to").toDouble(), 1);
    EXPECT_DOUBLE_EQ(slider->property("stepSize").toDouble(), 0.01);
    EXPECT_GE(slider->height(), 20);
    const QPoint at_three_quarters = slider->mapToScene(QPointF(slider->width() * 0.75, slider->height() / 2)).toPoint();
    QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, at_three_quarters);
    ASSERT_FALSE(calls.gains.empty());
    const float g = calls.gains.back();
    EXPECT_NEAR(g, 0.75, 0.05);
    EXPECT_NEAR(g * 100, std::round(g * 100), 1e-3);  // a step of 0.01
    EXPECT_EQ(calls.gain_seen_by_handler.back(), g);
    EXPECT_EQ(window->gain(), g);

    // Keyboard: one step per key press.
    calls.gains.clear();
    QTest::keyClick(quick, Qt::Key_Right);
    ASSERT_EQ(calls.gains.size(), 1u);
    EXPECT_NEAR(calls.gains.back(), g + 0.01f, 1e-5);

    // A value written by the program moves the slider and reports nothing.
    calls.gains.clear();
    window->set_gain(0.2f);
    EXPECT_NEAR(slider->property("value").toDouble(), 0.2, 1e-6);
    EXPECT_TRUE(calls.gains.empty());
}

}  // namespace
}  // namespace riduridiz::ui::testing
