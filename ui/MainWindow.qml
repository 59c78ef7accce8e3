// The main window's layout. Every value shown and every rule applied lives
// in the C++ view-model handed in as `app`, every size and colour in the
// singletons Look (ui/Look.qml) and SharedLook (ui/shared_look.h); this file
// only lays things out and forwards user actions to the view-model.
import QtQuick
// The Basic style whatever the platform's default: the slider's look and
// the palette below are made for it.
import QtQuick.Controls.Basic
import Riduridiz.Window

ApplicationWindow {
    id: root

    required property WindowModel app

    // Natural width of the content; C++ opens the window at this width,
    // clamped to 400..600 px.
    readonly property real preferredWidth: Math.max(topBar.implicitWidth, controlBlock.implicitWidth, readout.implicitWidth)

    title: "Orvane Riduridiz"
    flags: Qt.Window | Qt.WindowStaysOnTopHint
    color: Look.background
    height: SharedLook.window_height
    minimumHeight: SharedLook.window_height
    maximumHeight: SharedLook.window_height
    minimumWidth: SharedLook.min_window_width
    maximumWidth: SharedLook.max_window_width

    // The dark scheme, forced whatever the desktop uses (Qt 6.4 has no
    // colour-scheme switch, and the Basic style ignores the application
    // palette). Only the gain slider draws with these.
    palette.window: Look.background
    palette.windowText: Look.foreground
    palette.base: Look.palette_base
    palette.text: Look.foreground
    palette.button: Look.palette_button
    palette.buttonText: Look.foreground
    palette.light: Look.palette_light
    palette.midlight: Look.palette_midlight
    palette.mid: Look.palette_mid
    palette.dark: Look.palette_dark
    palette.highlight: SharedLook.selection
    palette.highlightedText: Look.selected_text

    // --- top bar: "Code", the code field, Connect; padding all round, items
    // spread so that the free space is shared by the two gaps.
    Item {
        id: topBar
        width: root.width
        height: Look.top_bar_height
        readonly property real innerWidth: width - 2 * Look.padding
        readonly property real gap: (innerWidth - codeLabel.width - codeField.width - connectButton.width) / 2
        // The field takes its share of the inner width, so the rest must
        // hold the label and the button.
        implicitWidth: 2 * Look.padding + (codeLabel.implicitWidth + connectButton.width) / (1 - Look.code_field_share)

        Text {
            id: codeLabel
            objectName: "codeLabel"
            x: Look.padding
            y: Look.padding
            height: Look.row_height
            text: "Code"
            color: Look.foreground
            verticalAlignment: Text.AlignVCenter
        }
        CodeField {
            id: codeField
            objectName: "codeField"
            x: codeLabel.x + codeLabel.width + topBar.gap
            y: Look.padding
            width: topBar.innerWidth * Look.code_field_share
            height: Look.row_height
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
            x: topBar.width - Look.padding - width
            y: Look.padding
            width: Look.connect_width
            height: Look.row_height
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
        readonly property real innerWidth: width - 2 * Look.padding
        // Natural heights of the four rows plus padding and spacing. The
        // Mute button takes any height the window has to spare beyond the
        // readout's one line.
        readonly property real naturalHeight: 2 * Look.padding + Look.row_height + Look.slider_height
                                              + Look.channel_height + Look.mute_height + 3 * Look.padding
        readonly property real spare: Math.max(0, root.height - topBar.height - naturalHeight - readout.implicitHeight)
        height: naturalHeight + spare
        implicitWidth: 2 * Look.padding + Math.max(deviceSelector.implicitWidth / Look.selector_share + Look.padding
                                                   + fpsLabel.implicitWidth,
                                                   gainSlider.implicitWidth, muteButton.implicitWidth)

        Column {
            x: Look.padding
            y: Look.padding
            width: controlBlock.innerWidth
            spacing: Look.padding

            Item {
                id: deviceRow
                width: parent.width
                height: Look.row_height

                DeviceSelector {
                    id: deviceSelector
                    objectName: "deviceSelector"
                    width: (deviceRow.width - Look.padding) * Look.selector_share
                    height: Look.row_height
                    model: root.app.device_names
                    currentIndex: root.app.current_index
                    text: root.app.current_device_text
                    onRowClicked: (row) => root.app.select_device(row)
                }
                Text {
                    id: fpsLabel
                    objectName: "fpsLabel"
                    x: deviceSelector.width + Look.padding
                    width: deviceRow.width - x
                    height: Look.row_height
                    text: root.app.fps_text
                    color: Look.foreground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }

            // The toolkit's own slider; it keeps its look and input handling.
            Slider {
                id: gainSlider
                objectName: "gainSlider"
                width: parent.width
                height: Look.slider_height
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
                height: Look.channel_height
                model: root.app.channel_states
                onToggled: (index) => root.app.toggle_channel(index)
            }

            MuteButton {
                id: muteButton
                objectName: "muteButton"
                width: parent.width
                height: Look.mute_height + controlBlock.spare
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
