// Loads the main window (MainWindow.qml of the QML module
// "Riduridiz.Window") for a WindowModel view-model. Whoever runs the
// program owns the QML engine and the event loop; this loads the window
// into that engine and keeps its width within the allowed range.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <memory>

#include "core/result.h"
#include "ui/ui_font.h"

class QQmlEngine;

namespace riduridiz::ui {

class WindowModel;

class WindowLoader : public QObject {
    Q_OBJECT

public:
    // Registers the embedded "7-Segment" font, makes sure plain texts have a
    // font of their own (ui_font.h), forces the dark scheme and creates
    // the main window hidden, bound to `model`, at the content's
    // preferred width. Needs a QGuiApplication; `engine` and `model` must
    // outlive the result. Fails with why if the font or the QML cannot be
    // loaded.
    static Result<std::unique_ptr<WindowLoader>, QString> load(QQmlEngine& engine, WindowModel& model);
    ~WindowLoader() override;

    WindowLoader(const WindowLoader&) = delete;
    WindowLoader& operator=(const WindowLoader&) = delete;

    // The window MainWindow.qml made; null once it is gone.
    QQuickWindow* main_window() const { return window_; }
    // The font the plain texts are drawn with, and whether it is the bundled one.
    const UiFont& ui_font() const { return ui_font_; }

    // Window width. Writes are clamped to 400..600 px, and the window's
    // size limits ask the window system for the same range. A width outside
    // it that arrives anyway is corrected once; a window system that insists
    // on it keeps it.
    int width() const;
    void set_width(int width);

private:
    WindowLoader() = default;
    void on_window_width_changed(int width);

    // The out-of-range width last corrected, 0 when no correction is in
    // force.
    int corrected_from_ = 0;
    int font_id_ = -1;
    UiFont ui_font_;
    std::unique_ptr<QObject> root_;
    QPointer<QQuickWindow> window_;
};

}  // namespace riduridiz::ui
