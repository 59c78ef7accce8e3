// The code field: a box holding a single-line input. It reports
// every user edit; the owner decides whether to keep it (see show()).
import QtQuick
import Riduridiz.Window

Rectangle {
    id: field

    // The code shown; follows the owner's value.
    property string text
    property color selectionColour: SharedLook.selection
    // A user edit produced `text`.
    signal edited(string text)

    // Puts `value` back into the input, e.g. after a refused edit.
    function show(value) { input.text = value }

    color: Look.code_field
    clip: true
    onTextChanged: input.text = text
    Component.onCompleted: input.text = text

    TextInput {
        id: input
        objectName: "codeInput"
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width * Look.code_input_share
        height: parent.height
        font.pixelSize: Look.button_font_size
        color: Look.code_text
        selectionColor: field.selectionColour
        selectedTextColor: Look.selected_text
        selectByMouse: true
        verticalAlignment: TextInput.AlignVCenter
        onTextEdited: field.edited(text)
    }
}
