#include "ui/window_loader.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QStyleHints>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <utility>

#include "ui/embedded_font.h"
#include "ui/line_icon.h"
#include "ui/look.h"
#include "ui/ui_font.h"
#include "ui/window_model.h"
#include "ui/window_rules.h"

// The QML files, the font and the icon come from the static QML module
// "Riduridiz.Window" (see ui/CMakeLists.txt).
Q_IMPORT_QML_PLUGIN(Riduridiz_WindowPlugin)

namespace riduridiz::ui {

namespace {

constexpr const char* RESOURCE_ROOT = ":/Riduridiz/Window/";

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
        auto drawn = render_line_icon(file.readAll(), QColor::fromString(QStringLiteral("#") + colour),
                                      requested.isValid() && !requested.isEmpty() ? requested : QSize());
        if (!drawn) qWarning("icon %s: %s", qPrintable(name), qPrintable(drawn.error()));
        const QImage image = drawn ? std::move(drawn).value() : QImage();
        if (size) *size = image.size();
        return image;
    }
};

}  // namespace

WindowLoader::~WindowLoader() {
    // The QML goes first: its bindings still point at the view-model.
    root_.reset();
    if (font_id_ >= 0) QFontDatabase::removeApplicationFont(font_id_);
    if (ui_font_.bundled_id >= 0) QFontDatabase::removeApplicationFont(ui_font_.bundled_id);
}

Result<std::unique_ptr<WindowLoader>, QString> WindowLoader::load(QQmlEngine& engine, WindowModel& model) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return Failure(QStringLiteral("the window needs a QGuiApplication"));
    }
    std::unique_ptr<WindowLoader> self(new WindowLoader);

    QFile font(resource("fonts/seven-segment.ttf"));
    if (!font.open(QIODevice::ReadOnly)) {
        return Failure(QStringLiteral("cannot read the embedded 7-Segment font"));
    }
    const auto font_id = register_font(font.readAll(), Look::READOUT_FONT_FAMILY);
    if (!font_id) {
        return Failure(QStringLiteral("cannot register the embedded 7-Segment font: ") + font_id.error());
    }
    self->font_id_ = *font_id;

    auto ui_font = choose_ui_font(resource("fonts/DejaVuSans.ttf"), Look::READOUT_FONT_FAMILY);
    if (!ui_font) {
        return Failure(QStringLiteral("cannot register the embedded DejaVu Sans font: ") + ui_font.error());
    }
    self->ui_font_ = std::move(ui_font).value();

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Newer Qt can switch the scheme itself; MainWindow.qml sets the dark
    // palette's colours for the versions that cannot.
    QGuiApplication::styleHints()->setColorScheme(Qt::ColorScheme::Dark);
#endif

    if (!engine.imageProvider(QStringLiteral("tinted")))
        engine.addImageProvider(QStringLiteral("tinted"), new TintedIconProvider);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Riduridiz/Window/MainWindow.qml")));
    if (component.isError()) {
        return Failure(QStringLiteral("cannot load the window: ") + component.errorString().trimmed());
    }
    self->root_.reset(component.createWithInitialProperties({{QStringLiteral("windowModel"), QVariant::fromValue(&model)}}));
    self->window_ = qobject_cast<QQuickWindow*>(self->root_.get());
    if (!self->window_) {
        return Failure(QStringLiteral("cannot create the window: ") + component.errorString().trimmed());
    }

    // The window opens at the content's preferred width, within 400..600 px.
    // Its minimum and maximum width carry the range from then on (the QML
    // sets them), so the window system keeps user resizes inside it.
    const double preferred = self->root_->property("preferredWidth").toDouble();
    self->set_width(static_cast<int>(std::ceil(preferred)));
    connect(self->window_.data(), &QWindow::widthChanged, self.get(), &WindowLoader::on_window_width_changed);
    return self;
}

int WindowLoader::width() const { return window_ ? window_->width() : Look::MIN_WINDOW_WIDTH; }

void WindowLoader::set_width(int width) {
    if (!window_) return;
    window_->setWidth(clamp_window_width(width));
}

void WindowLoader::on_window_width_changed(int now) {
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
    }
    // Otherwise the window system answered the correction with the same
    // out-of-range width: it has the last word, and there is no resize fight.
}

}  // namespace riduridiz::ui
