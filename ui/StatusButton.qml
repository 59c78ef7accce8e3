// A flat push button with a settable background and label. Left button
// only; `activated` fires when the button is released over it.
import QtQuick
import Riduridiz.Window

Rectangle {
    id: button

    property alias label: caption.text
    property color colour: Look.statusUnknown
    // Shown while the left button is held down.
    property color pressedColour: colour
    readonly property bool held: mouse.pressed
    signal activated()

    color: held ? pressedColour : colour
    radius: 0
    border.width: Look.buttonBorder
    border.color: Look.border

    Behavior on color {
        // Linear, the animation's default.
        ColorAnimation { duration: Look.colourAnimationMs }
    }

    Item {
        width: parent.width
        height: Look.rowHeight
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: caption
            anchors.centerIn: parent
            font.pixelSize: Look.buttonFontSize
            color: Look.foreground
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        // Left button only: MouseArea's default.
        onReleased: if (containsMouse) button.activated()
    }
}
