// The output device drop-down: a closed field showing `text` and a popup
// list of the model's names directly below it. A row click is reported and
// the popup closes; the owner decides what the selection means. A list
// longer than the room below the field scrolls (wheel or drag) inside that
// room, so the popup never moves up over the field or out of the window.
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

        // Height from the field's bottom edge to the window's, taken as the
        // popup opens.
        property real room: 0

        x: 0
        y: selector.height
        width: Math.max(selector.width, 120)
        height: Math.min(30 * rows.count, Math.max(30, room))
        padding: 0
        margins: 0
        clip: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle { color: "#000000" }

        onAboutToShow: {
            room = selector.Window.height - selector.mapToItem(null, 0, selector.height).y
            rows.forceLayout()
            // The current device in view (centred where the list allows).
            if (selector.currentIndex >= 0 && selector.currentIndex < rows.count)
                rows.positionViewAtIndex(selector.currentIndex, ListView.Center)
            else
                rows.positionViewAtBeginning()
        }

        contentItem: ListView {
            id: rows
            objectName: "deviceList"
            model: selector.model
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            // Thin, in the window's greys; shown only when the list scrolls,
            // brighter while it moves.
            ScrollIndicator.vertical: ScrollIndicator {
                id: indicator
                objectName: "deviceScrollIndicator"
                padding: 2
                contentItem: Rectangle {
                    implicitWidth: 3
                    implicitHeight: 3
                    color: "#969696"
                    visible: indicator.size < 1.0
                    opacity: indicator.active ? 1.0 : 0.6
                }
            }

            delegate: Component {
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
