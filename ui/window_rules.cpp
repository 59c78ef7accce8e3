/*
 * Stateless helpers that derive a count, colour, label or width from their arguments and fixed
 * constants, so call order does not matter.
 */
#include "ui/window_rules.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace riduridiz::ui {

int count_graphemes(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at position 0, so each step lands on a cluster's end: "ab" stops at 1 and
    // 2, then -1, giving 2.
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QColor status_colour(RelayStatus relay_status) {
    switch (relay_status) {
        case RelayStatus::Idle: return Look::STATUS_IDLE;
        case RelayStatus::Connecting: return Look::STATUS_CONNECTING;
        case RelayStatus::Connected: return Look::STATUS_CONNECTED;
        case RelayStatus::Failed: return Look::STATUS_FAILED;
    }
    // Reached when the value matches no enumerator above.
    return Look::STATUS_UNKNOWN;
}

QColor pressed_colour(const QColor& colour) {
    // Float HSV keeps hue and saturation exact; only the brightness halves.
    float h = 0, s = 0, v = 0, a = 0;
    colour.getHsvF(&h, &s, &v, &a);
    // Grey has hue -1, which fromHsvF accepts; toRgb leaves the result in RGB form, which matters
    // because QColor equality also compares the spec.
    return QColor::fromHsvF(h, s, v / 2, a).toRgb();
}

QString fps_text(int fps) {
    if (fps == 0) return QStringLiteral("-- fps");
    return QString::number(fps) + QStringLiteral(" fps");
}

// Both bounds are inclusive; std::clamp requires the minimum not to exceed the maximum.
int clamp_window_width(int width) { return std::clamp(width, Look::MIN_WINDOW_WIDTH, Look::MAX_WINDOW_WIDTH); }

}  // namespace riduridiz::ui
