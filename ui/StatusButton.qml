// A flat push button with a settable background and label. Left button
// only; `activated` fires when the button is released over it.
import QtQuick
import Riduridiz.Window

Rectangle {
    id: button

    property alias label: caption.text
    property color colour: SharedLook.status_unknown
    // Shown while the left button is held down.
    property color pressedColour: colour
    readonly property bool held: mouse.pressed
    signal activated()

    color: held ? pressedColour : colour
    radius: 0
    border.width: Look.button_border
    border.color: Look.border

    Behavior on color {
        ColorAnimation { duration: Look.colour_animation_ms; easing.type: Easing.Linear }
    }

    Item {
        width: parent.width
        height: Look.row_height
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: caption
            anchors.centerIn: parent
            font.pixelSize: Look.button_font_size
            color: Look.foreground
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onReleased: if (containsMouse) button.activated()
    }
}
