// The main window's layout. Every value shown and every rule applied lives
// in the C++ view-model handed in as `windowModel`, every size and colour in
// the singleton Look (ui/look.h); this file only lays things out and
// forwards user actions to the view-model.
import QtQuick
// The Basic style whatever the platform's default: the slider's look and
// the palette below are made for it.
import QtQuick.Controls.Basic
import Riduridiz.Window

ApplicationWindow {
    id: root

    required property WindowModel windowModel

    // Natural width of the content; C++ opens the window at this width,
    // clamped to 400..600 px.
    readonly property real preferredWidth: Math.max(topBar.implicitWidth, controlBlock.implicitWidth, readout.implicitWidth)

    title: "Orvane Riduridiz"
    // Qt 6.4's type information lacks Qt.WindowFlags and the flag WindowStaysOnTopHint.
    flags: Qt.Window | Qt.WindowStaysOnTopHint // qmllint disable type
    color: Look.background
    height: Look.windowHeight
    minimumHeight: Look.windowHeight
    maximumHeight: Look.windowHeight
    minimumWidth: Look.minWindowWidth
    maximumWidth: Look.maxWindowWidth

    // The dark scheme, forced whatever the desktop uses (Qt 6.4 has no
    // colour-scheme switch, and the Basic style ignores the application
    // palette). Only the gain slider draws with these.
    palette.window: Look.background
    palette.windowText: Look.foreground
    palette.base: Look.paletteBase
    palette.text: Look.foreground
    palette.button: Look.paletteButton
    palette.buttonText: Look.foreground
    palette.light: Look.paletteLight
    palette.midlight: Look.paletteMidlight
    palette.mid: Look.paletteMid
    palette.dark: Look.paletteDark
    palette.highlight: Look.selection
    palette.highlightedText: Look.selectedText

    // --- top bar: "Code", the code field, Connect; padding all round, items
    // spread so that the free space is shared by the two gaps.
    Item {
        id: topBar
        width: root.width
        height: Look.topBarHeight
        readonly property real innerWidth: width - 2 * Look.padding
        readonly property real gap: (innerWidth - codeLabel.width - codeField.width - connectButton.width) / 2
        // The field takes its share of the inner width, so the rest must
        // hold the label and the button.
        implicitWidth: 2 * Look.padding + (codeLabel.implicitWidth + connectButton.width) / (1 - Look.codeFieldShare)

        Text {
            id: codeLabel
            objectName: "codeLabel"
            x: Look.padding
            y: Look.padding
            height: Look.rowHeight
            text: "Code"
            color: Look.foreground
            verticalAlignment: Text.AlignVCenter
        }
        CodeField {
            id: codeField
            objectName: "codeField"
            x: codeLabel.x + codeLabel.width + topBar.gap
            y: Look.padding
            width: topBar.innerWidth * Look.codeFieldShare
            height: Look.rowHeight
            text: root.windowModel.codeText
            selectionColour: root.windowModel.selectionColour
            // The length rule lives in C++; a refused edit shows the last
            // accepted code again.
            onEdited: (text) => {
                if (!root.windowModel.editCode(text))
                    codeField.show(root.windowModel.acceptedCode)
            }
        }
        StatusButton {
            id: connectButton
            objectName: "connectButton"
            x: topBar.width - Look.padding - width
            y: Look.padding
            width: Look.connectWidth
            height: Look.rowHeight
            label: "Connect"
            colour: root.windowModel.connectColour
            pressedColour: root.windowModel.connectPressedColour
            onActivated: root.windowModel.pressConnect()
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
        readonly property real naturalHeight: 2 * Look.padding + Look.rowHeight + Look.sliderHeight
                                              + Look.channelHeight + Look.muteHeight + 3 * Look.padding
        readonly property real spare: Math.max(0, root.height - topBar.height - naturalHeight - readout.implicitHeight)
        height: naturalHeight + spare
        implicitWidth: 2 * Look.padding + Math.max(deviceSelector.implicitWidth / Look.selectorShare + Look.padding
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
                height: Look.rowHeight

                DeviceSelector {
                    id: deviceSelector
                    objectName: "deviceSelector"
                    width: (deviceRow.width - Look.padding) * Look.selectorShare
                    height: Look.rowHeight
                    model: root.windowModel.deviceNames
                    currentIndex: root.windowModel.currentIndex
                    text: root.windowModel.currentDeviceText
                    onRowClicked: (row) => root.windowModel.selectDevice(row)
                }
                Text {
                    id: fpsLabel
                    objectName: "fpsLabel"
                    x: deviceSelector.width + Look.padding
                    width: deviceRow.width - x
                    height: Look.rowHeight
                    text: root.windowModel.fpsText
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
                height: Look.sliderHeight
                from: 0
                to: 1
                stepSize: 0.01
                snapMode: Slider.SnapAlways
                value: root.windowModel.gain
                onMoved: root.windowModel.moveGain(value)
            }

            ChannelStrip {
                id: channelStrip
                objectName: "channelStrip"
                width: parent.width
                height: Look.channelHeight
                model: root.windowModel.channelStates
                onToggled: (index) => root.windowModel.toggleChannel(index)
            }

            MuteButton {
                id: muteButton
                objectName: "muteButton"
                width: parent.width
                height: Look.muteHeight + controlBlock.spare
                muted: root.windowModel.muted
                onClicked: root.windowModel.toggleMute()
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
        text: root.windowModel.timecodeText
    }
}
