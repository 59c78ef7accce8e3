// The two-state Mute button; it shows `muted` and asks for the inverse on a click.
import QtQuick

Rectangle {
    id: button

    property bool muted: false
    signal clicked()

    color: muted ? look.muted : look.mute
    radius: 0
    border.width: look.button_border
    border.color: muted ? look.muted_border : look.mute_border
    implicitWidth: caption.implicitWidth + 2 * look.padding

    Text {
        id: caption
        anchors.centerIn: parent
        text: button.muted ? "Unmute" : "Mute"
        font.pixelSize: look.mute_font_size
        color: look.mute_text
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
