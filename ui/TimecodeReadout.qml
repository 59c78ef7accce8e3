// The large seven-segment timecode. Display only: it takes no input.
import QtQuick

Item {
    id: readout

    property alias text: digits.text

    implicitWidth: digits.implicitWidth
    implicitHeight: digits.implicitHeight

    Text {
        id: digits
        objectName: "readoutText"
        anchors.centerIn: parent
        font.family: "7-Segment"
        font.pixelSize: 90
        color: "#C8C8C8"
    }
}
