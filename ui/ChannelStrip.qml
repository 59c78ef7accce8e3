// One ChannelToggle per entry of `model` (booleans, role "checked"), side by
// side with 4 px gaps, filling the strip's width.
import QtQuick

Item {
    id: strip

    property var model
    signal toggled(int index)

    readonly property int count: toggles.count
    readonly property real toggleWidth: count > 0 ? (width - 4 * (count - 1)) / count : 0

    Repeater {
        id: toggles
        model: strip.model

        ChannelToggle {
            objectName: "channelToggle" + index
            x: index * (strip.toggleWidth + 4)
            y: (strip.height - height) / 2
            width: strip.toggleWidth
            height: 24
            number: index + 1
            checked: model.checked
            onClicked: strip.toggled(index)
        }
    }
}
