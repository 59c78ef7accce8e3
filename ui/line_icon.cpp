/*
 * Turns a small subset of SVG into an image in two passes. The reading pass walks the XML: the
 * root element gives the viewBox, the natural size and the inherited style, and each path element
 * becomes a Shape with its parsed geometry and its own copy of that style. The drawing pass maps
 * the viewBox onto the image and paints the shapes in document order, so later ones cover earlier
 * ones. Colours stay text until then, so a bad one is found only while drawing. A failure in
 * either pass returns no image.
 */
#include "ui/line_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>
#include <utility>
#include <vector>

namespace riduridiz::ui {

namespace {

// The defaults hold where neither the root nor the path sets an attribute. Colours are kept as
// text because "none" and "currentColor" have no QColor of their own.
struct Style {
    QString stroke = QStringLiteral("none");
    QString fill = QStringLiteral("black");
    double stroke_width = 1.0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
};

// The style attributes an element sets; the rest stay as inherited.
Result<void, QString> apply_style(const QXmlStreamAttributes& attributes, Style& style) {
    if (attributes.hasAttribute(QLatin1String("stroke"))) style.stroke = attributes.value(QLatin1String("stroke")).toString();
    if (attributes.hasAttribute(QLatin1String("fill"))) style.fill = attributes.value(QLatin1String("fill")).toString();
    if (attributes.hasAttribute(QLatin1String("stroke-width"))) {
        bool ok = false;
        style.stroke_width = attributes.value(QLatin1String("stroke-width")).toDouble(&ok);
        // The whole text must be a number, so "2px" fails here; zero passes and later means no
        // stroke.
        if (!ok || style.stroke_width < 0) return Failure(QStringLiteral("bad stroke-width"));
    }
    if (attributes.hasAttribute(QLatin1String("stroke-linecap"))) {
        const auto cap = attributes.value(QLatin1String("stroke-linecap"));
        if (cap == u"round") style.cap = Qt::RoundCap;
        else if (cap == u"square") style.cap = Qt::SquareCap;
        else if (cap == u"butt") style.cap = Qt::FlatCap;
        else return Failure(QStringLiteral("bad stroke-linecap"));
    }
    if (attributes.hasAttribute(QLatin1String("stroke-linejoin"))) {
        const auto join = attributes.value(QLatin1String("stroke-linejoin"));
        if (join == u"round") style.join = Qt::RoundJoin;
        else if (join == u"bevel") style.join = Qt::BevelJoin;
        else if (join == u"miter") style.join = Qt::SvgMiterJoin;
        else return Failure(QStringLiteral("bad stroke-linejoin"));
    }
    return {};
}

// Reads path data made of straight segments. Numbers may be separated by
// spaces, commas or just a sign ("l-5-5"); coordinate pairs after a command
// repeat it (after M as L).
std::optional<QPainterPath> parse_path(QStringView d) {
    QPainterPath path;
    qsizetype i = 0;
    auto skip_separators = [&] {
        while (i < d.size() && (d[i].isSpace() || d[i] == u',')) ++i;
    };
    // Reads one number at i and leaves i just behind it. A second sign or dot ends the number, so
    // "-5-5" gives -5 and -5, and ".5.5" gives 0.5 twice. Without digits, i goes back to the
    // number's start.
    auto number = [&]() -> std::optional<double> {
        skip_separators();
        const qsizetype start = i;
        if (i < d.size() && (d[i] == u'-' || d[i] == u'+')) ++i;
        bool digits = false, dot = false;
        while (i < d.size() && (d[i].isDigit() || (d[i] == u'.' && !dot))) {
            if (d[i] == u'.') dot = true;
            else digits = true;
            ++i;
        }
        if (digits && i < d.size() && (d[i] == u'e' || d[i] == u'E')) {
            ++i;
            if (i < d.size() && (d[i] == u'-' || d[i] == u'+')) ++i;
            while (i < d.size() && d[i].isDigit()) ++i;
        }
        if (!digits) {
            i = start;
            return std::nullopt;
        }
        bool ok = false;
        const double value = d.mid(start, i - start).toDouble(&ok);
        if (!ok) return std::nullopt;
        return value;
    };

    QPointF current, subpath_start;
    QChar command;
    bool started = false;
    for (;;) {
        skip_separators();
        if (i >= d.size()) break;
        if (d[i].isLetter()) {
            // Only a letter changes the command; a number leaves the previous one in force, so "L1
            // 1 2 2" draws two lines.
            command = d[i++];
        } else if (command.isNull() || command == u'Z' || command == u'z') {
            return std::nullopt;  // numbers without a command
        }
        const bool relative = command.isLower();
        // Relative points are offsets from the current point; absolute ones are added to (0, 0)
        // and so stay as written.
        const QPointF origin = relative ? current : QPointF();
        switch (command.toUpper().unicode()) {
        case u'M':
        case u'L': {
            // Each number() call moves i, so x and y need separate statements to be read in that
            // order.
            const auto x = number();
            const auto y = number();
            if (!x || !y) return std::nullopt;
            const QPointF point = origin + QPointF(*x, *y);
            if (command.toUpper() == u'M') {
                path.moveTo(point);
                subpath_start = point;
                started = true;
                // "M0 0 5 5" therefore moves to (0, 0) and then draws a line to (5, 5).
                command = relative ? QChar(u'l') : QChar(u'L');  // pairs that follow draw lines
            } else {
                if (!started) return std::nullopt;
                path.lineTo(point);
            }
            current = point;
            break;
        }
        case u'H':
        case u'V': {
            const auto v = number();
            if (!v || !started) return std::nullopt;
            // Only one coordinate changes: from (2, 3), "h4" leads to (6, 3) and "H4" to (4, 3).
            if (command.toUpper() == u'H') current.setX(relative ? current.x() + *v : *v);
            else current.setY(relative ? current.y() + *v : *v);
            path.lineTo(current);
            break;
        }
        case u'Z':
            if (!started) return std::nullopt;
            path.closeSubpath();
            // A relative command after the close counts from the subpath's start, not from the
            // last point drawn.
            current = subpath_start;
            break;
        default:
            return std::nullopt;  // curves and arcs are not needed by our icons
        }
    }
    // Empty data ends up here, so a path element without a "d" attribute fails the whole icon.
    if (!started) return std::nullopt;
    return path;
}

std::optional<QColor> paint_colour(const QString& value, const QColor& current_colour) {
    if (value == u"currentColor") return current_colour;
    const QColor colour = QColor::fromString(value);
    if (!colour.isValid()) return std::nullopt;
    return colour;
}

struct Shape {
    QPainterPath path;
    Style style;
};

}  // namespace

Result<QImage, QString> render_line_icon(const QByteArray& svg, const QColor& colour, QSize size) {
    QXmlStreamReader xml(svg);
    QRectF view_box;
    QSizeF own_size;
    Style root;
    std::vector<Shape> shapes;
    bool in_svg = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto attributes = xml.attributes();
        if (!in_svg) {
            if (xml.name() != u"svg") return Failure(QStringLiteral("not an SVG document"));
            in_svg = true;
            const auto numbers = attributes.value(QLatin1String("viewBox")).toString().split(QRegularExpression(QStringLiteral("[\\s,]+")),
                                                                            Qt::SkipEmptyParts);
            // Text that is not a number reads as 0; a width or height of 0 makes the box invalid,
            // which leads to the fallback below.
            if (numbers.size() == 4)
                view_box = QRectF(numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(), numbers[3].toDouble());
            own_size = QSizeF(attributes.value(QLatin1String("width")).toDouble(), attributes.value(QLatin1String("height")).toDouble());
            if (!view_box.isValid()) view_box = QRectF(QPointF(), own_size);
            if (!view_box.isValid()) return Failure(QStringLiteral("no viewBox"));
            if (auto styled = apply_style(attributes, root); !styled) return Failure(std::move(styled).error());
            continue;
        }
        if (xml.name() != u"path") return Failure(QStringLiteral("unsupported element ") + xml.name().toString());
        // Starts from the root's style, so attributes on one path override it for that path alone.
        Shape shape{{}, root};
        if (auto styled = apply_style(attributes, shape.style); !styled) return Failure(std::move(styled).error());
        auto path = parse_path(attributes.value(QLatin1String("d")));
        if (!path) return Failure(QStringLiteral("unsupported path data"));
        shape.path = *path;
        shapes.push_back(std::move(shape));
    }
    // A parse error also ends the loop, so it is checked first; otherwise broken XML without a
    // root would be reported as "not an SVG document".
    if (xml.hasError()) return Failure(xml.errorString());
    if (!in_svg) return Failure(QStringLiteral("not an SVG document"));
    if (size.isEmpty()) size = own_size.toSize();
    if (size.isEmpty()) return Failure(QStringLiteral("no size"));

