// The program's only window: code field, Connect button, device selector,
// frame-rate label, gain slider, channel toggles, Mute button and the large
// timecode readout.
//
// The look lives in QML (ui/*.qml); this class holds every value the window
// shows and every rule it applies, so that the program reaches the window
// through properties and callbacks only and the QML stays presentation.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <functional>
#include <memory>

#include "ui/channel_list_model.h"
#include "ui/device_list_model.h"

class QQmlEngine;


namespace riduridiz::ui {

class AppWindow : public QObject {
    Q_OBJECT
    // Public state, written by start-up and the window controller.
    Q_PROPERTY(QString code_text READ code_text WRITE set_code_text NOTIFY code_text_changed)
    Q_PROPERTY(riduridiz::ui::DeviceListModel* device_names READ device_names NOTIFY device_names_changed)
    Q_PROPERTY(QString device_name READ device_name WRITE set_device_name NOTIFY device_name_changed)
    Q_PROPERTY(int current_index READ current_index WRITE set_current_index NOTIFY current_index_changed)
    Q_PROPERTY(riduridiz::ui::ChannelListModel* channel_states READ channel_states NOTIFY channel_states_changed)
    Q_PROPERTY(bool muted READ muted WRITE set_muted NOTIFY muted_changed)
    Q_PROPERTY(float gain READ gain WRITE set_gain NOTIFY gain_changed)
    Q_PROPERTY(int relay_status READ relay_status WRITE set_relay_status NOTIFY relay_status_changed)
    Q_PROPERTY(int fps READ fps WRITE set_fps NOTIFY fps_changed)
    Q_PROPERTY(QString timecode_text READ timecode_text WRITE set_timecode_text NOTIFY timecode_text_changed)
    Q_PROPERTY(int width READ width WRITE set_width NOTIFY width_changed)
    // Derived values the QML draws.
    Q_PROPERTY(QString accepted_code READ accepted_code NOTIFY accepted_code_changed)
    Q_PROPERTY(QString current_device_text READ current_device_text NOTIFY current_device_text_changed)
    Q_PROPERTY(QColor connect_colour READ connect_colour NOTIFY relay_status_changed)
    Q_PROPERTY(QColor connect_pressed_colour READ connect_pressed_colour NOTIFY relay_status_changed)
    Q_PROPERTY(QString fps_text READ fps_text NOTIFY fps_changed)
    Q_PROPERTY(QColor selection_colour READ selection_colour CONSTANT)

public:
    // Builds the window hidden: registers the embedded "7-Segment" font,
    // forces the dark palette and loads the QML. Needs a QGuiApplication.
    // Returns null and sets `error` (when given) if the font or the QML
    // cannot be loaded.
    static std::unique_ptr<AppWindow> create(QString* error = nullptr);
    ~AppWindow() override;

    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Shows the window, takes the change-notification baseline and runs the
    // event loop until the window is closed; hides it and returns the loop's
    // result.
    int run();

    // Takes the current device-name, muted and code-text as the values last
    // reported and starts watching them. run() calls this as the loop starts;
    // code that drives the event loop itself (tests, screenshots) calls it
    // directly. Writes before it are never reported.
    void begin_change_notifications();

    QQuickWindow* quick_window() const { return window_; }

    // --- properties -------------------------------------------------------
    const QString& code_text() const { return code_text_; }
    // Also makes `text` the code a rejected edit falls back to.
    void set_code_text(const QString& text);
    const QString& accepted_code() const { return accepted_code_; }

    DeviceListModel* device_names() const { return device_names_.get(); }
    const std::shared_ptr<DeviceListModel>& device_names_model() const { return device_names_; }
    // Shows `model` from now on; the window keeps a reference. Null means an empty list.
    void set_device_names(std::shared_ptr<DeviceListModel> model);

    const QString& device_name() const { return device_name_; }
    void set_device_name(const QString& name);

    // Selector row, -1 for none. Out-of-range values show "No interface".
    int current_index() const { return current_index_; }
    void set_current_index(int index);
    // The selector's closed text: the entry at current_index, or "No interface".
    QString current_device_text() const;

