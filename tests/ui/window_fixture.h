// A real AppWindow, shown on the offscreen platform, with its callbacks
// recorded, plus helpers to find QML items and send real input.
#pragma once

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/app_window.h"

namespace riduridiz::ui::testing {

// The recorded callbacks of one window.
struct Calls {
    int connect = 0;
    std::vector<int> channels;
    std::vector<float> gains;
    std::vector<float> gain_seen_by_handler;
    int device_selected = 0;
    QString device_name_seen;
    int mute_toggled = 0;
    int code_edited = 0;
    QString code_seen;
};

inline QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name)) return found;
    return nullptr;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        window = AppWindow::create(&error);
        ASSERT_TRUE(window) << error.toStdString();
        quick = window->quick_window();
        install_recorders();
    }

    void TearDown() override { window.reset(); }

    void install_recorders() {
        AppWindow* w = window.get();
        w->on_connect_clicked([this] { ++calls.connect; });
        w->on_channel_toggled([this](int i) { calls.channels.push_back(i); });
        w->on_gain_changed([this, w](float g) {
            calls.gains.push_back(g);
            calls.gain_seen_by_handler.push_back(w->gain());
        });
        w->on_device_selected([this, w] {
            ++calls.device_selected;
            calls.device_name_seen = w->device_name();
        });
        w->on_mute_toggled([this] { ++calls.mute_toggled; });
        w->on_code_edited([this, w] {
            ++calls.code_edited;
            calls.code_seen = w->code_text();
        });
    }

    // Shows the window and starts the change notifications, as run() does.
    void show() {
        quick->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(quick));
        quick->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(quick, 1000));
        window->begin_change_notifications();
    }

    QQuickItem* item(const char* name) {
        // From the scene's root: popup contents live in the overlay beside the content.
        QQuickItem* found = find_item(quick->contentItem(), QString::fromLatin1(name));
        EXPECT_TRUE(found) << "no item named " << name;
        return found;
    }

    QPoint centre_of(QQuickItem* it) { return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint(); }

    void click(QQuickItem* it, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(quick, button, Qt::NoModifier, centre_of(it));
    }

    // Lets queued work (change notifications, animations) run.
    void settle(int ms = 80) { QTest::qWait(ms); }

    std::unique_ptr<AppWindow> window;
    QQuickWindow* quick = nullptr;
    Calls calls;
};

}  // namespace riduridiz::ui::testing
