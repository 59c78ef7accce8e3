// The window's sizes and colours, in one place, for the C++ (the rules,
// the loader, the view-model) and, as the QML singleton Look, for the QML.
// The QML reads each constant under its camelCase name (WINDOW_HEIGHT as
// Look.windowHeight).
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace riduridiz::ui {

class Look : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString readoutFontFamily MEMBER READOUT_FONT_FAMILY CONSTANT)
    Q_PROPERTY(int windowHeight MEMBER WINDOW_HEIGHT CONSTANT)
    Q_PROPERTY(int minWindowWidth MEMBER MIN_WINDOW_WIDTH CONSTANT)
    Q_PROPERTY(int maxWindowWidth MEMBER MAX_WINDOW_WIDTH CONSTANT)
    Q_PROPERTY(QColor selection MEMBER SELECTION CONSTANT)
    Q_PROPERTY(QColor statusUnknown MEMBER STATUS_UNKNOWN CONSTANT)
    Q_PROPERTY(int padding MEMBER PADDING CONSTANT)
    Q_PROPERTY(int topBarHeight MEMBER TOP_BAR_HEIGHT CONSTANT)
    Q_PROPERTY(int rowHeight MEMBER ROW_HEIGHT CONSTANT)
    Q_PROPERTY(int connectWidth MEMBER CONNECT_WIDTH CONSTANT)
    Q_PROPERTY(int buttonBorder MEMBER BUTTON_BORDER CONSTANT)
    Q_PROPERTY(int buttonFontSize MEMBER BUTTON_FONT_SIZE CONSTANT)
    Q_PROPERTY(int colourAnimationMs MEMBER COLOUR_ANIMATION_MS CONSTANT)
    Q_PROPERTY(int sliderHeight MEMBER SLIDER_HEIGHT CONSTANT)
    Q_PROPERTY(int channelHeight MEMBER CHANNEL_HEIGHT CONSTANT)
    Q_PROPERTY(int channelGap MEMBER CHANNEL_GAP CONSTANT)
    Q_PROPERTY(int channelBorder MEMBER CHANNEL_BORDER CONSTANT)
    Q_PROPERTY(int muteHeight MEMBER MUTE_HEIGHT CONSTANT)
    Q_PROPERTY(int muteFontSize MEMBER MUTE_FONT_SIZE CONSTANT)
    Q_PROPERTY(int selectorPadding MEMBER SELECTOR_PADDING CONSTANT)
    Q_PROPERTY(int arrowWidth MEMBER ARROW_WIDTH CONSTANT)
    Q_PROPERTY(int arrowHeight MEMBER ARROW_HEIGHT CONSTANT)
    Q_PROPERTY(int arrowStroke MEMBER ARROW_STROKE CONSTANT)
    Q_PROPERTY(int popupMinWidth MEMBER POPUP_MIN_WIDTH CONSTANT)
    Q_PROPERTY(int checkMarkSize MEMBER CHECK_MARK_SIZE CONSTANT)
    Q_PROPERTY(int readoutFontSize MEMBER READOUT_FONT_SIZE CONSTANT)
    Q_PROPERTY(double codeFieldShare MEMBER CODE_FIELD_SHARE CONSTANT)
    Q_PROPERTY(double codeInputShare MEMBER CODE_INPUT_SHARE CONSTANT)
    Q_PROPERTY(double selectorShare MEMBER SELECTOR_SHARE CONSTANT)
    Q_PROPERTY(QColor background MEMBER BACKGROUND CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER FOREGROUND CONSTANT)
    Q_PROPERTY(QColor paletteBase MEMBER PALETTE_BASE CONSTANT)
    Q_PROPERTY(QColor paletteButton MEMBER PALETTE_BUTTON CONSTANT)
    Q_PROPERTY(QColor paletteLight MEMBER PALETTE_LIGHT CONSTANT)
    Q_PROPERTY(QColor paletteMidlight MEMBER PALETTE_MIDLIGHT CONSTANT)
    Q_PROPERTY(QColor paletteMid MEMBER PALETTE_MID CONSTANT)
    Q_PROPERTY(QColor paletteDark MEMBER PALETTE_DARK CONSTANT)
    Q_PROPERTY(QColor selectedText MEMBER SELECTED_TEXT CONSTANT)
    Q_PROPERTY(QColor codeField MEMBER CODE_FIELD CONSTANT)
    Q_PROPERTY(QColor codeText MEMBER CODE_TEXT CONSTANT)
    Q_PROPERTY(QColor border MEMBER BORDER CONSTANT)
    Q_PROPERTY(QColor selector MEMBER SELECTOR CONSTANT)
    Q_PROPERTY(QColor popup MEMBER POPUP CONSTANT)
    Q_PROPERTY(QColor popupRow MEMBER POPUP_ROW CONSTANT)
    Q_PROPERTY(QColor popupRowHover MEMBER POPUP_ROW_HOVER CONSTANT)
    Q_PROPERTY(QColor scrollIndicator MEMBER SCROLL_INDICATOR CONSTANT)
    Q_PROPERTY(QColor channelOn MEMBER CHANNEL_ON CONSTANT)
    Q_PROPERTY(QColor channelOff MEMBER CHANNEL_OFF CONSTANT)
    Q_PROPERTY(QColor channelTextOn MEMBER CHANNEL_TEXT_ON CONSTANT)
    Q_PROPERTY(QColor channelTextOff MEMBER CHANNEL_TEXT_OFF CONSTANT)
    Q_PROPERTY(QColor mute MEMBER MUTE CONSTANT)
    Q_PROPERTY(QColor muteBorder MEMBER MUTE_BORDER CONSTANT)
    Q_PROPERTY(QColor muted MEMBER MUTED CONSTANT)
    Q_PROPERTY(QColor mutedBorder MEMBER MUTED_BORDER CONSTANT)
    Q_PROPERTY(QColor muteText MEMBER MUTE_TEXT CONSTANT)
    Q_PROPERTY(QColor readout MEMBER READOUT CONSTANT)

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

    // The rest the QML alone reads.
    // Top bar and control block: padding on all sides, spacing between rows.
    static constexpr int PADDING = 10;
    static constexpr int TOP_BAR_HEIGHT = 50;
    // Code field, Connect label box, device row, popup rows.
    static constexpr int ROW_HEIGHT = 30;
    static constexpr int CONNECT_WIDTH = 100;
    // Connect and Mute borders.
    static constexpr int BUTTON_BORDER = 2;
    // Connect label and code text, in px.
    static constexpr int BUTTON_FONT_SIZE = 15;
    static constexpr int COLOUR_ANIMATION_MS = 50;
    static constexpr int SLIDER_HEIGHT = 20;
    static constexpr int CHANNEL_HEIGHT = 24;
    static constexpr int CHANNEL_GAP = 4;
    static constexpr int CHANNEL_BORDER = 1;
    // The Mute button's least height; it takes any height to spare.
    static constexpr int MUTE_HEIGHT = 25;
    static constexpr int MUTE_FONT_SIZE = 13;
    // Device selector: padding and spacing inside the field and rows.
    static constexpr int SELECTOR_PADDING = 5;
    static constexpr int ARROW_WIDTH = 10;
    static constexpr int ARROW_HEIGHT = 20;
    static constexpr int ARROW_STROKE = 2;
    static constexpr int POPUP_MIN_WIDTH = 120;
    static constexpr int CHECK_MARK_SIZE = 14;
    static constexpr int READOUT_FONT_SIZE = 90;

    // Shares of a width.
    static constexpr double CODE_FIELD_SHARE = 0.6;  // of the top bar's inner width
    static constexpr double CODE_INPUT_SHARE = 0.95;  // of the code field's width
    static constexpr double SELECTOR_SHARE = 0.8;  // of the device row, less the gap

    // Window background, the dark scheme's window colour.
    static constexpr QColor BACKGROUND{0x1C, 0x1C, 0x1C};
    // Plain texts, the arrow and the check mark.
    static constexpr QColor FOREGROUND{0xFF, 0xFF, 0xFF};
    static constexpr QColor PALETTE_BASE{0x2B, 0x2B, 0x2B};
    static constexpr QColor PALETTE_BUTTON{0x2D, 0x2D, 0x2D};
    static constexpr QColor PALETTE_LIGHT{0x5A, 0x5A, 0x5A};
    static constexpr QColor PALETTE_MIDLIGHT{0x3C, 0x3C, 0x3C};
    static constexpr QColor PALETTE_MID{0xC8, 0xC8, 0xC8};
    // The Basic slider's fill.
    static constexpr QColor PALETTE_DARK{0xC8, 0xC8, 0xC8};
    static constexpr QColor SELECTED_TEXT{0x00, 0x00, 0x00};
    static constexpr QColor CODE_FIELD{0x31, 0x31, 0x31};
    static constexpr QColor CODE_TEXT{0xF8, 0xF8, 0xF8};
    // Connect button and channel toggle borders.
    static constexpr QColor BORDER{0x64, 0x64, 0x64};
    static constexpr QColor SELECTOR{0x14, 0x14, 0x14};
    static constexpr QColor POPUP{0x00, 0x00, 0x00};
    static constexpr QColor POPUP_ROW{0x32, 0x32, 0x32};
    static constexpr QColor POPUP_ROW_HOVER{0x46, 0x46, 0x46};
    static constexpr QColor SCROLL_INDICATOR{0x96, 0x96, 0x96};
    static constexpr QColor CHANNEL_ON{0x32, 0xC8, 0x32};
    static constexpr QColor CHANNEL_OFF{0x32, 0x32, 0x32};
    static constexpr QColor CHANNEL_TEXT_ON{0xFF, 0xFF, 0xFF};
    static constexpr QColor CHANNEL_TEXT_OFF{0x96, 0x96, 0x96};
    // Mute button, sound on.
    static constexpr QColor MUTE{0x32, 0x00, 0x00};
    static constexpr QColor MUTE_BORDER{0xC8, 0x00, 0x00};
    // Mute button, sound off.
    static constexpr QColor MUTED{0x3D, 0x2F, 0x10};
    static constexpr QColor MUTED_BORDER{0xF5, 0xBE, 0x41};
    static constexpr QColor MUTE_TEXT{0xC8, 0xC8, 0xC8};
    static constexpr QColor READOUT{0xC8, 0xC8, 0xC8};

};

}  // namespace riduridiz::ui
