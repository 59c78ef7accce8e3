// The two-state Mute button; it shows `muted` and asks for the inverse on a click.
import QtQuick
import Riduridiz.Window

Rectangle {
    id: button

    property bool muted: false
    signal clicked()

    color: muted ? Look.muted : Look.mute
    radius: 0
    border.width: Look.buttonBorder
    border.color: muted ? Look.mutedBorder : Look.muteBorder
    implicitWidth: caption.implicitWidth + 2 * Look.padding

    Text {
        id: caption
        anchors.centerIn: parent
        text: button.muted ? "Unmute" : "Mute"
        font.pixelSize: Look.muteFontSize
        color: Look.muteText
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
