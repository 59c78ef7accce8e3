/*
 * Picks the plain-text family by checking what the requested system font resolves to, and replaces
 * the application font only after the bundled one has registered.
 */
#include "ui/ui_font.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include "ui/embedded_font.h"

namespace riduridiz::ui {

bool serves_plain_text(const QString& resolved, const QString& readout_family) {
    // Letter case is ignored, so "7-segment" is refused like "7-Segment".
    if (resolved.isEmpty() || resolved.compare(readout_family, Qt::CaseInsensitive) == 0) return false;
    return QFontDatabase::writingSystems(resolved).contains(QFontDatabase::Latin);
}

Result<UiFont, QString> choose_ui_font(const QString& bundled_file, const QString& readout_family) {
    UiFont chosen;
    QFont font = QGuiApplication::font();
    chosen.system_family = font.family();
    // QFont::family() only echoes the request; QFontInfo gives the family actually matched, which
    // may differ.
    const QString resolved = QFontInfo(font).family();
    if (serves_plain_text(resolved, readout_family)) {
        chosen.family = resolved;
        return chosen;
    }
    QFile file(bundled_file);
    if (!file.open(QIODevice::ReadOnly)) return Failure(QStringLiteral("cannot read %1").arg(bundled_file));
    const auto registered = register_font(file.readAll(), QLatin1String(BUNDLED_UI_FONT_FAMILY));
    if (!registered) return Failure(registered.error());
    chosen.bundled_id = *registered;
    // Only the families change on this copy of the system font, so its size and weight carry over.
    font.setFamilies({QLatin1String(BUNDLED_UI_FONT_FAMILY)});
    QGuiApplication::setFont(font);
    chosen.family = QFontInfo(QGuiApplication::font()).family();
    return chosen;
}

}  // namespace riduridiz::ui
