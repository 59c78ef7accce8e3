// The output device drop-down: a closed field showing `text` and a popup
// list of the model's names directly below it. A row click is reported and
// the popup closes; the owner decides what the selection means. A list
// longer than the room below the field scrolls (wheel or drag) inside that
// room, so the popup never moves up over the field or out of the window.
import QtQuick
import QtQuick.Controls.Basic
import Riduridiz.Window

Rectangle {
    id: selector

    property var model
    property int currentIndex: -1
    property alias text: closedText.text
    readonly property alias popup: popup
    signal rowClicked(int row)

    color: Look.selector
    clip: true
    // The text plus padding, spacing, the arrow and a little slack.
    implicitWidth: closedText.implicitWidth + 4 * Look.selector_padding + Look.arrow_width

    Row {
        x: Look.selector_padding
        y: Look.selector_padding
        width: parent.width - 2 * Look.selector_padding
        height: parent.height - 2 * Look.selector_padding
        spacing: Look.selector_padding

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
            width: Look.arrow_width
            height: Look.arrow_height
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
        width: Math.max(selector.width, Look.popup_min_width)
        height: Math.min(Look.row_height * rows.count, Math.max(Look.row_height, room))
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
                    color: Look.scroll_indicator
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
                    height: Look.row_height
                    color: hover.containsMouse ? Look.popup_row_hover : Look.popup_row

                    Image {
                        objectName: "checkMark"
                        x: Look.selector_padding
                        width: Look.check_mark_size
                        height: Look.check_mark_size
                        anchors.verticalCenter: parent.verticalCenter
                        sourceSize: Qt.size(Look.check_mark_size, Look.check_mark_size)
                        // Tinted in the text colour, given as RRGGBB.
                        source: "image://tinted/check-mark/" + Look.foreground.toString().slice(1)
                        visible: row.index === selector.currentIndex
                    }
                    Text {
                        x: 2 * Look.selector_padding + Look.check_mark_size
                        width: parent.width - x - Look.selector_padding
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
