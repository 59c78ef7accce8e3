// A real view-model (WindowModel) with its main window (MainWindow.qml), shown on the offscreen
// platform, with its action signals recorded, plus helpers to find QML
// items and send real input.
#pragma once

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/window_loader.h"
#include "ui/window_model.h"

namespace riduridiz::ui::testing {

// The recorded callbacks of one window.
struct Calls {
    int connect = 0;
    std::vector<int> channels;
    std::vector<float> gains;
    std::vector<float> gain_seen_by_handler;
    int device_change_requested = 0;
    QString device_name_seen;
    int mute_change_requested = 0;
    int code_change_requested = 0;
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
        window = std::make_unique<WindowModel>();
        engine = std::make_unique<QQmlEngine>();
        auto loaded = WindowLoader::load(*engine, *window);
        ASSERT_TRUE(loaded) << loaded.error().toStdString();
        view = std::move(*loaded);
        quick = view->main_window();
        install_recorders();
    }

    void TearDown() override { destroy_window(); }

    // The QML first, then the engine, then the view-model it reads.
    void destroy_window() {
        view.reset();
        engine.reset();
        window.reset();
    }

    void install_recorders() {
        WindowModel* w = window.get();
        recorders = std::make_unique<QObject>();
        QObject* r = recorders.get();
        QObject::connect(w, &WindowModel::connect_requested, r, [this] { ++calls.connect; });
        QObject::connect(w, &WindowModel::channel_toggle_requested, r, [this](int i) { calls.channels.push_back(i); });
        QObject::connect(w, &WindowModel::gain_change_requested, r, [this, w](float g) {
            calls.gains.push_back(g);
            calls.gain_seen_by_handler.push_back(w->gain());
        });
        QObject::connect(w, &WindowModel::device_change_requested, r, [this, w] {
            ++calls.device_change_requested;
            calls.device_name_seen = w->device_name();
        });
        QObject::connect(w, &WindowModel::mute_change_requested, r, [this] { ++calls.mute_change_requested; });
        QObject::connect(w, &WindowModel::code_change_requested, r, [this, w] {
            ++calls.code_change_requested;
            calls.code_seen = w->code_text();
        });
    }

    // Shows the window and starts the change notifications, as the
    // application's run does.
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

    // As the application runs the window: shown, change notifications from
    // the loop's start, the event loop until the window closes, hidden.
    int run() {
        quick->show();
        window->begin_change_notifications();
        const int result = QGuiApplication::exec();
        if (view) quick->hide();
        return result;
    }

    std::unique_ptr<WindowModel> window;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<WindowLoader> view;
    QQuickWindow* quick = nullptr;
    // Context of the recording connections: resetting it removes them.
    std::unique_ptr<QObject> recorders;
    Calls calls;
};

}  // namespace riduridiz::ui::testing
