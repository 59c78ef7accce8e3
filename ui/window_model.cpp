/*
 * Setters compare first, store, then emit, so a repeated write stays silent and handlers read the
 * new value. User actions that change a value use the same setters and reach the program by two
 * routes: connect, channel and gain requests are emitted inside the call, while device, mute and
 * code changes wait in the event queue until report_changes compares them with reported_. That
 * second route exists only after begin_change_notifications has run. The device text depends on
 * both the list and the index, so a change to either announces it.
 */
#include "ui/window_model.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>

#include <utility>

#include "ui/look.h"
#include "ui/window_rules.h"

namespace riduridiz::ui {

namespace {

// The models belong to their shared_ptr holders; the QML engine must never
// collect them.
void keep_cpp_owned(QObject* object) { QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership); }

}  // namespace

// Both lists exist from the start and the setters swap null for an empty list, so other methods
// dereference the pointers without a check.
WindowModel::WindowModel()
    : device_names_(std::make_shared<DeviceListModel>()), channel_states_(std::make_shared<ChannelListModel>()) {
    keep_cpp_owned(device_names_.get());
    keep_cpp_owned(channel_states_.get());
    watch_device_names();
}

WindowModel::~WindowModel() = default;

// Unique connections make a second call add no duplicates; it only resets the baseline in
// reported_. Uniqueness needs member-function slots, as Qt cannot compare lambdas.
void WindowModel::begin_change_notifications() {
    reported_ = {device_name_, muted_, code_text_};
    // Queued: the event loop reports a change once it gets to it, so that
    // several writes in between are compared once, against the value
    // reported last.
    const auto queued = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(this, &WindowModel::deviceNameChanged, this, &WindowModel::report_changes, queued);
    connect(this, &WindowModel::mutedChanged, this, &WindowModel::report_changes, queued);
    connect(this, &WindowModel::codeTextChanged, this, &WindowModel::report_changes, queued);
}

// Each notification queues its own call. Muting and unmuting before the loop runs queues two, and
// both find muted_ equal to reported_.muted and emit nothing.
void WindowModel::report_changes() {
    // A handler may destroy the window; stop as soon as it is gone.
    QPointer<WindowModel> alive(this);
    if (device_name_ != reported_.device_name) {
        // Stored before the emit, so a handler that runs a nested event loop does not get the same
        // change reported again.
        reported_.device_name = device_name_;
        emit device_change_requested();
        if (!alive) return;
    }
    if (muted_ != reported_.muted) {
        reported_.muted = muted_;
        emit mute_change_requested();
        if (!alive) return;
    }
    if (code_text_ != reported_.code_text) {
        reported_.code_text = code_text_;
        emit code_change_requested();
    }
}

// --- properties -------------------------------------------------------------

void WindowModel::set_code_text(const QString& text) {
    if (accepted_code_ != text) {
        accepted_code_ = text;
        emit acceptedCodeChanged();
    }
    if (code_text_ != text) {
        code_text_ = text;
        emit codeTextChanged();
    }
}

void WindowModel::set_device_names(std::shared_ptr<DeviceListModel> model) {
    if (!model) model = std::make_shared<DeviceListModel>();
    if (model == device_names_) return;
    // Drops the old list's connections to this object, since other holders may keep changing it
    // after the swap.
    if (device_names_) device_names_->disconnect(this);
    // The QML lets go of the old model before the last reference to it goes.
    keep_cpp_owned(model.get());
    std::shared_ptr<DeviceListModel> old = std::exchange(device_names_, std::move(model));
    watch_device_names();
    emit deviceNamesChanged();
    emit currentDeviceTextChanged();
}

// Passing this as context ends the connections when the WindowModel goes, even if another holder
// keeps the list alive.
void WindowModel::watch_device_names() {
    auto changed = [this] { emit currentDeviceTextChanged(); };
    DeviceListModel* model = device_names_.get();
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
}

void WindowModel::set_device_name(const QString& name) {
    if (device_name_ != name) {
        device_name_ = name;
        emit deviceNameChanged();
    }
}

void WindowModel::set_current_index(int index) {
    if (current_index_ == index) return;
    current_index_ = index;
    emit currentIndexChanged();
    emit currentDeviceTextChanged();
}

QString WindowModel::current_device_text() const {
    // With three names, 0 to 2 give an entry; -1 or 3 falls through, as does an index left behind
    // when the list shrinks.
    if (current_index_ >= 0 && current_index_ < device_names_->size()) return device_names_->at(current_index_);
    return QStringLiteral("No interface");
}

void WindowModel::set_channel_states(std::shared_ptr<ChannelListModel> model) {
    if (!model) model = std::make_shared<ChannelListModel>();
    if (model == channel_states_) return;
    keep_cpp_owned(model.get());
    std::shared_ptr<ChannelListModel> old = std::exchange(channel_states_, std::move(model));
    emit channelStatesChanged();
}

void WindowModel::set_muted(bool muted) {
    if (muted_ != muted) {
        muted_ = muted;
        emit mutedChanged();
    }
}

void WindowModel::set_gain(float gain) {
    if (gain_ == gain) return;
    gain_ = gain;
    emit gainChanged();
}

void WindowModel::set_relay_status(RelayStatus status) {
    if (relay_status_ == status) return;
    relay_status_ = status;
    emit relayStatusChanged();
}

QColor WindowModel::connect_colour() const { return status_colour(relay_status_); }

QColor WindowModel::connect_pressed_colour() const { return pressed_colour(status_colour(relay_status_)); }

void WindowModel::set_fps(int fps) {
    if (fps_ == fps) return;
    fps_ = fps;
    emit fpsChanged();
}

// Qualified because the member's own name hides the free function.
QString WindowModel::fps_text() const { return riduridiz::ui::fps_text(fps_); }

void WindowModel::set_timecode_text(const QString& text) {
    if (timecode_text_ == text) return;
    timecode_text_ = text;
    emit timecodeTextChanged();
}

QColor WindowModel::selection_colour() const {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    const QColor accent = QGuiApplication::palette().color(QPalette::Accent);
    if (accent.isValid()) return accent;
#endif
    // Qt reports no system accent before 6.6.
    return Look::SELECTION;
}

// --- user actions -----------------------------------------------------------

bool WindowModel::editCode(const QString& text) {
    if (!is_acceptable_code(text)) return false;
    set_code_text(text);
    return true;
}

void WindowModel::pressConnect() { emit connect_requested(); }

void WindowModel::selectDevice(int row) {
    // Index handlers still see the old device name here. Moving between two rows with the same
    // name changes the index but makes no device request.
    set_current_index(row);
    set_device_name(device_names_->at(row));  // empty when there is no such row
}

void WindowModel::toggleChannel(int index) { emit channel_toggle_requested(index); }

void WindowModel::moveGain(double value) {
    set_gain(static_cast<float>(value));
    // Sent on every move, even when the value as a float equals the old gain and set_gain stays
    // silent.
    emit gain_change_requested(gain_);
}

// The request follows from mutedChanged, through the queue.
void WindowModel::toggleMute() { set_muted(!muted_); }

}  // namespace riduridiz::ui
