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

// Sub-pixel offsets are kept to 1/256 px in the cache key: finer than any
// difference the rasteriser can show.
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
        glyph.ink = ink.isEmpty() ? QRectF() : ink.translated(0, metrics.ascent()).adjusted(-1, -1, 1, 1);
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
    const QFontMetricsF metrics(font_);
    qreal width = 0;
    qreal height = std::ceil(metrics.ascent() + metrics.descent());
    if (!printable_ascii(text_)) {
        QTextLayout layout(text_, font_);
        lay_out_line(layout);
        const QTextLine line = layout.lineAt(0);
        width = line.naturalTextWidth();
        height = std::ceil(line.height());
        // Ink may reach beyond the line box (accents, emoji): the whole
        // box of what the layout draws, with some room.
        const QRectF box = layout.boundingRect().united(QRectF(0, 0, width, height));
        pieces_.push_back({text_, 0, box.adjusted(-line.height() / 2, -line.height() / 2, line.height() / 2,
                                                  line.height() / 2),
                           false});
    } else {
        for (const QChar c : text_) {
            const Glyph& glyph = glyph_of(c.unicode());
            // A space has no ink and needs no picture.
            if (!glyph.ink.isEmpty())
                pieces_.push_back({QString(c), width, glyph.ink.translated(width, 0), true});
            width += glyph.advance;
        }
    }
    setImplicitSize(width, height);
}

namespace {

struct CacheKey {
    QString text;
    int offset_x = 0;
    int offset_y = 0;
    bool operator==(const CacheKey&) const = default;
};

size_t qHash(const CacheKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.offset_x, key.offset_y);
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

// The scene-graph side: one image node per piece, and the pictures made
// so far. Lives on the render thread; deleted with the scene graph.
class ReadoutNode : public QSGNode {
public:
    ~ReadoutNode() override {
        // The image nodes first: they point at the pictures.
        delete_children_from(this, firstChild());
        drop_pictures();
    }

    void drop_pictures() {
        qDeleteAll(cache);
        cache.clear();
    }

    QHash<CacheKey, QSGTexture*> cache;
    std::vector<CacheKey> shown;  // the key of each image node, in order
    quint64 look_version = ~quint64{0};
    qreal device_pixel_ratio = 0;
};

}  // namespace

ReadoutText::ReadoutText(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    lay_out();
}

void ReadoutText::set_text(const QString& text) {
    if (text == text_) return;
    text_ = text;
    lay_out();
    update();
    emit text_changed();
}

void ReadoutText::set_font(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    glyphs_ = {};
    ++look_version_;
    lay_out();
    update();
    emit font_changed();
}

void ReadoutText::set_color(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    ++look_version_;
    update();
    emit color_changed();
}

void ReadoutText::set_background(const QColor& background) {
    if (background == background_) return;
    background_ = background;
    ++look_version_;
    update();
    emit background_changed();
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
        // Every picture shows the old look.
        delete_children_from(node, node->firstChild());
        node->shown.clear();
        node->drop_pictures();
        node->look_version = look_version_;
        node->device_pixel_ratio = ratio;
    }

    // Where the item's origin falls on the device's pixel grid.
    const QPointF origin = mapToScene(QPointF(0, 0)) * ratio;

    std::vector<CacheKey> keys;
    std::vector<QRectF> rects;
    for (const Piece& piece : pieces_) {
        // The picture covers the piece's box on whole device pixels.
        const qreal pen_x = origin.x() + piece.x * ratio;
        const qreal pen_y = origin.y();
        const qreal left = std::floor(pen_x + (piece.box.left() - piece.x) * ratio);
        const qreal top = std::floor(pen_y + piece.box.top() * ratio);
        const qreal right = std::ceil(pen_x + (piece.box.right() - piece.x) * ratio);
        const qreal bottom = std::ceil(pen_y + piece.box.bottom() * ratio);
        // The pen's offset from the picture's top-left pixel, to 1/256 px.
        const int offset_x = int(std::lround((pen_x - left) * OFFSET_STEPS));
        const int offset_y = int(std::lround((pen_y - top) * OFFSET_STEPS));
        CacheKey key{piece.text, offset_x, offset_y};
        if (!node->cache.contains(key)) {
            // Our font's characters stay inside their own advance, so their
            // pictures can be opaque, drawn on the background exactly as the
            // glyph would be drawn there. Other text (fallback fonts) may
            // overlap what is around it and is drawn on transparency.
            QImage image(int(right - left), int(bottom - top),
                         piece.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
            image.fill(piece.opaque ? background_ : QColor(Qt::transparent));
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.translate(offset_x / OFFSET_STEPS, offset_y / OFFSET_STEPS);
            painter.scale(ratio, ratio);
            painter.setPen(color_);
            if (piece.opaque) {
                painter.setFont(font_);
                painter.drawText(QPointF(0, QFontMetricsF(font_).ascent()), piece.text);
            } else {
                QTextLayout layout(piece.text, font_);
                lay_out_line(layout);
                layout.draw(&painter, QPointF(0, 0));
            }
            painter.end();
            if (QSGTexture* texture = quick->createTextureFromImage(image)) node->cache.insert(key, texture);
        }
        if (!node->cache.contains(key)) continue;  // no picture: the piece is left out
        rects.emplace_back((left - origin.x()) / ratio, (top - origin.y()) / ratio, (right - left) / ratio,
                           (bottom - top) / ratio);
        keys.push_back(std::move(key));
    }

    // One image node per piece: reuse those there are, add or drop the rest.
    QSGNode* child = node->firstChild();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        QSGTexture* const texture = node->cache.value(keys[i]);
        const QRectF source(QPointF(0, 0), texture->textureSize());
        auto* image = static_cast<QSGImageNode*>(child);
        if (image == nullptr) {
            // The renderer looks at a node as soon as it is added: it must
            // have its picture by then.
            image = quick->createImageNode();
            image->setOwnsTexture(false);
            image->setFiltering(QSGTexture::Nearest);
            image->setTexture(texture);
            image->setRect(rects[i]);
            image->setSourceRect(source);
            node->appendChildNode(image);
            continue;
        }
        if (image->texture() != texture) image->setTexture(texture);
        if (image->rect() != rects[i]) image->setRect(rects[i]);
        if (image->sourceRect() != source) image->setSourceRect(source);
        child = image->nextSibling();
    }
    delete_children_from(node, child);
    node->shown = std::move(keys);

    // Keep the cache bounded: a layout that keeps shifting by fractions of
    // a pixel, or texts that are not digits, would otherwise grow it.
    if (node->cache.size() > CACHE_LIMIT) {
        for (auto it = node->cache.begin(); it != node->cache.end();) {
            if (std::find(node->shown.begin(), node->shown.end(), it.key()) == node->shown.end()) {
                delete it.value();
                it = node->cache.erase(it);
            } else {
                ++it;
            }
        }
    }
    return node;
}

}  // namespace riduridiz::ui
