// The output device drop-down: a closed field showing `text` and a popup
// list of the model's names directly below it. A row click is reported and
// the popup closes; the owner decides what the selection means. A list
// longer than the room below the field scrolls (wheel or drag) inside that
// room, so the popup never moves up over the field or out of the window.
// Bound: the rows read the selector's ids, so they are only ever made here.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Riduridiz.Window

Rectangle {
    id: selector

    property DeviceListModel model
    property int currentIndex: -1
    property alias text: closedText.text
    readonly property alias popup: popup
    signal rowClicked(int row)

    color: Look.selector
    clip: true
    // The text plus padding, spacing, the arrow and a little slack.
    implicitWidth: closedText.implicitWidth + 4 * Look.selectorPadding + Look.arrowWidth

    Row {
        x: Look.selectorPadding
        y: Look.selectorPadding
        width: parent.width - 2 * Look.selectorPadding
        height: parent.height - 2 * Look.selectorPadding
        spacing: Look.selectorPadding

        Text {
            id: closedText
            objectName: "deviceText"
            width: parent.width - arrow.width - parent.spacing
            height: parent.height
            color: Look.foreground
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        ArrowGlyph {
            id: arrow
            width: Look.arrowWidth
            height: Look.arrowHeight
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
        width: Math.max(selector.width, Look.popupMinWidth)
        height: Math.min(Look.rowHeight * rows.count, Math.max(Look.rowHeight, room))
        padding: 0
        margins: 0
        clip: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle { color: Look.popup }

        onAboutToShow: {
            room = selector.Window.height - selector.mapToItem(null, 0, selector.height).y
            rows.forceLayout()
            // The current device in view (centred where the list allows).
            if (selector.currentIndex >= 0 && selector.currentIndex < rows.count)
                rows.positionViewAtIndex(selector.currentIndex, ListView.Center)
            else
                rows.positionViewAtBeginning()
        }

        // The list is made with the popup rather than as contentItem's own
        // value, which Qt defers: the popup reads it by id.
        contentItem: rows
        readonly property ListView list: ListView {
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
                    color: Look.scrollIndicator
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
                    height: Look.rowHeight
                    color: hover.containsMouse ? Look.popupRowHover : Look.popupRow

                    Image {
                        objectName: "checkMark"
                        x: Look.selectorPadding
                        width: Look.checkMarkSize
                        height: Look.checkMarkSize
                        anchors.verticalCenter: parent.verticalCenter
                        // Qt 6.4's type information lacks QSize, the type of sourceSize.
                        sourceSize: Qt.size(Look.checkMarkSize, Look.checkMarkSize) // qmllint disable type
                        // Tinted in the text colour, given as RRGGBB.
                        source: "image://tinted/check-mark/" + Look.foreground.toString().slice(1)
                        visible: row.index === selector.currentIndex
                    }
                    Text {
                        x: 2 * Look.selectorPadding + Look.checkMarkSize
                        width: parent.width - x - Look.selectorPadding
                        height: parent.height
                        text: row.name
                        color: Look.foreground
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
