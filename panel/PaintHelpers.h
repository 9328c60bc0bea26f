#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <initializer_list>
#include <utility>

class QImage;
class QPainter;

namespace tavvik::paint {

// The drawing pieces the panel needs and QPainter lacks. Main thread only
// (they paint with Qt's GUI classes).

// A blur radius as the panel's looks give it, mapped to a Gaussian: the
// standard deviation is half the radius, in logical pixels.
constexpr qreal sigmaForRadius(qreal radius)
{
    return radius / 2.0;
}

// A rounded rectangle with continuous (curvature-smooth) corners: each corner
// starts 1.528665 radii from the vertex and eases into the side, instead of
// joining a circular arc at one radius. The radius is reduced when the
// rectangle is too small for the full corner.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

QPainterPath circle(const QRectF& rect);

// A pen centred on the outline: butt caps, miter joins, miter limit 10.
QPen centredStroke(const QColor& color, qreal width);

// Top-to-bottom gradient across `rect` with evenly spaced colours.
QLinearGradient verticalGradient(const QRectF& rect, std::initializer_list<QColor> colours);
QLinearGradient verticalGradient(const QRectF& rect, std::initializer_list<std::pair<qreal, QColor>> stops);

// Blurs a premultiplied ARGB image in place with a Gaussian of `sigma`
// device pixels.
void gaussianBlur(QImage& image, qreal sigma);

// How many blurs have run in this process; tests use it to show that
// repaints reuse cached layers.
std::uint64_t blurCount();

// The device pixel ratio the painter is really drawing at (the backing store
// or the image it was redirected to).
qreal deviceRatio(const QPainter& painter);

// A transparent premultiplied image of `logical` size at `ratio`, to paint
// a cached layer into.
QImage transparentImage(QSizeF logical, qreal ratio);
// The same as a pixmap, for a cached look drawn as it is.
QPixmap transparentPixmap(QSizeF logical, qreal ratio);

// A pre-rendered layer and where its top-left goes, in logical coordinates.
struct Layer {
    QPixmap pixmap;
    QPointF origin;

    bool isNull() const { return pixmap.isNull(); }
    void draw(QPainter& painter) const;
};

// The shape's silhouette in `color`, blurred by `radius` and moved by
// `offset`, to draw behind the shape.
Layer dropShadow(const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset, qreal ratio);

// A stroke of `width` centred on the outline, blurred by `radius` and then
// masked by the shape, so only its inside part darkens the shape's edge.
Layer innerShadow(const QPainterPath& shape, const QColor& color, qreal width, qreal radius, qreal ratio);

// The raised plate every button sits on, from back to front: a drop shadow,
// the gradient fill, a white top highlight moved up half a point, a black
// hairline rim and an inner shadow. A layer with zero opacity is left out.
struct PlateLook {
    QLinearGradient fill;
    qreal shadowOpacity = 0;
    qreal shadowRadius = 0;
    QPointF shadowOffset;
    qreal highlightOpacity = 0;
    qreal rimOpacity = 0;
    qreal innerShadowOpacity = 0;
    qreal innerShadowWidth = 0;
    qreal innerShadowRadius = 0;
};

void drawPlate(QPainter& painter, const QPainterPath& shape, const PlateLook& look, qreal ratio);

} // namespace tavvik::paint
