// The main window's view-model: every value the window shows and every rule
// it applies, with the user's actions reported as request signals. The
// layout lives in QML (ui/MainWindow.qml and its parts, loaded by
// WindowLoader), which types its view-model as WindowModel; the program reaches the window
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
    // Names: what the QML sees (properties, their <property>Changed
    // notifications, the invokable user actions) is camelCase, as QML's own
    // names are; the C++ accessors behind the properties and the request
    // signals only the program connects to keep the code base's snake_case.
    // A derived value notifies with the property it derives from.
    //
    // Public state, written by start-up and the window controller.
    Q_PROPERTY(QString codeText READ code_text WRITE set_code_text NOTIFY codeTextChanged)
    Q_PROPERTY(riduridiz::ui::DeviceListModel* deviceNames READ device_names NOTIFY deviceNamesChanged)
    Q_PROPERTY(QString deviceName READ device_name WRITE set_device_name NOTIFY deviceNameChanged)
    Q_PROPERTY(int currentIndex READ current_index WRITE set_current_index NOTIFY currentIndexChanged)
    Q_PROPERTY(riduridiz::ui::ChannelListModel* channelStates READ channel_states NOTIFY channelStatesChanged)
    Q_PROPERTY(bool muted READ muted WRITE set_muted NOTIFY mutedChanged)
    Q_PROPERTY(float gain READ gain WRITE set_gain NOTIFY gainChanged)
    Q_PROPERTY(riduridiz::RelayStatus relayStatus READ relay_status WRITE set_relay_status NOTIFY relayStatusChanged)
    Q_PROPERTY(int fps READ fps WRITE set_fps NOTIFY fpsChanged)
    Q_PROPERTY(QString timecodeText READ timecode_text WRITE set_timecode_text NOTIFY timecodeTextChanged)
    // Derived values the QML draws.
    Q_PROPERTY(QString acceptedCode READ accepted_code NOTIFY acceptedCodeChanged)
    Q_PROPERTY(QString currentDeviceText READ current_device_text NOTIFY currentDeviceTextChanged)
    Q_PROPERTY(QColor connectColour READ connect_colour NOTIFY relayStatusChanged)
    Q_PROPERTY(QColor connectPressedColour READ connect_pressed_colour NOTIFY relayStatusChanged)
    Q_PROPERTY(QString fpsText READ fps_text NOTIFY fpsChanged)
    Q_PROPERTY(QColor selectionColour READ selection_colour CONSTANT)

public:
    WindowModel();
    ~WindowModel() override;

    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    // Takes the current device-name, muted and code-text as the values last
    // reported and starts reporting their changes (device_change_requested,
    // mute_change_requested, code_change_requested). The application calls this as its event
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
    Q_INVOKABLE bool editCode(const QString& text);
    // Left button released on the Connect button.
    Q_INVOKABLE void pressConnect();
    // A row of the device popup was clicked.
    Q_INVOKABLE void selectDevice(int row);
    // A channel toggle was clicked; its state is left to whoever handles
    // channel_toggle_requested.
    Q_INVOKABLE void toggleChannel(int index);
    // The user moved the gain slider to `value`.
    Q_INVOKABLE void moveGain(double value);
    // The Mute button was clicked.
    Q_INVOKABLE void toggleMute();

signals:
    // The six requests the user's actions make of the program, all on the
    // UI thread.
    void connect_requested();
    void channel_toggle_requested(int index);
    // `gain` already holds the value.
    void gain_change_requested(float gain);
    // Changes of device_name, muted and code_text, reported once the event
    // loop gets to them: several writes in between count as one change, and
    // a value written back to the one reported last counts as none.
    void device_change_requested();
    void mute_change_requested();
    void code_change_requested();

    // Property notifications.
    void codeTextChanged();
    void acceptedCodeChanged();
    void deviceNamesChanged();
    void deviceNameChanged();
    void currentIndexChanged();
    void currentDeviceTextChanged();
    void channelStatesChanged();
    void mutedChanged();
    void gainChanged();
    void relayStatusChanged();
    void fpsChanged();
    void timecodeTextChanged();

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
