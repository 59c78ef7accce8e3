// One channel square. It only shows `checked`; a click is reported and the owner
// decides the new state.
import QtQuick

Rectangle {
    id: toggle

    property bool checked: false
    property int number: 1
    signal clicked()

    color: checked ? look.channel_on : look.channel_off
    radius: 0
    border.width: look.channel_border
    border.color: look.border

    Text {
        anchors.centerIn: parent
        text: toggle.number
        color: toggle.checked ? look.channel_text_on : look.channel_text_off
    }

    MouseArea {
        anchors.fill: parent
        onClicked: toggle.clicked()
    }
}
