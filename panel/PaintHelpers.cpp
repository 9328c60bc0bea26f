/*
 * Builds the outlines, gradients and blurred shadow layers that the panel's plates are drawn from,
 * and lines them up with the device pixel grid. A shadow takes one path: renderLayer() draws a
 * silhouette or stroke into a padded transparent image, gaussianBlur() softens it, and the result
 * becomes a Layer that remembers where it goes. drawPlate() stacks such layers with a fill and two
 * strokes. Coordinates are logical, but the blur works in device pixels, so the shadow functions
 * multiply its sigma by the ratio. No layer is cached here; the state kept between calls is a
 * plain counter of blurs.
 */
#include "panel/PaintHelpers.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavvik::paint {

namespace {

std::uint64_t blurs = 0;

// One corner of the continuous shape, as offsets from its vertex: `along`
// points back along the side we come from, `across` along the side we go to.
void addContinuousCorner(QPainterPath& path, QPointF vertex, QPointF along, QPointF across, qreal radius)
{
    const auto at = [&](qreal a, qreal b) { return vertex + along * (a * radius) + across * (b * radius); };
    // This line also draws the straight side leading up to the corner, so the caller adds no sides
    // itself. The points from here on read the same backwards with the two offsets swapped, which
    // makes the corner symmetric about its diagonal.
    path.lineTo(at(1.52866483, 0.0));
    path.cubicTo(at(1.08849323, 0.0), at(0.86840689, 0.0), at(0.66993427, 0.06549600));
    path.lineTo(at(0.63149399, 0.07491100));
    path.cubicTo(at(0.37282392, 0.16905899), at(0.16905899, 0.37282392), at(0.07491100, 0.63149399));
    path.lineTo(at(0.06549600, 0.66993427));
    path.cubicTo(at(0.0, 0.86840689), at(0.0, 1.08849323), at(0.0, 1.52866483));
}

// Renders `draw` into a transparent image covering `bounds` grown by `pad`
// logical pixels, at `ratio`.
template <typename Draw>
QImage renderLayer(const QRectF& bounds, qreal pad, qreal ratio, QPointF& origin, Draw&& draw)
{
    const QRectF area = bounds.adjusted(-pad, -pad, pad, pad);
    // On the device grid, so that the layer's pixels land on the pixels of
    // whatever it is drawn into, at any ratio.
    origin = QPointF(floorToDevice(area.left(), ratio), floorToDevice(area.top(), ratio));
    QImage image = transparentImage(QSizeF(area.right() - origin.x(), area.bottom() - origin.y()), ratio);
    SurfacePainter painter(image);
    painter.translate(-origin);
    draw(painter);
    // Ends painting and gives the image its real ratio back before it is returned; leaving that to
    // the destructor could be too late for the returned image.
    painter.finish();
    return image;
}

// Three standard deviations hold all but 0.3 % of the Gaussian.
qreal blurPad(qreal radius)
{
    // The spare 2 covers rounding and antialiased edges. Radius 6 gives sigma 3 and a pad of 11;
    // at ratio 2 that is 22 device pixels, while the blur reaches 18.
    return std::ceil(3.0 * sigmaForRadius(radius)) + 2.0;
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // Each corner uses up 1.52866483 radii of its sides, so at this limit two corners meet in the
    // middle of the shorter side. A 56 by 30 rectangle allows at most 15 / 1.52866483, about 9.81.
    const qreal limit = std::min(rect.width(), rect.height()) / 2.0 / 1.52866483;
    const qreal r = std::clamp(radius, 0.0, limit);
    if (r <= 0.0) {
        path.addRect(rect);
        return path;
    }
    path.moveTo(rect.left() + 1.52866483 * r, rect.top());
    // The corners must follow clockwise from the top side, because each one starts with a line
    // from where the previous one ended.
    addContinuousCorner(path, rect.topRight(), {-1, 0}, {0, 1}, r);
    addContinuousCorner(path, rect.bottomRight(), {0, -1}, {-1, 0}, r);
    addContinuousCorner(path, rect.bottomLeft(), {1, 0}, {0, -1}, r);
    addContinuousCorner(path, rect.topLeft(), {0, 1}, {1, 0}, r);
    path.closeSubpath();
    return path;
}

QPainterPath circle(const QRectF& rect)
{
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

QPen centredStroke(const QColor& color, qreal width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10.0);
    return pen;
}

QLinearGradient verticalGradient(const QRectF& rect, std::initializer_list<QColor> colours)
{
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()),
                             QPointF(rect.center().x(), rect.bottom()));
    // Counting at least two colours avoids dividing by zero: a single colour lands at 0 and fills
    // the whole gradient. Three colours land at 0, 0.5 and 1.
    const qreal last = qreal(std::max<std::size_t>(colours.size(), 2) - 1);
    qreal index = 0;
    for (const QColor& colour : colours) {
        gradient.setColorAt(index / last, colour);
        ++index;
    }
    return gradient;
}

