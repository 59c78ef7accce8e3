#include "ui/readout_text.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace riduridiz::ui {

namespace {

// Sub-pixel offsets are kept to 1/256 px in a picture's key: finer than
// any difference the rasteriser can show.
constexpr qreal OFFSET_STEPS = 256.0;
// More cached pictures than this (a layout that keeps moving by fractions
// of a pixel) and the ones not on screen are dropped.
constexpr qsizetype CACHE_LIMIT = 512;

bool printable_ascii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

// Lays a text that is not all printable ASCII out as one line, as a Qt
// Quick Text would (fallback fonts included).
void lay_out_line(QTextLayout& layout) {
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setPosition(QPointF(0, 0));
    layout.endLayout();
}

// A picture's key: the character and the pen's offset from the picture's
// top-left pixel in 1/256 px (each well within 20 bits, biased to be
// positive). The whole-text picture has character 0.
quint64 picture_key(char16_t character, int offset_x, int offset_y) {
    constexpr int BIAS = 1 << 19;
    return (quint64{character} << 40) | (quint64(offset_x + BIAS) & 0xFFFFF) << 20 |
           (quint64(offset_y + BIAS) & 0xFFFFF);
}

// Deletes `first` and every later child of `parent`.
void delete_children_from(QSGNode* parent, QSGNode* first) {
    while (first != nullptr) {
        QSGNode* next = first->nextSibling();
        parent->removeChildNode(first);
        delete first;
        first = next;
    }
}

}  // namespace

// The scene-graph side: one image node per piece, the key of the picture
// each shows, and the pictures made so far. Lives on the render thread;
// deleted with the scene graph.
class ReadoutNode : public QSGNode {
public:
    ~ReadoutNode() override { clear(); }

    // Drops every image node and picture (the nodes first: they point at
    // the pictures).
    void clear() {
        delete_children_from(this, firstChild());
        shown.clear();
        qDeleteAll(cache);
        cache.clear();
        delete whole;
        whole = nullptr;
    }

    // Whether the index-th image node shows the picture `key`.
    bool shows(std::size_t index, quint64 key) const { return index < shown.size() && shown[index] == key; }
    // Records that the index-th image node now shows `key` (index at most
    // one past the last).
    void set_shown(std::size_t index, quint64 key) {
        if (index < shown.size())
            shown[index] = key;
        else
            shown.push_back(key);
    }

    QHash<quint64, QSGTexture*> cache;  // printable ASCII characters
    QSGTexture* whole = nullptr;         // a text drawn whole: only the latest
    QString whole_text;
    // The key of the picture each image node shows: shown[i] belongs to the
    // i-th child, and between updates both have the same length. An update finds a
    // piece that already shows the right picture by its index alone, and
    // the eviction keeps every picture listed here.
    std::vector<quint64> shown;
    quint64 look_version = ~quint64{0};
    qreal device_pixel_ratio = 0;
};

