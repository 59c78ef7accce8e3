// The main window's view-model: every value the window shows and every rule
// it applies, with the user's actions reported as Qt signals. The look lives
// in QML (ui/MainWindow.qml and its parts, loaded by WindowLoader), which
// types its view-model as WindowModel; the program reaches the window
// through these properties and signals only.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "timecode/relay_status.h"
#include "ui/channel_list_model.h"
#include "ui/device_list_model.h"

namespace riduridiz::ui {

class WindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes the view-model and hands it to MainWindow.")
    // Public state, written by start-up and the window controller.
    Q_PROPERTY(QString code_text READ code_text WRITE set_code_text NOTIFY code_text_changed)
    Q_PROPERTY(riduridiz::ui::DeviceListModel* device_names READ device_names NOTIFY device_names_changed)
    Q_PROPERTY(QString device_name READ device_name WRITE set_device_name NOTIFY device_name_changed)
    Q_PROPERTY(int current_index READ current_index WRITE set_current_index NOTIFY current_index_changed)
    Q_PROPERTY(riduridiz::ui::ChannelListModel* channel_states READ channel_states NOTIFY channel_states_changed)
    Q_PROPERTY(bool muted READ muted WRITE set_muted NOTIFY muted_changed)
    Q_PROPERTY(float gain READ gain WRITE set_gain NOTIFY gain_value_changed)
    Q_PROPERTY(riduridiz::RelayStatus relay_status READ relay_status WRITE set_relay_status NOTIFY relay_status_changed)
    Q_PROPERTY(int fps READ fps WRITE set_fps NOTIFY fps_changed)
    Q_PROPERTY(QString timecode_text READ timecode_text WRITE set_timecode_text NOTIFY timecode_text_changed)
    // Derived values the QML draws.
    Q_PROPERTY(QString accepted_code READ accepted_code NOTIFY accepted_code_changed)
    Q_PROPERTY(QString current_device_text READ current_device_text NOTIFY current_device_text_changed)
    Q_PROPERTY(QColor connect_colour READ connect_colour NOTIFY relay_status_changed)
    Q_PROPERTY(QColor connect_pressed_colour READ connect_pressed_colour NOTIFY relay_status_changed)
    Q_PROPERTY(QString fps_text READ fps_text NOTIFY fps_changed)
    Q_PROPERTY(QColor selection_colour READ selection_colour CONSTANT)

public:
    WindowModel();
    ~WindowModel() override;

    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    // Takes the current device-name, muted and code-text as the values last
    // reported and starts reporting their changes (device_selected,
    // mute_toggled, code_edited). The application calls this as its event
    // loop starts, so that start-up's own writes are never reported.
    void begin_change_notifications();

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

    // The status byte as read; values outside the enum show grey.
    RelayStatus relay_status() const { return relay_status_; }
    void set_relay_status(RelayStatus status);
    QColor connect_colour() const;
    QColor connect_pressed_colour() const;

    int fps() const { return fps_; }
    void set_fps(int fps);
    QString fps_text() const;

    const QString& timecode_text() const { return timecode_text_; }
    void set_timecode_text(const QString& text);

    QColor selection_colour() const;

    // --- user actions, called by the QML ----------------------------------
    // An edit of the code field. Accepts texts of up to 11 graphemes (into
    // code_text and accepted_code) and returns true; otherwise changes
    // nothing and returns false, and the field shows accepted_code again.
    Q_INVOKABLE bool edit_code(const QString& text);
    // Left button released on the Connect button.
    Q_INVOKABLE void press_connect();
    // A row of the device popup was clicked.
    Q_INVOKABLE void select_device(int row);
    // A channel toggle was clicked; its state is left to whoever handles
    // channel_toggled.
    Q_INVOKABLE void toggle_channel(int index);
    // The user moved the gain slider to `value`.
    Q_INVOKABLE void move_gain(double value);
    // The Mute button was clicked.
    Q_INVOKABLE void toggle_mute();

signals:
    // The six user actions, all on the UI thread.
    void connect_clicked();
    void channel_toggled(int index);
    // `gain` already holds the value.
    void gain_changed(float gain);
    // Changes of device_name, muted and code_text, reported once the event
    // loop gets to them: several writes in between count as one change, and
    // a value written back to the one reported last counts as none.
    void device_selected();
    void mute_toggled();
    void code_edited();

    // Property notifications.
    void code_text_changed();
    void accepted_code_changed();
    void device_names_changed();
    void device_name_changed();
    void current_index_changed();
    void current_device_text_changed();
    void channel_states_changed();
    void muted_changed();
    void gain_value_changed();
    void relay_status_changed();
    void fps_changed();
    void timecode_text_changed();

private:
    void report_changes();
    void watch_device_names();

    QString code_text_;
    QString accepted_code_;
    std::shared_ptr<DeviceListModel> device_names_;
    QString device_name_;
    int current_index_ = -1;
    std::shared_ptr<ChannelListModel> channel_states_;
    bool muted_ = false;
    float gain_ = 0.0f;
    RelayStatus relay_status_ = RelayStatus::Idle;
    int fps_ = 0;
    QString timecode_text_ = QStringLiteral("00:00:00:00");

    // The values last reported by the change notifications.
    struct Reported {
        QString device_name;
        bool muted = false;
        QString code_text;
    } reported_;
};

}  // namespace riduridiz::ui
