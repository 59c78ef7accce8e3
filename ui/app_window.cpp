#include "ui/app_window.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <utility>

#include "ui/embedded_font.h"
#include "ui/line_icon.h"
#include "ui/window_rules.h"

// The QML files, the font and the icon come from the static QML module
// "Riduridiz.Window" (see ui/CMakeLists.txt).
Q_IMPORT_QML_PLUGIN(Riduridiz_WindowPlugin)

namespace riduridiz::ui {

namespace {

constexpr const char* RESOURCE_ROOT = ":/Riduridiz/Window/";
constexpr const char* FONT_FAMILY = "7-Segment";

QString resource(const char* name) { return QString::fromLatin1(RESOURCE_ROOT) + QString::fromLatin1(name); }

// Serves "image://tinted/NAME/RRGGBB": the embedded SVG icon NAME drawn in the
// colour RRGGBB (its currentColor). Drawn by our own line-icon painter, not
// an SVG image plugin, which the Windows Qt does not have.
class TintedIconProvider : public QQuickImageProvider {
public:
    TintedIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
        const qsizetype slash = id.lastIndexOf(u'/');
        const QString name = id.left(slash);
        const QString colour = slash < 0 ? QStringLiteral("FFFFFF") : id.mid(slash + 1);
        if (name.contains(u'/') || name.contains(u'.') || name.isEmpty()) return {};
        QFile file(resource("icons/") + name + QStringLiteral(".svg"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QString error;
        QImage image = render_line_icon(file.readAll(), QColor::fromString(QStringLiteral("#") + colour),
                                        requested.isValid() && !requested.isEmpty() ? requested : QSize(), &error);
        if (image.isNull()) qWarning("icon %s: %s", qPrintable(name), qPrintable(error));
        if (size) *size = image.size();
        return image;
    }
};

// The models belong to their shared_ptr holders; the QML engine must never
// collect them.
void keep_cpp_owned(QObject* object) { QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership); }

void set_error(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

AppWindow::AppWindow()
    : device_names_(std::make_shared<DeviceListModel>()), channel_states_(std::make_shared<ChannelListModel>()) {
    keep_cpp_owned(device_names_.get());
    keep_cpp_owned(channel_states_.get());
    watch_device_names();
}

AppWindow::~AppWindow() {
    // The QML goes first: its bindings still point at this object and the models.
    root_.reset();
    engine_.reset();
    if (font_id_ >= 0) QFontDatabase::removeApplicationFont(font_id_);
}

std::unique_ptr<AppWindow> AppWindow::create(QString* error) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        set_error(error, QStringLiteral("the window needs a QGuiApplication"));
        return nullptr;
    }
    std::unique_ptr<AppWindow> self(new AppWindow);

    QFile font(resource("fonts/seven-segment.ttf"));
    if (!font.open(QIODevice::ReadOnly)) {
        set_error(error, QStringLiteral("cannot read the embedded 7-Segment font"));
        return nullptr;
    }
    QString font_error;
    self->font_id_ = register_font(font.readAll(), QLatin1String(FONT_FAMILY), &font_error);
    if (self->font_id_ < 0) {
        set_error(error, QStringLiteral("cannot register the embedded 7-Segment font: ") + font_error);
        return nullptr;
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Newer Qt can switch the scheme itself; AppWindow.qml sets the dark
    // palette's colours for the versions that cannot.
    QGuiApplication::styleHints()->setColorScheme(Qt::ColorScheme::Dark);
#endif

    self->engine_ = std::make_unique<QQmlEngine>();
    self->engine_->addImageProvider(QStringLiteral("tinted"), new TintedIconProvider);
    QQmlComponent component(self->engine_.get(), QUrl(QStringLiteral("qrc:/Riduridiz/Window/AppWindow.qml")));
    if (component.isError()) {
        set_error(error, QStringLiteral("cannot load the window: ") + component.errorString().trimmed());
        return nullptr;
    }
    self->root_.reset(component.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject*>(self.get())}}));
    self->window_ = qobject_cast<QQuickWindow*>(self->root_.get());
    if (!self->window_) {
        set_error(error, QStringLiteral("cannot create the window: ") + component.errorString().trimmed());
        return nullptr;
    }

    // The window opens at the content's preferred width, within 400..600 px.
    // Its minimum and maximum width carry the range from then on (the QML
    // sets them), so the window system keeps user resizes inside it.
    const double preferred = self->root_->property("preferredWidth").toDouble();
    self->set_width(static_cast<int>(std::ceil(preferred)));
    connect(self->window_.data(), &QWindow::widthChanged, self.get(), &AppWindow::on_window_width_changed);
    return self;
}

int AppWindow::run() {
    window_->show();
    begin_change_notifications();
    const int result = QGuiApplication::exec();
    if (window_) window_->hide();
    return result;
}

void AppWindow::begin_change_notifications() {
    reported_ = {device_name_, muted_, code_text_};
    watching_ = true;
}

// --- change notifications ---------------------------------------------------

void AppWindow::watched_value_written() {
    // One queued run per event-loop pass: several writes in between are
    // compared only once, against the value reported last.
    if (!watching_ || handlers_queued_) return;
    handlers_queued_ = true;
    QMetaObject::invokeMethod(this, &AppWindow::run_change_handlers, Qt::QueuedConnection);
}

