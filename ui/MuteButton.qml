// The two-state Mute button; it shows `muted` and asks for the inverse on a click.
import QtQuick
import Riduridiz.Window

Rectangle {
    id: button

    property bool muted: false
    signal clicked()

    color: muted ? Look.muted : Look.mute
    radius: 0
    border.width: Look.button_border
    border.color: muted ? Look.muted_border : Look.mute_border
    implicitWidth: caption.implicitWidth + 2 * Look.padding

    Text {
        id: caption
        anchors.centerIn: parent
        text: button.muted ? "Unmute" : "Mute"
        font.pixelSize: Look.mute_font_size
        color: Look.mute_text
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
