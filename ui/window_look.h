// Every size and colour of the main window, in one place: the C++ rules
// read the constants, and the QML reads the same values through a
// WindowLook object (the context property "look").
#pragma once

#include <QColor>
#include <QObject>
#include <QRgb>
#include <QString>

namespace riduridiz::ui {

// Must equal the family name stored in the font that WindowLoader registers; with an unknown name
// Qt silently picks another font. Keep it within Latin-1, since readout_font_family() decodes it
// that way.
inline constexpr const char* READOUT_FONT_FAMILY = "7-Segment";

// Window frame.
inline constexpr int WINDOW_HEIGHT = 280;
// With PADDING on both sides, the inner width runs from 400 - 20 = 380 px here to 580 px at the
// maximum; check the shares below at both ends when changing either limit.
inline constexpr int MIN_WINDOW_WIDTH = 400;
inline constexpr int MAX_WINDOW_WIDTH = 600;
// Top bar and control block: padding on all sides, spacing between rows.
inline constexpr int PADDING = 10;
// One 30 px row plus 10 px of padding above and below; keep it in step with ROW_HEIGHT and
// PADDING.
inline constexpr int TOP_BAR_HEIGHT = 50;
// Code field, Connect label box, device row, popup rows.
inline constexpr int ROW_HEIGHT = 30;
// At the narrowest window the code field takes 0.6 * 380 = 228 px, which leaves 152 px for this
// box and any gap.
inline constexpr int CONNECT_WIDTH = 100;
// Connect and Mute borders.
inline constexpr int BUTTON_BORDER = 2;
// Connect label and code text, in px.
inline constexpr int BUTTON_FONT_SIZE = 15;
inline constexpr int COLOUR_ANIMATION_MS = 50;
inline constexpr int SLIDER_HEIGHT = 20;
inline constexpr int CHANNEL_HEIGHT = 24;
inline constexpr int CHANNEL_GAP = 4;
inline constexpr int CHANNEL_BORDER = 1;
// The Mute button's least height; it takes any height to spare.
inline constexpr int MUTE_HEIGHT = 25;
// The least Mute height less its two 2 px borders is 25 - 4 = 21 px, which must hold this text.
inline constexpr int MUTE_FONT_SIZE = 13;
// Device selector: padding and spacing inside the field and rows.
inline constexpr int SELECTOR_PADDING = 5;
inline constexpr int ARROW_WIDTH = 10;
// Fills a row exactly between the selector's paddings: 30 - 2 * 5 = 20. A larger padding or a
// lower row needs a shorter arrow.
inline constexpr int ARROW_HEIGHT = 20;
inline constexpr int ARROW_STROKE = 2;
inline constexpr int POPUP_MIN_WIDTH = 120;
// Fits inside the 20 px a popup row keeps between its paddings, with 6 px to spare.
inline constexpr int CHECK_MARK_SIZE = 14;
// By far the largest text; WINDOW_HEIGHT is not derived from it, so raise both together when the
// content needs more room.
inline constexpr int READOUT_FONT_SIZE = 90;

// Shares of a width.
inline constexpr double CODE_FIELD_SHARE = 0.6;  // of the top bar's inner width
// Multiplies on top of CODE_FIELD_SHARE: at 400 px the input gets 0.95 * 228 = 216.6 px, at 600 px
// 0.95 * 348 = 330.6 px.
inline constexpr double CODE_INPUT_SHARE = 0.95;  // of the code field's width
// The gap comes off before the share is taken: a 380 px row with a 10 px gap gives 0.8 * 370 = 296
// px, and 74 px remain for what stands beside the selector.
inline constexpr double SELECTOR_SHARE = 0.8;  // of the device row, less the gap

// Window background, the dark scheme's window colour.
inline constexpr QRgb BACKGROUND_RGB = 0xFF1C1C1C;
// Plain texts, the arrow and the check mark.
inline constexpr QRgb FOREGROUND_RGB = 0xFFFFFFFF;
// QRgb values are 0xAARRGGBB. Each colour here has alpha FF, and the accessors below drop alpha
// anyway, so a translucent colour would need a different conversion.
inline constexpr QRgb PALETTE_BASE_RGB = 0xFF2B2B2B;
inline constexpr QRgb PALETTE_BUTTON_RGB = 0xFF2D2D2D;
inline constexpr QRgb PALETTE_LIGHT_RGB = 0xFF5A5A5A;
inline constexpr QRgb PALETTE_MIDLIGHT_RGB = 0xFF3C3C3C;
// Lighter than PALETTE_LIGHT_RGB, so the role names do not rank the greys; the value matches
// PALETTE_DARK_RGB.
inline constexpr QRgb PALETTE_MID_RGB = 0xFFC8C8C8;
// The Basic slider's fill.
inline constexpr QRgb PALETTE_DARK_RGB = 0xFFC8C8C8;
// Selected text's background when the system reports no accent.
inline constexpr QRgb SELECTION_RGB = 0xFF0078D4;
// Black has to stay readable on SELECTION_RGB and on whatever accent the system reports, since the
// text colour does not follow the accent.
inline constexpr QRgb SELECTED_TEXT_RGB = 0xFF000000;
inline constexpr QRgb CODE_FIELD_RGB = 0xFF313131;
inline constexpr QRgb CODE_TEXT_RGB = 0xFFF8F8F8;
// Connect button by relay status.
inline constexpr QRgb STATUS_IDLE_RGB = 0xFFC80000;
inline constexpr QRgb STATUS_CONNECTING_RGB = 0xFFFFA500;
inline constexpr QRgb STATUS_CONNECTED_RGB = 0xFF00C800;
// Magenta keeps a failure apart from idle, which is already red.
inline constexpr QRgb STATUS_FAILED_RGB = 0xFFC800C8;
// For a status byte outside the enum. It equals BORDER_RGB, so the button's border does not stand
// out in this state.
inline constexpr QRgb STATUS_UNKNOWN_RGB = 0xFF646464;
// Connect button and channel toggle borders.
inline constexpr QRgb BORDER_RGB = 0xFF646464;
// Darker than BACKGROUND_RGB (14 against 1C), so the field reads as a recess in the window.
inline constexpr QRgb SELECTOR_RGB = 0xFF141414;
inline constexpr QRgb POPUP_RGB = 0xFF000000;
inline constexpr QRgb POPUP_ROW_RGB = 0xFF323232;
// Each channel is 0x14, or 20 levels, above POPUP_ROW_RGB; keep a visible step between the two, or
// hovering a row would not show.
inline constexpr QRgb POPUP_ROW_HOVER_RGB = 0xFF464646;
inline constexpr QRgb SCROLL_INDICATOR_RGB = 0xFF969696;
inline constexpr QRgb CHANNEL_ON_RGB = 0xFF32C832;
inline constexpr QRgb CHANNEL_OFF_RGB = 0xFF323232;
// Fill and text switch as a pair: white on green when on, mid grey on dark grey when off. Change a
// fill and its text together.
inline constexpr QRgb CHANNEL_TEXT_ON_RGB = 0xFFFFFFFF;
inline constexpr QRgb CHANNEL_TEXT_OFF_RGB = 0xFF969696;
// Mute button, sound on.
inline constexpr QRgb MUTE_RGB = 0xFF320000;
inline constexpr QRgb MUTE_BORDER_RGB = 0xFFC80000;
// Mute button, sound off.
inline constexpr QRgb MUTED_RGB = 0xFF3D2F10;
inline constexpr QRgb MUTED_BORDER_RGB = 0xFFF5BE41;
// One text colour serves both states, so it must stay legible on the dark red MUTE_RGB and the
// brown MUTED_RGB.
inline constexpr QRgb MUTE_TEXT_RGB = 0xFFC8C8C8;
inline constexpr QRgb READOUT_RGB = 0xFFC8C8C8;

// The values above as read-only properties, named in lower case.
class WindowLook : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString readout_font_family READ readout_font_family CONSTANT)
    Q_PROPERTY(int window_height READ window_height CONSTANT)
    Q_PROPERTY(int min_window_width READ min_window_width CONSTANT)
    Q_PROPERTY(int max_window_width READ max_window_width CONSTANT)
    Q_PROPERTY(int padding READ padding CONSTANT)
    Q_PROPERTY(int top_bar_height READ top_bar_height CONSTANT)
    Q_PROPERTY(int row_height READ row_height CONSTANT)
    Q_PROPERTY(int connect_width READ connect_width CONSTANT)
    Q_PROPERTY(int button_border READ button_border CONSTANT)
    Q_PROPERTY(int button_font_size READ button_font_size CONSTANT)
    Q_PROPERTY(int colour_animation_ms READ colour_animation_ms CONSTANT)
    Q_PROPERTY(int slider_height READ slider_height CONSTANT)
    Q_PROPERTY(int channel_height READ channel_height CONSTANT)
    Q_PROPERTY(int channel_gap READ channel_gap CONSTANT)
    Q_PROPERTY(int channel_border READ channel_border CONSTANT)
    Q_PROPERTY(int mute_height READ mute_height CONSTANT)
    Q_PROPERTY(int mute_font_size READ mute_font_size CONSTANT)
    Q_PROPERTY(int selector_padding READ selector_padding CONSTANT)
    Q_PROPERTY(int arrow_width READ arrow_width CONSTANT)
    Q_PROPERTY(int arrow_height READ arrow_height CONSTANT)
    Q_PROPERTY(int arrow_stroke READ arrow_stroke CONSTANT)
    Q_PROPERTY(int popup_min_width READ popup_min_width CONSTANT)
    Q_PROPERTY(int check_mark_size READ check_mark_size CONSTANT)
    Q_PROPERTY(int readout_font_size READ readout_font_size CONSTANT)
    Q_PROPERTY(double code_field_share READ code_field_share CONSTANT)
    Q_PROPERTY(double code_input_share READ code_input_share CONSTANT)
    Q_PROPERTY(double selector_share READ selector_share CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor foreground READ foreground CONSTANT)
    Q_PROPERTY(QColor palette_base READ palette_base CONSTANT)
    Q_PROPERTY(QColor palette_button READ palette_button CONSTANT)
    Q_PROPERTY(QColor palette_light READ palette_light CONSTANT)
    Q_PROPERTY(QColor palette_midlight READ palette_midlight CONSTANT)
    Q_PROPERTY(QColor palette_mid READ palette_mid CONSTANT)
    Q_PROPERTY(QColor palette_dark READ palette_dark CONSTANT)
    Q_PROPERTY(QColor selection READ selection CONSTANT)
    Q_PROPERTY(QColor selected_text READ selected_text CONSTANT)
    Q_PROPERTY(QColor code_field READ code_field CONSTANT)
    Q_PROPERTY(QColor code_text READ code_text CONSTANT)
    Q_PROPERTY(QColor status_idle READ status_idle CONSTANT)
    Q_PROPERTY(QColor status_connecting READ status_connecting CONSTANT)
    Q_PROPERTY(QColor status_connected READ status_connected CONSTANT)
    Q_PROPERTY(QColor status_failed READ status_failed CONSTANT)
    Q_PROPERTY(QColor status_unknown READ status_unknown CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor selector READ selector CONSTANT)
    Q_PROPERTY(QColor popup READ popup CONSTANT)
    Q_PROPERTY(QColor popup_row READ popup_row CONSTANT)
    Q_PROPERTY(QColor popup_row_hover READ popup_row_hover CONSTANT)
    Q_PROPERTY(QColor scroll_indicator READ scroll_indicator CONSTANT)
    Q_PROPERTY(QColor channel_on READ channel_on CONSTANT)
    Q_PROPERTY(QColor channel_off READ channel_off CONSTANT)
    Q_PROPERTY(QColor channel_text_on READ channel_text_on CONSTANT)
    Q_PROPERTY(QColor channel_text_off READ channel_text_off CONSTANT)
    Q_PROPERTY(QColor mute READ mute CONSTANT)
    Q_PROPERTY(QColor mute_border READ mute_border CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor muted_border READ muted_border CONSTANT)
    Q_PROPERTY(QColor mute_text READ mute_text CONSTANT)
    Q_PROPERTY(QColor readout READ readout CONSTANT)

