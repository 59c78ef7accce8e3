// The font of the window's plain texts (labels, buttons, the device list).
// The system's UI font when the font database can draw it; otherwise the
// bundled DejaVu Sans. Without this choice, a system whose UI font is not
// installed (Wine without Windows' fonts) draws every label with the first
// family Qt knows, which is the readout's "7-Segment": that face must stay
// the readout's alone.
#pragma once

#include <QString>

#include "core/result.h"

namespace riduridiz::ui {

inline constexpr const char* BUNDLED_UI_FONT_FAMILY = "DejaVu Sans";

// Whether `resolved`, the family the font database draws a requested font
// with, serves plain text: any family but the readout's that writes Latin
// (not a symbol or icon font).
bool serves_plain_text(const QString& resolved, const QString& readout_family);

struct UiFont {
    QString system_family;  // the system's UI font, as requested
    QString family;         // what plain text is drawn with
    int bundled_id = -1;    // the registered bundled font, or -1
};

// Leaves the application font alone when the system's serves plain text;
// otherwise registers the bundled font (read from `bundled_file`, only
// then) and makes it the application font at the system font's size. Needs
// a QGuiApplication and the readout font registered first. Fails with why
// when the bundled font cannot be read or is refused.
Result<UiFont, QString> choose_ui_font(const QString& bundled_file, const QString& readout_family);

}  // namespace riduridiz::ui
