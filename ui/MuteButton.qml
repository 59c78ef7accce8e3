// The two-state Mute button; it shows `muted` and asks for the inverse on a click.
import QtQuick

Rectangle {
    id: button

    property bool muted: false
    signal clicked()

    color: muted ? "#3D2F10" : "#320000"
    radius: 0
    border.width: 2
    border.color: muted ? "#F5BE41" : "#C80000"
    implicitWidth: caption.implicitWidth + 20

    Text {
        id: caption
        anchors.centerIn: parent
        text: button.muted ? "Unmute" : "Mute"
        font.pixelSize: 13
        color: "#C8C8C8"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