public:
    using QObject::QObject;

    // The accessors are static because they need no state; moc still calls them through the object
    // for QML. CONSTANT means there is no change signal, so bindings keep the first value read. A
    // new value needs its constant, its Q_PROPERTY and its accessor, and QML that names a missing
    // property only gets undefined at run time.
    static QString readout_font_family() { return QString::fromLatin1(READOUT_FONT_FAMILY); }
    static int window_height() { return WINDOW_HEIGHT; }
    static int min_window_width() { return MIN_WINDOW_WIDTH; }
    static int max_window_width() { return MAX_WINDOW_WIDTH; }
    static int padding() { return PADDING; }
    static int top_bar_height() { return TOP_BAR_HEIGHT; }
    static int row_height() { return ROW_HEIGHT; }
    static int connect_width() { return CONNECT_WIDTH; }
    static int button_border() { return BUTTON_BORDER; }
    static int button_font_size() { return BUTTON_FONT_SIZE; }
    static int colour_animation_ms() { return COLOUR_ANIMATION_MS; }
    static int slider_height() { return SLIDER_HEIGHT; }
    static int channel_height() { return CHANNEL_HEIGHT; }
    static int channel_gap() { return CHANNEL_GAP; }
    static int channel_border() { return CHANNEL_BORDER; }
    static int mute_height() { return MUTE_HEIGHT; }
    static int mute_font_size() { return MUTE_FONT_SIZE; }
    static int selector_padding() { return SELECTOR_PADDING; }
    static int arrow_width() { return ARROW_WIDTH; }
    static int arrow_height() { return ARROW_HEIGHT; }
    static int arrow_stroke() { return ARROW_STROKE; }
    static int popup_min_width() { return POPUP_MIN_WIDTH; }
    static int check_mark_size() { return CHECK_MARK_SIZE; }
    static int readout_font_size() { return READOUT_FONT_SIZE; }
    // Shares stay double, as QML sizes are real numbers: an inner width of 381 px gives 0.6 * 381
    // = 228.6 px, with no rounding here.
    static double code_field_share() { return CODE_FIELD_SHARE; }
    static double code_input_share() { return CODE_INPUT_SHARE; }
    static double selector_share() { return SELECTOR_SHARE; }
    // fromRgb ignores the alpha byte and yields an opaque colour, so 0xFF1C1C1C becomes (28, 28,
    // 28) with alpha 255.
    static QColor background() { return QColor::fromRgb(BACKGROUND_RGB); }
    static QColor foreground() { return QColor::fromRgb(FOREGROUND_RGB); }
    static QColor palette_base() { return QColor::fromRgb(PALETTE_BASE_RGB); }
    static QColor palette_button() { return QColor::fromRgb(PALETTE_BUTTON_RGB); }
    static QColor palette_light() { return QColor::fromRgb(PALETTE_LIGHT_RGB); }
    static QColor palette_midlight() { return QColor::fromRgb(PALETTE_MIDLIGHT_RGB); }
    static QColor palette_mid() { return QColor::fromRgb(PALETTE_MID_RGB); }
    static QColor palette_dark() { return QColor::fromRgb(PALETTE_DARK_RGB); }
    // The fixed fallback only. The system accent, when there is one, comes from
    // WindowModel::selection_colour().
    static QColor selection() { return QColor::fromRgb(SELECTION_RGB); }
    static QColor selected_text() { return QColor::fromRgb(SELECTED_TEXT_RGB); }
    static QColor code_field() { return QColor::fromRgb(CODE_FIELD_RGB); }
    static QColor code_text() { return QColor::fromRgb(CODE_TEXT_RGB); }
    // These are the fixed colours of each status; the one for the current status is WindowModel's
    // connectColour, which notifies when the status changes.
    static QColor status_idle() { return QColor::fromRgb(STATUS_IDLE_RGB); }
    static QColor status_connecting() { return QColor::fromRgb(STATUS_CONNECTING_RGB); }
    static QColor status_connected() { return QColor::fromRgb(STATUS_CONNECTED_RGB); }
    static QColor status_failed() { return QColor::fromRgb(STATUS_FAILED_RGB); }
    static QColor status_unknown() { return QColor::fromRgb(STATUS_UNKNOWN_RGB); }
    static QColor border() { return QColor::fromRgb(BORDER_RGB); }
    static QColor selector() { return QColor::fromRgb(SELECTOR_RGB); }
    static QColor popup() { return QColor::fromRgb(POPUP_RGB); }
    static QColor popup_row() { return QColor::fromRgb(POPUP_ROW_RGB); }
    static QColor popup_row_hover() { return QColor::fromRgb(POPUP_ROW_HOVER_RGB); }
    static QColor scroll_indicator() { return QColor::fromRgb(SCROLL_INDICATOR_RGB); }
    static QColor channel_on() { return QColor::fromRgb(CHANNEL_ON_RGB); }
    static QColor channel_off() { return QColor::fromRgb(CHANNEL_OFF_RGB); }
    static QColor channel_text_on() { return QColor::fromRgb(CHANNEL_TEXT_ON_RGB); }
    static QColor channel_text_off() { return QColor::fromRgb(CHANNEL_TEXT_OFF_RGB); }
    // Holds no state: which of the two colour pairs applies depends on WindowModel::muted().
    static QColor mute() { return QColor::fromRgb(MUTE_RGB); }
    static QColor mute_border() { return QColor::fromRgb(MUTE_BORDER_RGB); }
    static QColor muted() { return QColor::fromRgb(MUTED_RGB); }
    static QColor muted_border() { return QColor::fromRgb(MUTED_BORDER_RGB); }
    static QColor mute_text() { return QColor::fromRgb(MUTE_TEXT_RGB); }
    static QColor readout() { return QColor::fromRgb(READOUT_RGB); }
};

}  // namespace riduridiz::ui
