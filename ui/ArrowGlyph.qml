// The selector's arrow: two outlined triangles, one up and one down, drawn
// from path coordinates 0..10 x 0..17 inset by the stroke.
import QtQuick
import Riduridiz.Window

Canvas {
    implicitWidth: Look.arrowWidth
    implicitHeight: Look.arrowHeight

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = Look.foreground
        ctx.lineWidth = Look.arrowStroke
        ctx.lineJoin = "miter"
        // Map the 10 x 17 path into the box, keeping the 2 px stroke inside.
        const sx = (width - 2) / 10
        const sy = (height - 3) / 17
        const p = (x, y) => [1 + x * sx, 1.5 + y * sy]
        for (const triangle of [[[0, 5], [5, 0], [10, 5]], [[0, 12], [5, 17], [10, 12]]]) {
            ctx.beginPath()
            ctx.moveTo(...p(...triangle[0]))
            ctx.lineTo(...p(...triangle[1]))
            ctx.lineTo(...p(...triangle[2]))
            ctx.closePath()
            ctx.stroke()
        }
    }
}
