#include "ui/embedded_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace riduridiz::ui {

int register_font(const QByteArray& ttf, const QString& family, QString* error) {
    const int id = QFontDatabase::addApplicationFontFromData(ttf);
    if (id < 0) {
        if (error) *error = QStringLiteral("the font data for \"%1\" was refused").arg(family);
        return -1;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.contains(family)) {
        QFontDatabase::removeApplicationFont(id);
        if (error)
            *error = QStringLiteral("the font data holds \"%1\", not \"%2\"").arg(families.join(QStringLiteral(", ")), family);
        return -1;
    }
    return id;
}

}  // namespace riduridiz::ui
