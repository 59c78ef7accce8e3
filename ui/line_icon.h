// Draws the window's stroked line icons (the check mark) with QPainter from
// their SVG source, so that no SVG library is needed at run time: the
// Windows Qt has none, and both platforms draw the icon the same way.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include "core/result.h"

namespace riduridiz::ui {

// Renders `svg` — an <svg> with a viewBox and <path> elements whose data
// uses only straight segments (M, L, H, V, Z, absolute or relative), drawn
// with the stroke attributes of the root or the path — into a transparent
// image of `size` (the SVG's own width and height when size is empty), with
// currentColor as `colour`. Fails with why for anything outside that subset.
Result<QImage, QString> render_line_icon(const QByteArray& svg, const QColor& colour, QSize size);

}  // namespace riduridiz::ui
