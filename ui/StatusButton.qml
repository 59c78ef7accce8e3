// A flat push button with a settable background and label. Left button
// only; `activated` fires when the button is released over it.
import QtQuick

Rectangle {
    id: button

    property alias label: caption.text
    property color colour: "#646464"
    // Shown while the left button is held down.
    property color pressedColour: colour
    readonly property bool held: mouse.pressed
    signal activated()

    color: held ? pressedColour : colour
    radius: 0
    border.width: 2
    border.color: "#646464"

    Behavior on color {
        ColorAnimation { duration: 50; easing.type: Easing.Linear }
    }

    Item {
        width: parent.width
        height: 30
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: caption
            anchors.centerIn: parent
            font.pixelSize: 15
            color: "#FFFFFF"
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onReleased: if (containsMouse) button.activated()
    }
}
