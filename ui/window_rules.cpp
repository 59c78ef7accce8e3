#include "ui/window_rules.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace riduridiz::ui {

int count_graphemes(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QColor status_colour(RelayStatus relay_status) {
    switch (relay_status) {
        case RelayStatus::Idle: return QColor(0xC8, 0x00, 0x00);
        case RelayStatus::Connecting: return QColor(0xFF, 0xA5, 0x00);
        case RelayStatus::Connected: return QColor(0x00, 0xC8, 0x00);
        case RelayStatus::Failed: return QColor(0xC8, 0x00, 0xC8);
    }
    return QColor(0x64, 0x64, 0x64);
}

QColor pressed_colour(const QColor& colour) {
    // Float HSV keeps hue and saturation exact; only the brightness halves.
    float h = 0, s = 0, v = 0, a = 0;
    colour.getHsvF(&h, &s, &v, &a);
    return QColor::fromHsvF(h, s, v / 2, a).toRgb();
}

QString fps_text(int fps) {
    if (fps == 0) return QStringLiteral("-- fps");
    return QString::number(fps) + QStringLiteral(" fps");
}

int clamp_window_width(int width) { return std::clamp(width, MIN_WINDOW_WIDTH, MAX_WINDOW_WIDTH); }

}  // namespace riduridiz::ui
