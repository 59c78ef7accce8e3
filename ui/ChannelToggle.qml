// One channel square. It only shows `checked`; a click is reported and the owner
// decides the new state.
import QtQuick

Rectangle {
    id: toggle

    property bool checked: false
    property int number: 1
    signal clicked()

    color: checked ? "#32C832" : "#323232"
    radius: 0
    border.width: 1
    border.color: "#646464"

    Text {
        anchors.centerIn: parent
        text: toggle.number
        color: toggle.checked ? "#FFFFFF" : "#969696"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: toggle.clicked()
    }
}
