// A flat push button with a settable background and label. Left button
// only; `activated` fires when the button is released over it.
import QtQuick

Rectangle {
    id: button

    property alias label: caption.text
    property color colour: look.status_unknown
    // Shown while the left button is held down.
    property color pressedColour: colour
    readonly property bool held: mouse.pressed
    signal activated()

    color: held ? pressedColour : colour
    radius: 0
    border.width: look.button_border
    border.color: look.border

    Behavior on color {
        ColorAnimation { duration: look.colour_animation_ms; easing.type: Easing.Linear }
    }

    Item {
        width: parent.width
        height: look.row_height
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: caption
            anchors.centerIn: parent
            font.pixelSize: look.button_font_size
            color: look.foreground
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onReleased: if (containsMouse) button.activated()
    }
}
