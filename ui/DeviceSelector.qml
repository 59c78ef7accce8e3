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

    color: look.selector
    clip: true
    // The text plus padding, spacing, the arrow and a little slack.
    implicitWidth: closedText.implicitWidth + 4 * look.selector_padding + look.arrow_width

    Row {
        x: look.selector_padding
        y: look.selector_padding
        width: parent.width - 2 * look.selector_padding
        height: parent.height - 2 * look.selector_padding
        spacing: look.selector_padding

        Text {
            id: closedText
            objectName: "deviceText"
            width: parent.width - arrow.width - parent.spacing
            height: parent.height
            color: look.foreground
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        ArrowGlyph {
            id: arrow
            width: look.arrow_width
            height: look.arrow_height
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
        width: Math.max(selector.width, look.popup_min_width)
        height: Math.min(look.row_height * rows.count, Math.max(look.row_height, room))
        padding: 0
        margins: 0
        clip: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle { color: look.popup }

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
                    color: look.scroll_indicator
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
                    height: look.row_height
                    color: hover.containsMouse ? look.popup_row_hover : look.popup_row

                    Image {
                        objectName: "checkMark"
                        x: look.selector_padding
                        width: look.check_mark_size
                        height: look.check_mark_size
                        anchors.verticalCenter: parent.verticalCenter
                        sourceSize: Qt.size(look.check_mark_size, look.check_mark_size)
                        // Tinted in the text colour, given as RRGGBB.
                        source: "image://tinted/check-mark/" + look.foreground.toString().slice(1)
                        visible: row.index === selector.currentIndex
                    }
                    Text {
                        x: 2 * look.selector_padding + look.check_mark_size
                        width: parent.width - x - look.selector_padding
                        height: parent.height
                        text: row.name
                        color: look.foreground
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
