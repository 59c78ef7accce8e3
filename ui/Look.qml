// The window's sizes and colours that only the QML reads, in one place.
// Those that C++ reads as well (the frame, the readout's font, the
// selection and Connect colours) are SharedLook's (ui/shared_look.h).
pragma Singleton
import QtQuick

QtObject {
    // Top bar and control block: padding on all sides, spacing between rows.
    readonly property int padding: 10
    readonly property int top_bar_height: 50
    // Code field, Connect label box, device row, popup rows.
    readonly property int row_height: 30
    readonly property int connect_width: 100
    // Connect and Mute borders.
    readonly property int button_border: 2
    // Connect label and code text, in px.
    readonly property int button_font_size: 15
    readonly property int colour_animation_ms: 50
    readonly property int slider_height: 20
    readonly property int channel_height: 24
    readonly property int channel_gap: 4
    readonly property int channel_border: 1
    // The Mute button's least height; it takes any height to spare.
    readonly property int mute_height: 25
    readonly property int mute_font_size: 13
    // Device selector: padding and spacing inside the field and rows.
    readonly property int selector_padding: 5
    readonly property int arrow_width: 10
    readonly property int arrow_height: 20
    readonly property int arrow_stroke: 2
    readonly property int popup_min_width: 120
    readonly property int check_mark_size: 14
    readonly property int readout_font_size: 90

    // Shares of a width.
    readonly property real code_field_share: 0.6  // of the top bar's inner width
    readonly property real code_input_share: 0.95  // of the code field's width
    readonly property real selector_share: 0.8  // of the device row, less the gap

    // Window background, the dark scheme's window colour.
    readonly property color background: "#1c1c1c"
    // Plain texts, the arrow and the check mark.
    readonly property color foreground: "#ffffff"
    readonly property color palette_base: "#2b2b2b"
    readonly property color palette_button: "#2d2d2d"
    readonly property color palette_light: "#5a5a5a"
    readonly property color palette_midlight: "#3c3c3c"
    readonly property color palette_mid: "#c8c8c8"
    // The Basic slider's fill.
    readonly property color palette_dark: "#c8c8c8"
    readonly property color selected_text: "#000000"
    readonly property color code_field: "#313131"
    readonly property color code_text: "#f8f8f8"
    // Connect button and channel toggle borders.
    readonly property color border: "#646464"
    readonly property color selector: "#141414"
    readonly property color popup: "#000000"
    readonly property color popup_row: "#323232"
    readonly property color popup_row_hover: "#464646"
    readonly property color scroll_indicator: "#969696"
    readonly property color channel_on: "#32c832"
    readonly property color channel_off: "#323232"
    readonly property color channel_text_on: "#ffffff"
    readonly property color channel_text_off: "#969696"
    // Mute button, sound on.
    readonly property color mute: "#320000"
    readonly property color mute_border: "#c80000"
    // Mute button, sound off.
    readonly property color muted: "#3d2f10"
    readonly property color muted_border: "#f5be41"
    readonly property color mute_text: "#c8c8c8"
    readonly property color readout: "#c8c8c8"
}
