// One ChannelToggle per row of `model` (its role "checked"), side by side
// with small gaps, filling the strip's width.
// Bound: the delegates read the strip's ids, so they are only ever made here.
pragma ComponentBehavior: Bound
import QtQuick
import Riduridiz.Window

Item {
    id: strip

    property ChannelListModel model
    signal toggled(int index)

    readonly property int count: toggles.count
    readonly property real toggleWidth: count > 0 ? (width - Look.channelGap * (count - 1)) / count : 0

    Repeater {
        id: toggles
        model: strip.model

        ChannelToggle {
            id: toggle
            required property int index
            // The row's "checked" role.
            required checked

            objectName: "channelToggle" + index
            x: index * (strip.toggleWidth + Look.channelGap)
            y: (strip.height - height) / 2
            width: strip.toggleWidth
            height: Look.channelHeight
            number: index + 1
            onClicked: strip.toggled(toggle.index)
        }
    }
}