namespace {

// Shows `texture` at `rect` in the image node `child`, or in a new image
// node added to `node` when `child` is null. A null texture leaves the
// child's picture as it is. Returns the child for the next piece.
QSGNode* show_picture(ReadoutNode& node, QQuickWindow& quick, QSGNode* child, QSGTexture* texture, const QRectF& rect) {
    auto* image = static_cast<QSGImageNode*>(child);
    if (image == nullptr) {
        // The renderer looks at a node as soon as it is added: it must
        // have its picture by then.
        image = quick.createImageNode();
        image->setOwnsTexture(false);
        image->setFiltering(QSGTexture::Nearest);
        image->setTexture(texture);
        image->setRect(rect);
        image->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
        node.appendChildNode(image);
        return nullptr;
    }
    if (texture != nullptr) {
        if (image->texture() != texture) image->setTexture(texture);
        image->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
    }
    if (image->rect() != rect) image->setRect(rect);
    return image->nextSibling();
}

// Keeps the cache bounded: a layout that keeps shifting by fractions of a
// pixel would otherwise grow it. Past CACHE_LIMIT, the pictures not on
// screen go.
void evict_unshown(ReadoutNode& node) {
    if (node.cache.size() <= CACHE_LIMIT) return;
    for (auto it = node.cache.begin(); it != node.cache.end();) {
        if (std::find(node.shown.begin(), node.shown.end(), it.key()) == node.shown.end()) {
            delete it.value();
            it = node.cache.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

const ReadoutText::Glyph& ReadoutText::glyph_of(char16_t c) {
    Glyph& glyph = glyphs_[c - FIRST_PRINTABLE];
    if (!glyph.measured) {
        // Measuring shapes the character: done once per character and font,
        // not on every frame.
        const QFontMetricsF metrics(font_);
        const QChar character(c);
        glyph.advance = metrics.horizontalAdvance(character);
        const QRectF ink = metrics.boundingRect(character);
        glyph.ink = ink.isEmpty() ? QRectF() : ink.translated(0, ascent_).adjusted(-1, -1, 1, 1);
        glyph.measured = true;
    }
    return glyph;
}

// Printable ASCII in one piece per character at the advances the whole
// string has (the font has no kerning); anything else as one piece, so that
// no character is split. Heights are rounded up to whole pixels, as Qt
// Quick's Text does, so that centring the item places it where a Text was.
void ReadoutText::lay_out() {
    pieces_.clear();
    qreal width = 0;
    qreal height = line_height_;
    if (!printable_ascii(text_)) {
        QTextLayout layout(text_, font_);
        lay_out_line(layout);
        const QTextLine line = layout.lineAt(0);
        width = line.naturalTextWidth();
        height = std::ceil(line.height());
        // Ink may reach beyond the line box (accents, emoji): the whole
        // box of what the layout draws, with some room.
        const qreal room = line.height() / 2;
        const QRectF box = layout.boundingRect().united(QRectF(0, 0, width, height));
        pieces_.push_back({0, 0, box.adjusted(-room, -room, room, room)});
    } else {
        for (const QChar c : text_) {
            const Glyph& glyph = glyph_of(c.unicode());
            // A space has no ink and needs no picture.
            if (!glyph.ink.isEmpty()) pieces_.push_back({c.unicode(), width, glyph.ink.translated(width, 0)});
            width += glyph.advance;
        }
    }
    setImplicitSize(width, height);
}

void ReadoutText::measure_font() {
    glyphs_ = {};
    const QFontMetricsF metrics(font_);
    ascent_ = metrics.ascent();
    line_height_ = std::ceil(metrics.ascent() + metrics.descent());
}

ReadoutText::ReadoutText(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    measure_font();
    lay_out();
}

void ReadoutText::set_text(const QString& text) {
    if (text == text_) return;
    text_ = text;
    lay_out();
    update();
    emit textChanged();
}

void ReadoutText::set_font(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    measure_font();
    ++look_version_;
    lay_out();
    update();
    emit fontChanged();
}

void ReadoutText::set_color(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    ++look_version_;
    update();
    emit colorChanged();
}

void ReadoutText::set_background(const QColor& background) {
    if (background == background_) return;
    background_ = background;
    ++look_version_;
    update();
    emit backgroundChanged();
}

void ReadoutText::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    // A move by a fraction of a pixel changes how every glyph falls on the
    // pixel grid.
    if (new_geometry.topLeft() != old_geometry.topLeft()) update();
}

void ReadoutText::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) update();
}

// Where a piece's picture goes: the whole device pixels that cover the
// piece's box, the pen's offset from their top-left corner, the picture's
// key and the same rectangle in item units.
struct ReadoutText::Placement {
    qreal left = 0, top = 0, right = 0, bottom = 0;  // device pixels
    int offset_x = 0, offset_y = 0;                   // 1/OFFSET_STEPS px
    quint64 key = 0;
    QRectF rect;
    qreal ratio = 1;  // device pixels per item unit
};

ReadoutText::Placement ReadoutText::place(const Piece& piece, QPointF origin, qreal ratio) {
    Placement at;
    at.ratio = ratio;
    const qreal pen_x = origin.x() + piece.x * ratio;
    const qreal pen_y = origin.y();
    at.left = std::floor(pen_x + (piece.box.left() - piece.x) * ratio);
    at.top = std::floor(pen_y + piece.box.top() * ratio);
    at.right = std::ceil(pen_x + (piece.box.right() - piece.x) * ratio);
    at.bottom = std::ceil(pen_y + piece.box.bottom() * ratio);
    at.offset_x = int(std::lround((pen_x - at.left) * OFFSET_STEPS));
    at.offset_y = int(std::lround((pen_y - at.top) * OFFSET_STEPS));
    at.key = picture_key(piece.character, at.offset_x, at.offset_y);
    at.rect = QRectF((at.left - origin.x()) / ratio, (at.top - origin.y()) / ratio, (at.right - at.left) / ratio,
                     (at.bottom - at.top) / ratio);
    return at;
}

QImage ReadoutText::draw(const Piece& piece, const Placement& at) const {
    // Our font's characters stay inside their own advance, so their
    // pictures can be opaque, drawn on the background exactly as the glyph
    // would be drawn there. A whole text (fallback fonts) may overlap what
    // is around it and is drawn on transparency.
    const bool whole = piece.character == 0;
    QImage image(int(at.right - at.left), int(at.bottom - at.top),
                 whole ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.fill(whole ? QColor(Qt::transparent) : background_);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(at.offset_x / OFFSET_STEPS, at.offset_y / OFFSET_STEPS);
    painter.scale(at.ratio, at.ratio);
    painter.setPen(color_);
    if (whole) {
        QTextLayout layout(text_, font_);
        lay_out_line(layout);
        layout.draw(&painter, QPointF(0, 0));
    } else {
        painter.setFont(font_);
        painter.drawText(QPointF(0, ascent_), QString(QChar(piece.character)));
    }
    painter.end();
    return image;
}

QSGTexture* ReadoutText::texture_for(ReadoutNode& node, QQuickWindow& quick, const Piece& piece, const Placement& at,
                                     QSGNode* child) const {
    const bool whole = piece.character == 0;
    if (!whole) {
        if (QSGTexture* cached = node.cache.value(at.key)) return cached;
    }
    QSGTexture* texture = quick.createTextureFromImage(draw(piece, at));
    if (texture == nullptr) return nullptr;
    if (whole) {
        // The image node still points at the old one until below.
        if (child != nullptr) static_cast<QSGImageNode*>(child)->setTexture(texture);
        delete node.whole;
        node.whole = texture;
        node.whole_text = text_;
    } else {
        node.cache.insert(at.key, texture);
    }
    return texture;
}

QSGNode* ReadoutText::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QQuickWindow* const quick = window();
    if (quick == nullptr) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<ReadoutNode*>(old);
    if (node == nullptr) node = new ReadoutNode;

    const qreal ratio = quick->effectiveDevicePixelRatio();
    if (node->look_version != look_version_ || node->device_pixel_ratio != ratio) {
        node->clear();  // every picture shows the old look
        node->look_version = look_version_;
        node->device_pixel_ratio = ratio;
    }

    // Where the item's origin falls on the device's pixel grid.
    const QPointF origin = mapToScene(QPointF(0, 0)) * ratio;
    QSGNode* child = node->firstChild();
    std::size_t shown = 0;
    for (const Piece& piece : pieces_) {
        const Placement at = place(piece, origin, ratio);
        const bool same = node->shows(shown, at.key) && (piece.character != 0 || node->whole_text == text_);
        QSGTexture* texture = nullptr;
        if (!same) {
            texture = texture_for(*node, *quick, piece, at, child);
            if (texture == nullptr) continue;  // no picture: the piece is left out
        }
        child = show_picture(*node, *quick, child, texture, at.rect);
        node->set_shown(shown++, at.key);
    }
    delete_children_from(node, child);
    node->shown.resize(shown);
    evict_unshown(*node);
    return node;
}

}  // namespace riduridiz::ui
