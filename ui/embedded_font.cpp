/*
 * Registers font data with Qt first and checks the family name second, because Qt reports the
 * families only for an id it has already given out.
 */
#include "ui/embedded_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace riduridiz::ui {

Result<int, QString> register_font(const QByteArray& ttf, const QString& family) {
    const int id = QFontDatabase::addApplicationFontFromData(ttf);
    if (id < 0) {
        return Failure(QStringLiteral("the font data for \"%1\" was refused").arg(family));
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.contains(family)) {
        // The caller gets no id on failure, so nobody could remove the font later.
        QFontDatabase::removeApplicationFont(id);
        return Failure(
            QStringLiteral("the font data holds \"%1\", not \"%2\"").arg(families.join(QStringLiteral(", ")), family));
    }
    return id;
}

}  // namespace riduridiz::ui
