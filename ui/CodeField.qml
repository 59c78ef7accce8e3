// The code field: a #313131 box holding a single-line input. It reports
// every user edit; the owner decides whether to keep it (see show()).
import QtQuick

Rectangle {
    id: field

    // The code shown; follows the owner's value.
    property string text
    property color selectionColour: "#0078D4"
    // A user edit produced `text`.
    signal edited(string text)

    // Puts `value` back into the input, e.g. after a refused edit.
    function show(value) { input.text = value }

    color: "#313131"
    clip: true
    onTextChanged: input.text = text
    Component.onCompleted: input.text = text

    TextInput {
        id: input
        objectName: "codeInput"
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width * 0.95
        height: parent.height
        font.pixelSize: 15
        color: "#F8F8F8"
        selectionColor: field.selectionColour
        selectedTextColor: "#000000"
        selectByMouse: true
        verticalAlignment: TextInput.AlignVCenter
        onTextEdited: field.edited(text)
    }
}
