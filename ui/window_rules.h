// The small rules of the main window that are independent of any widget:
// code length, status colours, frame-rate text and the width range.
#pragma once

#include <QColor>
#include <QString>

#include "timecode/relay_status.h"
#include "ui/look.h"

namespace riduridiz::ui {

// Longest code the code field accepts, in user-perceived characters.
inline constexpr int MAX_CODE_GRAPHEMES = 11;

// Number of extended grapheme clusters in `text` (a letter with a combining
// accent, a flag or a ZWJ emoji sequence each count once).
int count_graphemes(const QString& text);

// Whether the code field accepts `text` as the new code.
inline bool is_acceptable_code(const QString& text) { return count_graphemes(text) <= MAX_CODE_GRAPHEMES; }

// Connect button background for a relay status: red idle, orange
// connecting, green connected, magenta failed, grey for any other byte.
QColor status_colour(RelayStatus relay_status);

// The same colour with its HSV value halved, shown while the button is held.
QColor pressed_colour(const QColor& colour);

// "-- fps" for 0, otherwise "N fps".
QString fps_text(int fps);

// `width` limited to the window's allowed range.
int clamp_window_width(int width);

}  // namespace riduridiz::ui
