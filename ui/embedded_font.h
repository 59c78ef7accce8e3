// Registers a font held in memory with Qt, for this process only.
#pragma once

#include <QByteArray>
#include <QString>

namespace riduridiz::ui {

// Adds the TrueType data `ttf` to the application fonts and checks that it
// provides the family `family`. Returns the font id for removal, or -1 (the
// font is not left registered) and sets `error` when Qt refuses the data or
// the family is not in it. Needs a QGuiApplication.
int register_font(const QByteArray& ttf, const QString& family, QString* error);

}  // namespace riduridiz::ui
