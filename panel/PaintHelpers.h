#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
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

// Makes a widget's painter draw at the ratio of the device it paints on, and
// answers that ratio. QPainter scales by a ratio of 1 or more itself but not
// by a smaller one, while Qt places and clips the widget at its scaled place;
// below 1 this adds the scale that is missing.
qreal fitWidgetPainter(QPainter& painter);

// A transparent premultiplied image of `logical` size at `ratio`, to paint
// a cached layer into.
QImage transparentImage(QSizeF logical, qreal ratio);
// The same as a pixmap, for a cached look drawn as it is.
QPixmap transparentPixmap(QSizeF logical, qreal ratio);

// A painter on an image or pixmap made at a device pixel ratio, drawing in
// logical coordinates with antialiasing. QPainter scales by a surface's ratio
// only when it is 1 or more; below that the scale is set here, and the
// surface gets its ratio back at finish().
template <typename Surface>
class SurfacePainter : public QPainter {
public:
    explicit SurfacePainter(Surface& surface) : surface_(surface), ratio_(surface.devicePixelRatio())
    {
        if (ratio_ < 1.0) {
            surface_.setDevicePixelRatio(1.0);
        }
        begin(&surface_);
        if (ratio_ < 1.0) {
            scale(ratio_, ratio_);
        }
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::TextAntialiasing);
    }
    ~SurfacePainter() { finish(); }
    SurfacePainter(const SurfacePainter&) = delete;
    SurfacePainter& operator=(const SurfacePainter&) = delete;

    void finish()
    {
        if (isActive()) {
            end();
        }
        surface_.setDevicePixelRatio(ratio_);
    }

private:
    Surface& surface_;
    qreal ratio_;
};

// A logical coordinate moved down onto the device pixel grid of `ratio`.
qreal floorToDevice(qreal logical, qreal ratio);
// The nearest logical coordinate on the device pixel grid of `ratio`.
qreal roundToDevice(qreal logical, qreal ratio);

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
// The plate in its parts, for a look whose fill changes while the rest stays:
// the drop shadow behind the fill, and the highlight, rim and inner shadow
// over it.
void drawPlateShadow(QPainter& painter, const QPainterPath& shape, const PlateLook& look, qreal ratio);
void drawPlateEdges(QPainter& painter, const QPainterPath& shape, const PlateLook& look, qreal ratio);

} // namespace tavvik::paint
