// The readout's text, drawn from pictures of its characters that are made
// once and then only swapped.
//
// The readout changes 25 to 60 times a second. As a Qt Quick Text it was
// re-laid-out and, at 90 px (too large for Qt's glyph cache), each changed
// glyph was filled from its outline again on every change, which took most
// of the window's CPU time. Here each printable ASCII character is drawn
// once per position into an opaque picture on the background colour, the
// way the scene graph's raster painter would draw it there, and a change
// only swaps the picture of the cell that changed. A text with anything
// else than printable ASCII is drawn whole into one picture.
//
// The pictures are opaque, so the item must lie on a plain area of the
// `background` colour. They are made for where the item falls on the pixel
// grid: the item redraws when it moves, not when only an ancestor moves.
#pragma once

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <vector>

class QImage;
class QSGTexture;

namespace riduridiz::ui {

class ReadoutNode;

class ReadoutText : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE set_font NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY colorChanged)
    Q_PROPERTY(QColor background READ background WRITE set_background NOTIFY backgroundChanged)

public:
    explicit ReadoutText(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void set_text(const QString& text);
    QFont font() const { return font_; }
    void set_font(const QFont& font);
    QColor color() const { return color_; }
    void set_color(const QColor& color);
    QColor background() const { return background_; }
    void set_background(const QColor& background);

signals:
    void textChanged();
    void fontChanged();
    void colorChanged();
    void backgroundChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // One picture's worth of the text: a printable ASCII character (0 for
    // the whole text when it is anything else), where its pen starts and
    // the box it draws in (item units, top of the line at 0).
    struct Piece {
        char16_t character = 0;
        qreal x = 0;
        QRectF box;
    };
    void lay_out();

    // The steps of updatePaintNode: where a piece's picture goes on the
    // device's pixel grid, the picture drawn, and the picture taken from the
    // node's cache or drawn now and kept there (null when no texture can be
    // made). A whole text's new picture goes into `child` at once.
    struct Placement;
    static Placement place(const Piece& piece, QPointF origin, qreal ratio);
    QImage draw(const Piece& piece, const Placement& at) const;
    QSGTexture* texture_for(ReadoutNode& node, QQuickWindow& quick, const Piece& piece, const Placement& at,
                            QSGNode* child) const;

    // A printable ASCII character's advance and inked box (top of the line
    // at 0, a pixel added all round for the antialiased edge; empty for a
    // space), measured when first needed.
    struct Glyph {
        qreal advance = 0;
        QRectF ink;
        bool measured = false;
    };
    static constexpr char16_t FIRST_PRINTABLE = 0x20;
    const Glyph& glyph_of(char16_t c);
    std::array<Glyph, 95> glyphs_{};

    // The font's measures, taken when it is set: drawing and laying out
    // then measure nothing but characters not seen before.
    void measure_font();
    qreal ascent_ = 0;
    qreal line_height_ = 0;  // a printable ASCII line's, rounded up

    std::vector<Piece> pieces_;

    QString text_;
    QFont font_;
    QColor color_{Qt::white};
    QColor background_{Qt::black};
    // Bumped whenever something that every cached picture depends on
    // changes (font, colours), so the scene-graph side drops its pictures.
    quint64 look_version_ = 0;
};

}  // namespace riduridiz::ui