void AppWindow::run_change_handlers() {
    handlers_queued_ = false;
    // A handler may destroy the window; stop as soon as it is gone.
    QPointer<AppWindow> alive(this);
    auto report = [&](auto& handler) {
        auto copy = handler;  // the handler may replace itself
        if (copy) copy();
        return !alive.isNull();
    };
    if (device_name_ != reported_.device_name) {
        reported_.device_name = device_name_;
        if (!report(device_selected_)) return;
    }
    if (muted_ != reported_.muted) {
        reported_.muted = muted_;
        if (!report(mute_toggled_)) return;
    }
    if (code_text_ != reported_.code_text) {
        reported_.code_text = code_text_;
        report(code_edited_);
    }
}

// --- properties -------------------------------------------------------------

void AppWindow::set_code_text(const QString& text) {
    if (accepted_code_ != text) {
        accepted_code_ = text;
        emit accepted_code_changed();
    }
    if (code_text_ != text) {
        code_text_ = text;
        emit code_text_changed();
    }
    watched_value_written();
}

void AppWindow::set_device_names(std::shared_ptr<DeviceListModel> model) {
    if (!model) model = std::make_shared<DeviceListModel>();
    if (model == device_names_) return;
    if (device_names_) device_names_->disconnect(this);
    // The QML lets go of the old model before the last reference to it goes.
    keep_cpp_owned(model.get());
    std::shared_ptr<DeviceListModel> old = std::exchange(device_names_, std::move(model));
    watch_device_names();
    emit device_names_changed();
    emit current_device_text_changed();
}

void AppWindow::watch_device_names() {
    auto changed = [this] { emit current_device_text_changed(); };
    DeviceListModel* model = device_names_.get();
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
}

void AppWindow::set_device_name(const QString& name) {
    if (device_name_ != name) {
        device_name_ = name;
        emit device_name_changed();
    }
    watched_value_written();
}

void AppWindow::set_current_index(int index) {
    if (current_index_ == index) return;
    current_index_ = index;
    emit current_index_changed();
    emit current_device_text_changed();
}

QString AppWindow::current_device_text() const {
    if (current_index_ >= 0 && current_index_ < device_names_->size()) return device_names_->at(current_index_);
    return QStringLiteral("No interface");
}

void AppWindow::set_channel_states(std::shared_ptr<ChannelListModel> model) {
    if (!model) model = std::make_shared<ChannelListModel>();
    if (model == channel_states_) return;
    keep_cpp_owned(model.get());
    std::shared_ptr<ChannelListModel> old = std::exchange(channel_states_, std::move(model));
    emit channel_states_changed();
}

void AppWindow::set_muted(bool muted) {
    if (muted_ != muted) {
        muted_ = muted;
        emit muted_changed();
    }
    watched_value_written();
}

void AppWindow::set_gain(float gain) {
    if (gain_ == gain) return;
    gain_ = gain;
    emit gain_changed();
}

void AppWindow::set_relay_status(int status) {
    if (relay_status_ == status) return;
    relay_status_ = status;
    emit relay_status_changed();
}

QColor AppWindow::connect_colour() const { return status_colour(relay_status_); }

QColor AppWindow::connect_pressed_colour() const { return pressed_colour(status_colour(relay_status_)); }

void AppWindow::set_fps(int fps) {
    if (fps_ == fps) return;
    fps_ = fps;
    emit fps_changed();
}

QString AppWindow::fps_text() const { return riduridiz::ui::fps_text(fps_); }

void AppWindow::set_timecode_text(const QString& text) {
    if (timecode_text_ == text) return;
    timecode_text_ = text;
    emit timecode_text_changed();
}

int AppWindow::width() const { return window_ ? window_->width() : MIN_WINDOW_WIDTH; }

void AppWindow::set_width(int width) {
    if (!window_) return;
    window_->setWidth(clamp_window_width(width));
}

void AppWindow::on_window_width_changed(int now) {
    // The width as reported, in order: reports can queue up, and the
    // window's own width may already be a later one.
    const int clamped = clamp_window_width(now);
    if (clamped == now) {
        // Any in-range width but the correction's own ends that correction.
        if (corrected_from_ != 0 && now != clamp_window_width(corrected_from_)) corrected_from_ = 0;
    } else if (now != corrected_from_) {
        // A platform that ignores the limits, or code going around
        // set_width: asked back into range, once.
        corrected_from_ = now;
        window_->setWidth(clamped);
        return;
    }
    // Otherwise the window system answered the correction with the same
    // out-of-range width: it has the last word, and there is no resize fight.
    emit width_changed();
}

QColor AppWindow::selection_colour() const {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    const QColor accent = QGuiApplication::palette().color(QPalette::Accent);
    if (accent.isValid()) return accent;
#endif
    // Qt reports no system accent before 6.6.
    return QColor(0x00, 0x78, 0xD4);
}

// --- user actions -----------------------------------------------------------

bool AppWindow::edit_code(const QString& text) {
    if (!is_acceptable_code(text)) return false;
    set_code_text(text);
    return true;
}

void AppWindow::press_connect() {
    auto handler = connect_clicked_;
    if (handler) handler();
}

void AppWindow::select_device(int row) {
    set_current_index(row);
    set_device_name(device_names_->at(row));  // empty when there is no such row
}

void AppWindow::toggle_channel(int index) {
    auto handler = channel_toggled_;
    if (handler) handler(index);
}

void AppWindow::move_gain(double value) {
    set_gain(static_cast<float>(value));
    auto handler = gain_changed_;
    if (handler) handler(gain_);
}

void AppWindow::toggle_mute() { set_muted(!muted_); }

}  // namespace riduridiz::ui