    // As an SVG renderer draws it: a transparent premultiplied image, the
    // viewBox scaled onto it, antialiased strokes.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The translation, though set second, acts on points first. With the viewBox "4 4 16 16" on a
    // 32x32 image, (20, 20) shifts to (16, 16) and scales by 2 to (32, 32). Each axis has its own
    // factor, so a size of another shape stretches the icon.
    painter.scale(size.width() / view_box.width(), size.height() / view_box.height());
    painter.translate(-view_box.topLeft());
    for (const Shape& shape : shapes) {
        QBrush brush(Qt::NoBrush);
        if (shape.style.fill != u"none") {
            const auto fill = paint_colour(shape.style.fill, colour);
            if (!fill) return Failure(QStringLiteral("bad fill"));
            brush = QBrush(*fill);
        }
        QPen pen(Qt::NoPen);
        // The width check matters because Qt draws a pen of width 0 as a one-pixel line instead of
        // nothing.
        if (shape.style.stroke != u"none" && shape.style.stroke_width > 0) {
            const auto stroke = paint_colour(shape.style.stroke, colour);
            if (!stroke) return Failure(QStringLiteral("bad stroke"));
            // The width is in viewBox units and grows with the painter's scale: 2 in a 24-unit box
            // is 4 pixels on a 48-pixel image.
            pen = QPen(QBrush(*stroke), shape.style.stroke_width, Qt::SolidLine, shape.style.cap, shape.style.join);
            pen.setMiterLimit(4);
        }
        painter.setBrush(brush);
        painter.setPen(pen);
        painter.drawPath(shape.path);
    }
    return image;
}

}  // namespace riduridiz::ui
