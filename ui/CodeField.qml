// The code field: a box holding a single-line input. It reports
// every user edit; the owner decides whether to keep it (see show()).
import QtQuick
import Riduridiz.Window

Rectangle {
    id: field

    // The code shown; follows the owner's value.
    property string text
    property color selectionColour: Look.selection
    // A user edit produced `text`.
    signal edited(string text)

    // Puts `value` back into the input, e.g. after a refused edit.
    function show(value) { input.text = value }

    color: Look.codeField
    clip: true
    onTextChanged: input.text = text
    Component.onCompleted: input.text = text

    TextInput {
        id: input
        objectName: "codeInput"
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width * Look.codeInputShare
        height: parent.height
        font.pixelSize: Look.buttonFontSize
        color: Look.codeText
        selectionColor: field.selectionColour
        selectedTextColor: Look.selectedText
        selectByMouse: true
        verticalAlignment: TextInput.AlignVCenter
        onTextEdited: field.edited(text)
    }
}
