// The output device drop-down: a closed field showing `text` and a popup
// list of the model's names directly below it. A row click is reported and
// the popup closes; the owner decides what the selection means.
import QtQuick
import QtQuick.Controls.Basic

Rectangle {
    id: selector

    property var model
    property int currentIndex: -1
    property alias text: closedText.text
    readonly property alias popup: popup
    signal rowClicked(int row)

    color: "#141414"
    clip: true
    implicitWidth: closedText.implicitWidth + 30

    Row {
        x: 5
        y: 5
        width: parent.width - 10
        height: parent.height - 10
        spacing: 5

        Text {
            id: closedText
            objectName: "deviceText"
            width: parent.width - arrow.width - parent.spacing
            height: parent.height
            color: "#FFFFFF"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        ArrowGlyph {
            id: arrow
            width: 10
            height: 20
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        anchors.fill: parent
        // Reopening starts from a closed popup.
        onClicked: {
            popup.close()
            popup.open()
        }
    }

    Popup {
        id: popup
        objectName: "devicePopup"
        x: 0
        y: selector.height
        width: Math.max(selector.width, 120)
        height: 30 * rows.count
        padding: 0
        margins: 0
        clip: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle { color: "#000000" }

        contentItem: Column {
            Repeater {
                id: rows
                model: selector.model

                Rectangle {
                    id: row
                    required property int index
                    required property string name
                    objectName: "deviceRow" + index
                    width: popup.width
                    height: 30
                    color: hover.containsMouse ? "#464646" : "#323232"

                    Image {
                        objectName: "checkMark"
                        x: 5
                        width: 14
                        height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        sourceSize: Qt.size(14, 14)
                        source: "image://tinted/check-mark/FFFFFF"
                        visible: row.index === selector.currentIndex
                    }
                    Text {
                        x: 5 + 14 + 5
                        width: parent.width - x - 5
                        height: parent.height
                        text: row.name
                        color: "#FFFFFF"
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            selector.rowClicked(row.index)
                            popup.close()
                        }
                    }
                }
            }
        }
    }
}
