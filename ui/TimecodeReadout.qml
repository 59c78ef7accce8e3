// The large seven-segment timecode. Display only: it takes no input.
//
// The text is a ReadoutText (ui/readout_text.h), which swaps pictures of
// its characters instead of laying out and filling the glyphs anew on
// every frame.
import QtQuick
import Riduridiz.Window

Item {
    id: readout

    property alias text: digits.text

    implicitWidth: digits.implicitWidth
    // One line's height, whatever the text (an empty one included).
    implicitHeight: line.implicitHeight

    Text {
        id: line
        visible: false
        font: digits.font
    }

    ReadoutText {
        id: digits
        objectName: "readoutText"

        anchors.centerIn: parent
        font: Qt.font({ family: Look.readoutFontFamily, pixelSize: Look.readoutFontSize })
        color: Look.readout
        // Its pictures are opaque: the readout lies on the window's background.
        background: Look.background
    }
}
