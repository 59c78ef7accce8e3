// The main window's layout. Every value shown and every rule applied lives
// in the C++ view-model handed in as `app`, every size and colour in the
// context property `look` (ui/window_look.h); this file only lays things out
// and forwards user actions to the view-model.
import QtQuick
// The Basic style whatever the platform's default: the slider's look and
// the palette below are made for it.
import QtQuick.Controls.Basic

ApplicationWindow {
    id: root

    required property QtObject app

    // Natural width of the content; C++ opens the window at this width,
    // clamped to 400..600 px.
    readonly property real preferredWidth: Math.max(topBar.implicitWidth, controlBlock.implicitWidth, readout.implicitWidth)

    title: "Orvane Riduridiz"
    flags: Qt.Window | Qt.WindowStaysOnTopHint
    color: look.background
    height: look.window_height
    minimumHeight: look.window_height
    maximumHeight: look.window_height
    minimumWidth: look.min_window_width
    maximumWidth: look.max_window_width

    // The dark scheme, forced whatever the desktop uses (Qt 6.4 has no
    // colour-scheme switch, and the Basic style ignores the application
    // palette). Only the gain slider draws with these.
    palette.window: look.background
    palette.windowText: look.foreground
    palette.base: look.palette_base
    palette.text: look.foreground
    palette.button: look.palette_button
    palette.buttonText: look.foreground
    palette.light: look.palette_light
    palette.midlight: look.palette_midlight
    palette.mid: look.palette_mid
    palette.dark: look.palette_dark
    palette.highlight: look.selection
    palette.highlightedText: look.selected_text

    // --- top bar: "Code", the code field, Connect; padding all round, items
    // spread so that the free space is shared by the two gaps.
    Item {
        id: topBar
        width: root.width
        height: look.top_bar_height
        readonly property real innerWidth: width - 2 * look.padding
        readonly property real gap: (innerWidth - codeLabel.width - codeField.width - connectButton.width) / 2
        // The field takes its share of the inner width, so the rest must
        // hold the label and the button.
        implicitWidth: 2 * look.padding + (codeLabel.implicitWidth + connectButton.width) / (1 - look.code_field_share)

        Text {
            id: codeLabel
            objectName: "codeLabel"
            x: look.padding
            y: look.padding
            height: look.row_height
            text: "Code"
            color: look.foreground
            verticalAlignment: Text.AlignVCenter
        }
        CodeField {
            id: codeField
            objectName: "codeField"
            x: codeLabel.x + codeLabel.width + topBar.gap
            y: look.padding
            width: topBar.innerWidth * look.code_field_share
            height: look.row_height
            text: root.app.code_text
            selectionColour: root.app.selection_colour
            // The length rule lives in C++; a refused edit shows the last
            // accepted code again.
            onEdited: (text) => {
                if (!root.app.edit_code(text))
                    codeField.show(root.app.accepted_code)
            }
        }
        StatusButton {
            id: connectButton
            objectName: "connectButton"
            x: topBar.width - look.padding - width
            y: look.padding
            width: look.connect_width
            height: look.row_height
            label: "Connect"
            colour: root.app.connect_colour
            pressedColour: root.app.connect_pressed_colour
            onActivated: root.app.press_connect()
        }
    }

    // --- control block: device row, gain, channels, Mute; padding all round
    // and the same spacing between rows.
    Item {
        id: controlBlock
        y: topBar.height
        width: root.width
        readonly property real innerWidth: width - 2 * look.padding
        // Natural heights of the four rows plus padding and spacing. The
        // Mute button takes any height the window has to spare beyond the
        // readout's one line.
        readonly property real naturalHeight: 2 * look.padding + look.row_height + look.slider_height
                                              + look.channel_height + look.mute_height + 3 * look.padding
        readonly property real spare: Math.max(0, root.height - topBar.height - naturalHeight - readout.implicitHeight)
        height: naturalHeight + spare
        implicitWidth: 2 * look.padding + Math.max(deviceSelector.implicitWidth / look.selector_share + look.padding
                                                   + fpsLabel.implicitWidth,
                                                   gainSlider.implicitWidth, muteButton.implicitWidth)

        Column {
            x: look.padding
            y: look.padding
            width: controlBlock.innerWidth
            spacing: look.padding

            Item {
                id: deviceRow
                width: parent.width
                height: look.row_height

                DeviceSelector {
                    id: deviceSelector
                    objectName: "deviceSelector"
                    width: (deviceRow.width - look.padding) * look.selector_share
                    height: look.row_height
                    model: root.app.device_names
                    currentIndex: root.app.current_index
                    text: root.app.current_device_text
                    onRowClicked: (row) => root.app.select_device(row)
                }
                Text {
                    id: fpsLabel
                    objectName: "fpsLabel"
                    x: deviceSelector.width + look.padding
                    width: deviceRow.width - x
                    height: look.row_height
                    text: root.app.fps_text
                    color: look.foreground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }

            // The toolkit's own slider; it keeps its look and input handling.
            Slider {
                id: gainSlider
                objectName: "gainSlider"
                width: parent.width
                height: look.slider_height
                from: 0
                to: 1
                stepSize: 0.01
                snapMode: Slider.SnapAlways
                value: root.app.gain
                onMoved: root.app.move_gain(value)
            }

            ChannelStrip {
                id: channelStrip
                objectName: "channelStrip"
                width: parent.width
                height: look.channel_height
                model: root.app.channel_states
                onToggled: (index) => root.app.toggle_channel(index)
            }

            MuteButton {
                id: muteButton
                objectName: "muteButton"
                width: parent.width
                height: look.mute_height + controlBlock.spare
                muted: root.app.muted
                onClicked: root.app.toggle_mute()
            }
        }
    }

    // --- readout: whatever height is left, text centred.
    TimecodeReadout {
        id: readout
        objectName: "readout"
        y: controlBlock.y + controlBlock.height
        width: root.width
        height: root.height - y
        text: root.app.timecode_text
    }
}
