// Registers a font held in memory with Qt, for this process only.
#pragma once

#include <QByteArray>
#include <QString>

#include "core/result.h"

namespace riduridiz::ui {

// Adds the TrueType data `ttf` to the application fonts and checks that it
// provides the family `family`. Returns the font id for removal; fails with
// why (the font is not left registered) when Qt refuses the data or the
// family is not in it. Needs a QGuiApplication.
Result<int, QString> register_font(const QByteArray& ttf, const QString& family);

}  // namespace riduridiz::ui