QLinearGradient verticalGradient(const QRectF& rect, std::initializer_list<std::pair<qreal, QColor>> stops)
{
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()),
                             QPointF(rect.center().x(), rect.bottom()));
    for (const auto& [location, colour] : stops) {
        gradient.setColorAt(location, colour);
    }
    return gradient;
}

void gaussianBlur(QImage& image, qreal sigma)
{
    if (sigma <= 0.0 || image.isNull()) {
        return;
    }
    ++blurs;
    // The loops below read pixels as 32-bit QRgb. Premultiplied colour also keeps transparent
    // pixels from tinting their neighbours when averaged.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int reach = int(std::ceil(3.0 * sigma));
    std::vector<float> kernel(std::size_t(2 * reach + 1));
    float total = 0;
    for (int i = -reach; i <= reach; ++i) {
        kernel[std::size_t(i + reach)] = float(std::exp(-(i * i) / (2.0 * sigma * sigma)));
        total += kernel[std::size_t(i + reach)];
    }
    // With weights that sum to 1, an evenly filled area wider than the kernel keeps its opacity in
    // the middle.
    for (float& weight : kernel) {
        weight /= total;
    }

    const int width = image.width();
    const int height = image.height();
    // Floats hold the values between the passes, so rounding to 8 bits happens once, at the end.
    std::vector<float> planes(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            float* px = &planes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            px[0] = float(qAlpha(line[x]));
            px[1] = float(qRed(line[x]));
            px[2] = float(qGreen(line[x]));
            px[3] = float(qBlue(line[x]));
        }
    }
    std::vector<float> pass(planes.size());
    // The source and target must be different buffers, since each result needs unmodified
    // neighbours. Weights falling outside the image are dropped without rescaling the rest, so
    // content near an edge fades and is cut off there; the pad from renderLayer() keeps shadows
    // clear of that.
    const auto convolve = [&](const std::vector<float>& from, std::vector<float>& to, int stepX, int stepY) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                float sum[4] = {0, 0, 0, 0};
                for (int k = -reach; k <= reach; ++k) {
                    const int sx = x + k * stepX;
                    const int sy = y + k * stepY;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) {
                        continue; // outside is transparent
                    }
                    const float w = kernel[std::size_t(k + reach)];
                    const float* px = &from[(std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * 4];
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += w * px[c];
                    }
                }
                float* out = &to[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
                std::copy(sum, sum + 4, out);
            }
        }
    };
    // A Gaussian splits into a row pass and a column pass. With sigma 3 the reach is 9, so a pixel
    // takes 2 * 19 samples instead of 19 * 19. The second pass leaves the result in `planes`,
    // which is read back below.
    convolve(planes, pass, 1, 0);
    convolve(pass, planes, 0, 1);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float* px = &planes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            const auto channel = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int alpha = channel(px[0]);
            // Premultiplied colour never exceeds its alpha.
            line[x] = qRgba(std::min(channel(px[1]), alpha), std::min(channel(px[2]), alpha),
                            std::min(channel(px[3]), alpha), alpha);
        }
    }
}

std::uint64_t blurCount()
{
    return blurs;
}

qreal deviceRatio(const QPainter& painter)
{
    if (const QPaintEngine* engine = painter.paintEngine();
        engine != nullptr && engine->paintDevice() != nullptr) {
        return engine->paintDevice()->devicePixelRatio();
    }
    return painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
}

qreal fitWidgetPainter(QPainter& painter)
{
    // For example, at ratio 0.5 with the origin at (100, 40), the point (10, 0) is scaled to (5,
    // 0), shifted by (-50, -20) and then moved by the existing offset to (55, 20), which is (110,
    // 40) halved. Call this once per painter, before other scaling: a second call would shrink the
    // drawing again.
    const qreal ratio = deviceRatio(painter);
    if (ratio < 1.0) {
        // The widget's origin lands at its unscaled offset o; move every
        // point p to (o + p) * ratio instead.
        const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
        painter.setWorldTransform(
            QTransform(ratio, 0, 0, ratio, origin.x() * (ratio - 1.0), origin.y() * (ratio - 1.0)), true);
    }
    return ratio;
}

// At ratio 2, 10.3 becomes 10.0 and -3.2 becomes -3.5. Negative values also move left or up, so a
// layer's origin does not cut into its area.
qreal floorToDevice(qreal logical, qreal ratio)
{
    // A hair of slack, so that a coordinate already on the grid stays there.
    return std::floor(logical * ratio + 1e-6) / ratio;
}