    ChannelListModel* channel_states() const { return channel_states_.get(); }
    const std::shared_ptr<ChannelListModel>& channel_states_model() const { return channel_states_; }
    // Shows `model` from now on; the window keeps a reference. Null means an empty list.
    void set_channel_states(std::shared_ptr<ChannelListModel> model);

    bool muted() const { return muted_; }
    void set_muted(bool muted);

    float gain() const { return gain_; }
    void set_gain(float gain);

    int relay_status() const { return relay_status_; }
    void set_relay_status(int status);
    QColor connect_colour() const;
    QColor connect_pressed_colour() const;

    int fps() const { return fps_; }
    void set_fps(int fps);
    QString fps_text() const;

    const QString& timecode_text() const { return timecode_text_; }
    void set_timecode_text(const QString& text);

    // Window width. Writes are clamped to 400..600 px, and the window's
    // size limits ask the window system for the same range. A width outside
    // it that arrives anyway is corrected once; a window system that insists
    // on it keeps it.
    int width() const;
    void set_width(int width);

    QColor selection_colour() const;

    // --- callbacks --------------------------------------------------------
    // Each replaces the previous handler; an empty function removes it. All
    // run on the UI thread. A callback without a handler does nothing.
    void on_connect_clicked(std::function<void()> handler) { connect_clicked_ = std::move(handler); }
    void on_channel_toggled(std::function<void(int)> handler) { channel_toggled_ = std::move(handler); }
    void on_gain_changed(std::function<void(float)> handler) { gain_changed_ = std::move(handler); }
    // Change notifications of device_name, muted and code_text.
    void on_device_selected(std::function<void()> handler) { device_selected_ = std::move(handler); }
    void on_mute_toggled(std::function<void()> handler) { mute_toggled_ = std::move(handler); }
    void on_code_edited(std::function<void()> handler) { code_edited_ = std::move(handler); }

    // --- user actions, called by the QML ----------------------------------
    // An edit of the code field. Accepts texts of up to 11 graphemes (into
    // code_text and accepted_code) and returns true; otherwise changes
    // nothing and returns false, and the field shows accepted_code again.
    Q_INVOKABLE bool edit_code(const QString& text);
    // Left button released on the Connect button.
    Q_INVOKABLE void press_connect();
    // A row of the device popup was clicked.
    Q_INVOKABLE void select_device(int row);
    // A channel toggle was clicked; its state is left to the handler.
    Q_INVOKABLE void toggle_channel(int index);
    // The user moved the gain slider to `value`.
    Q_INVOKABLE void move_gain(double value);
    // The Mute button was clicked.
    Q_INVOKABLE void toggle_mute();

signals:
    void code_text_changed();
    void accepted_code_changed();
    void device_names_changed();
    void device_name_changed();
    void current_index_changed();
    void current_device_text_changed();
    void channel_states_changed();
    void muted_changed();
    void gain_changed();
    void relay_status_changed();
    void fps_changed();
    void timecode_text_changed();
    void width_changed();

private:
    AppWindow();

    void watched_value_written();
    void run_change_handlers();
    void watch_device_names();
    void on_window_width_changed(int width);

    QString code_text_;
    QString accepted_code_;
    std::shared_ptr<DeviceListModel> device_names_;
    QString device_name_;
    int current_index_ = -1;
    std::shared_ptr<ChannelListModel> channel_states_;
    bool muted_ = false;
    float gain_ = 0.0f;
    int relay_status_ = 0;
    int fps_ = 0;
    QString timecode_text_ = QStringLiteral("00:00:00:00");

    std::function<void()> connect_clicked_;
    std::function<void(int)> channel_toggled_;
    std::function<void(float)> gain_changed_;
    std::function<void()> device_selected_;
    std::function<void()> mute_toggled_;
    std::function<void()> code_edited_;

    // Change notifications: the values last reported, whether watching has
    // started, and whether a run of the handlers is already queued.
    struct Reported {
        QString device_name;
        bool muted = false;
        QString code_text;
    } reported_;
    bool watching_ = false;
    bool handlers_queued_ = false;

    // The out-of-range width last corrected, 0 when no correction is in
    // force.
    int corrected_from_ = 0;

    int font_id_ = -1;
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<QObject> root_;
};

}  // namespace riduridiz::ui
