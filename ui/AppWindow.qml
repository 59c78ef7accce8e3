// The main window's look. Every value shown and every rule applied lives in
// the C++ AppWindow handed in as `app`; this file only lays things out and
// forwards user actions to it.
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
    color: "#1C1C1C"
    height: 280
    minimumHeight: 280
    maximumHeight: 280
    minimumWidth: 400
    maximumWidth: 600

    // The dark scheme, forced whatever the desktop uses (Qt 6.4 has no
    // colour-scheme switch, and the Basic style ignores the application
    // palette). Only the gain slider draws with these.
    palette.window: "#1C1C1C"
    palette.windowText: "#FFFFFF"
    palette.base: "#2B2B2B"
    palette.text: "#FFFFFF"
    palette.button: "#2D2D2D"
    palette.buttonText: "#FFFFFF"
    palette.light: "#5A5A5A"
    palette.midlight: "#3C3C3C"
    palette.mid: "#C8C8C8"
    palette.dark: "#C8C8C8"
    palette.highlight: "#0078D4"
    palette.highlightedText: "#000000"

    // --- top bar: "Code", the code field, Connect; 10 px padding, items
    // spread so that the free space is shared by the two gaps.
    Item {
        id: topBar
        width: root.width
        height: 50
        readonly property real innerWidth: width - 20
        readonly property real gap: (innerWidth - codeLabel.width - codeField.width - connectButton.width) / 2
        // The field takes 60 % of the inner width, so the rest must hold the
        // label and the button.
        implicitWidth: 20 + (codeLabel.implicitWidth + connectButton.width) / 0.4

        Text {
            id: codeLabel
            objectName: "codeLabel"
            x: 10
            y: 10
            height: 30
            text: "Code"
            color: "#FFFFFF"
            verticalAlignment: Text.AlignVCenter
        }
        CodeField {
            id: codeField
            objectName: "codeField"
            x: codeLabel.x + codeLabel.width + topBar.gap
            y: 10
            width: topBar.innerWidth * 0.6
            height: 30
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
            x: topBar.width - 10 - width
            y: 10
            width: 100
            height: 30
            label: "Connect"
            colour: root.app.connect_colour
            pressedColour: root.app.connect_pressed_colour
            onActivated: root.app.press_connect()
        }
    }

    // --- control block: device row, gain, channels, Mute; 10 px padding
    // and spacing.
    Item {
        id: controlBlock
        y: topBar.height
        width: root.width
        readonly property real innerWidth: width - 20
        // Natural heights: 30 device row, 20 slider, 24 strip, 25 Mute,
        // plus padding and spacing. The Mute button takes any height the
        // window has to spare beyond the readout's one line.
        readonly property real naturalHeight: 20 + 30 + 20 + 24 + 25 + 3 * 10
        readonly property real spare: Math.max(0, root.height - topBar.height - naturalHeight - readout.implicitHeight)
        height: naturalHeight + spare
        implicitWidth: 20 + Math.max(deviceSelector.implicitWidth / 0.8 + 10 + fpsLabel.implicitWidth,
                                     gainSlider.implicitWidth, muteButton.implicitWidth)

        Column {
            x: 10
            y: 10
            width: controlBlock.innerWidth
            spacing: 10

            Item {
                id: deviceRow
                width: parent.width
                height: 30

                DeviceSelector {
                    id: deviceSelector
                    objectName: "deviceSelector"
                    width: (deviceRow.width - 10) * 0.8
                    height: 30
                    model: root.app.device_names
                    currentIndex: root.app.current_index
                    text: root.app.current_device_text
                    onRowClicked: (row) => root.app.select_device(row)
                }
                Text {
                    id: fpsLabel
                    objectName: "fpsLabel"
                    x: deviceSelector.width + 10
                    width: deviceRow.width - x
                    height: 30
                    text: root.app.fps_text
                    color: "#FFFFFF"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }

            // The toolkit's own slider; it keeps its look and input handling.
            Slider {
                id: gainSlider
                objectName: "gainSlider"
                width: parent.width
                height: 20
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
                height: 24
                model: root.app.channel_states
                onToggled: (index) => root.app.toggle_channel(index)
            }

            MuteButton {
                id: muteButton
                objectName: "muteButton"
                width: parent.width
                height: 25 + controlBlock.spare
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