qreal roundToDevice(qreal logical, qreal ratio)
{
    // Halves go away from zero: at ratio 2, 10.25 becomes 10.5.
    return std::round(logical * ratio) / ratio;
}

QImage transparentImage(QSizeF logical, qreal ratio)
{
    // Rounding up keeps a partly covered last pixel: 10.3 logical pixels at ratio 1.5 are 15.45,
    // so 16 are made. The fill is needed because a new image's pixels are uninitialised.
    QImage image(QSize(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QPixmap transparentPixmap(QSizeF logical, qreal ratio)
{
    QPixmap pixmap(QSize(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Layer::draw(QPainter& painter) const
{
    // A shadow with a fully transparent colour comes back as a null layer, which draws nothing.
    if (!pixmap.isNull()) {
        painter.drawPixmap(origin, pixmap);
    }
}

Layer dropShadow(const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset, qreal ratio)
{
    if (color.alpha() == 0) {
        return {};
    }
    Layer layer;
    // The offset moves both the bounds and the path, so it is already part of the layer's origin
    // and must not be added again when drawing.
    QImage image = renderLayer(shape.boundingRect().translated(offset), blurPad(radius), ratio, layer.origin,
                               [&](QPainter& painter) { painter.fillPath(shape.translated(offset), color); });
    // Radius 6 is sigma 3 in logical pixels and 6 in device pixels at ratio 2, so the shadow looks
    // equally soft at either ratio.
    gaussianBlur(image, sigmaForRadius(radius) * ratio);
    layer.pixmap = QPixmap::fromImage(std::move(image));
    return layer;
}

Layer innerShadow(const QPainterPath& shape, const QColor& color, qreal width, qreal radius, qreal ratio)
{
    if (color.alpha() == 0) {
        return {};
    }
    Layer layer;
    QImage image =
        renderLayer(shape.boundingRect(), blurPad(radius) + width, ratio, layer.origin,
                    [&](QPainter& painter) { painter.strokePath(shape, centredStroke(color, width)); });
    // The blur has to come before the mask; the other way round it would spread the shadow back
    // out over the shape's edge.
    gaussianBlur(image, sigmaForRadius(radius) * ratio);
    // Masking must reach every pixel, not just those the shape covers, so
    // the mask is a whole image of its own.
    QImage mask = transparentImage(image.deviceIndependentSize(), ratio);
    {
        SurfacePainter painter(mask);
        // The same shift as in renderLayer(), so the mask lines up with the blurred stroke pixel
        // for pixel.
        painter.translate(-layer.origin);
        painter.fillPath(shape, Qt::black);
    }
    {
        SurfacePainter painter(image);
        // Multiplies the layer by the mask's alpha: the inside stays, the outside is cleared, and
        // antialiased edge pixels are kept in part.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QPointF(0, 0), mask);
    }
    layer.pixmap = QPixmap::fromImage(std::move(image));
    return layer;
}

namespace {
QColor black(qreal opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}
} // namespace

void drawPlate(QPainter& painter, const QPainterPath& shape, const PlateLook& look, qreal ratio)
{
    drawPlateShadow(painter, shape, look, ratio);
    painter.fillPath(shape, look.fill);
    drawPlateEdges(painter, shape, look, ratio);
}

// Blurs afresh on each call that has a shadow, so callers should keep the painted result rather
// than call this on every repaint.
void drawPlateShadow(QPainter& painter, const QPainterPath& shape, const PlateLook& look, qreal ratio)
{
    if (look.shadowOpacity > 0) {
        dropShadow(shape, black(look.shadowOpacity), look.shadowRadius, look.shadowOffset, ratio)
            .draw(painter);
    }
}

void drawPlateEdges(QPainter& painter, const QPainterPath& shape, const PlateLook& look, qreal ratio)
{
    if (look.highlightOpacity > 0) {
        // With the top edge at y = 10, the raised one-point stroke covers 9 to 10, just outside
        // the fill. The rim drawn next covers 9.75 to 10.25 and so darkens the highlight's lower
        // part; swapping the two would hide part of the rim.
        painter.strokePath(shape.translated(0, -0.5),
                           centredStroke(QColor::fromRgbF(1, 1, 1, float(look.highlightOpacity)), 1.0));
    }
    if (look.rimOpacity > 0) {
        painter.strokePath(shape, centredStroke(black(look.rimOpacity), 0.5));
    }
    if (look.innerShadowOpacity > 0) {
        innerShadow(shape, black(look.innerShadowOpacity), look.innerShadowWidth, look.innerShadowRadius,
                    ratio)
            .draw(painter);
    }
}

} // namespace tavvik::paint
