// One ChannelToggle per entry of `model` (booleans, role "checked"), side by
// side with small gaps, filling the strip's width.
import QtQuick
import Riduridiz.Window

Item {
    id: strip

    property var model
    signal toggled(int index)

    readonly property int count: toggles.count
    readonly property real toggleWidth: count > 0 ? (width - Look.channel_gap * (count - 1)) / count : 0

    Repeater {
        id: toggles
        model: strip.model

        ChannelToggle {
            objectName: "channelToggle" + index
            x: index * (strip.toggleWidth + Look.channel_gap)
            y: (strip.height - height) / 2
            width: strip.toggleWidth
            height: Look.channel_height
            number: index + 1
            checked: model.checked
            onClicked: strip.toggled(index)
        }
    }
}
