// One channel square. It only shows `checked`; a click is reported and the owner
// decides the new state.
import QtQuick
import Riduridiz.Window

Rectangle {
    id: toggle

    property bool checked: false
    property int number: 1
    signal clicked()

    color: checked ? Look.channel_on : Look.channel_off
    radius: 0
    border.width: Look.channel_border
    border.color: Look.border

    Text {
        anchors.centerIn: parent
        text: toggle.number
        color: toggle.checked ? Look.channel_text_on : Look.channel_text_off
    }

    MouseArea {
        anchors.fill: parent
        onClicked: toggle.clicked()
    }
}
