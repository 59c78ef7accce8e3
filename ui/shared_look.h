// The window's sizes and colours that C++ reads: the rules, the loader and
// the view-model. Those the QML reads as well are properties of the QML
// singleton SharedLook; the rest of the look, read by the QML alone, is the
// QML singleton Look (ui/Look.qml).
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace riduridiz::ui {

class SharedLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString readout_font_family MEMBER READOUT_FONT_FAMILY CONSTANT)
    Q_PROPERTY(int window_height MEMBER WINDOW_HEIGHT CONSTANT)
    Q_PROPERTY(int min_window_width MEMBER MIN_WINDOW_WIDTH CONSTANT)
    Q_PROPERTY(int max_window_width MEMBER MAX_WINDOW_WIDTH CONSTANT)
    Q_PROPERTY(QColor selection MEMBER SELECTION CONSTANT)
    Q_PROPERTY(QColor status_unknown MEMBER STATUS_UNKNOWN CONSTANT)

public:
    static inline const QString READOUT_FONT_FAMILY = QStringLiteral("7-Segment");

    // Window frame.
    static constexpr int WINDOW_HEIGHT = 280;
    static constexpr int MIN_WINDOW_WIDTH = 400;
    static constexpr int MAX_WINDOW_WIDTH = 600;

    // Selected text's background when the system reports no accent.
    static constexpr QColor SELECTION{0x00, 0x78, 0xD4};
    // Connect button by relay status; grey for a byte that is none.
    static constexpr QColor STATUS_IDLE{0xC8, 0x00, 0x00};
    static constexpr QColor STATUS_CONNECTING{0xFF, 0xA5, 0x00};
    static constexpr QColor STATUS_CONNECTED{0x00, 0xC8, 0x00};
    static constexpr QColor STATUS_FAILED{0xC8, 0x00, 0xC8};
    static constexpr QColor STATUS_UNKNOWN{0x64, 0x64, 0x64};
};

}  // namespace riduridiz::ui
