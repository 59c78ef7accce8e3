// The large seven-segment timecode. Display only: it takes no input.
//
// Drawn as one text item per character, side by side at the advances the
// whole string would have: a new frame lays out and redraws only the digits
// that changed. At 90 px Qt draws every glyph from its outline (no glyph
// cache at that size), so redrawing the whole line 25 times a second would
// cost more than everything else in the window. The font has no kerning,
// so the picture is the same as one text item's. A text with anything but
// printable ASCII is shown as one item, so that no character is split.
import QtQuick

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

    Row {
        id: digits
        objectName: "readoutText"

        property string text
        property font font: Qt.font({ family: look.readout_font_family, pixelSize: look.readout_font_size })
        property color color: look.readout
        readonly property bool perCharacter: /^[ -~]*$/.test(text)

        anchors.centerIn: parent

        Repeater {
            model: digits.perCharacter ? digits.text.length : 1

            Text {
                required property int index
                text: digits.perCharacter ? digits.text.charAt(index) : digits.text
                font: digits.font
                color: digits.color
            }
        }
    }
}
