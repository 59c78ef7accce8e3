// One channel square. It only shows `checked`; a click is reported and the owner
// decides the new state.
import QtQuick
import Riduridiz.Window

Rectangle {
    id: toggle

    property bool checked: false
    property int number: 1
    signal clicked()

    color: checked ? Look.channelOn : Look.channelOff
    radius: 0
    border.width: Look.channelBorder
    border.color: Look.border

    Text {
        anchors.centerIn: parent
        text: toggle.number
        color: toggle.checked ? Look.channelTextOn : Look.channelTextOff
    }

    MouseArea {
        anchors.fill: parent
        onClicked: toggle.clicked()
    }
}
