// The QML window drawn for an AppWindow view-model. Whoever runs the
// program owns the QML engine and the event loop; this loads the window
// into that engine and keeps its width within the allowed range.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <memory>

#include "ui/ui_font.h"
#include "ui/window_look.h"

class QQmlEngine;

namespace riduridiz::ui {

class AppWindow;

class MainWindow : public QObject {
    Q_OBJECT

public:
    // Registers the embedded "7-Segment" font, makes sure plain texts have a
    // font of their own (ui_font.h), forces the dark scheme, puts
    // the window's sizes and colours into the engine as "look" and creates
    // the window hidden, bound to `model`, at the content's
    // preferred width. Needs a QGuiApplication; `engine` and `model` must
    // outlive the result. Returns null and sets `error` (when given) if the
    // font or the QML cannot be loaded.
    static std::unique_ptr<MainWindow> load(QQmlEngine& engine, AppWindow& model, QString* error = nullptr);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    QQuickWindow* quick_window() const { return window_; }
    // The font the plain texts are drawn with, and whether it is the bundled one.
    const UiFont& ui_font() const { return ui_font_; }

    // Window width. Writes are clamped to 400..600 px, and the window's
    // size limits ask the window system for the same range. A width outside
    // it that arrives anyway is corrected once; a window system that insists
    // on it keeps it.
    int width() const;
    void set_width(int width);

private:
    MainWindow() = default;
    void on_window_width_changed(int width);

    // The out-of-range width last corrected, 0 when no correction is in
    // force.
    int corrected_from_ = 0;
    int font_id_ = -1;
    UiFont ui_font_;
    // The sizes and colours the QML reads; outlives the QML.
    WindowLook look_;
    std::unique_ptr<QObject> root_;
    QPointer<QQuickWindow> window_;
};

}  // namespace riduridiz::ui
