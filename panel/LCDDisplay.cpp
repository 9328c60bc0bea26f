#include "panel/LCDDisplay.h"

#include "panel/Design.h"
#include "panel/EaseOut.h"
#include "panel/FontRegistrar.h"
#include "panel/PaintHelpers.h"
#include "panel/PanelAccessibility.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavvik {

namespace {

constexpr qreal captionInset = 12.0;
constexpr qreal captionTop = 6.0;
constexpr qreal dotSize = 7.0;
constexpr qreal dotTop = 7.0;
constexpr qreal digitsSideInset = 22.0;
constexpr qreal digitsTrailingInset = 4.0;
constexpr qreal digitsBottomInset = 16.0;
constexpr qreal digitsGap = 28.0;
// The gap a stack leaves between neighbours when none is given.
constexpr qreal stackSpacing = 8.0;
// Room around a digit sprite for glyph overhang and the shadow below.
constexpr qreal spritePad = 4.0;

QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// Whether the face's "8" holds the ink of every digit, as a seven-segment
// face's does: only then is an "8" behind a lit digit its unlit segments.
// A substitute face's "8" would show around the lit digit and in an empty
// hundreds place, so such a face is drawn without the ghost.
bool eightHoldsEveryDigit(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QSize size(int(std::ceil(metrics.maxWidth() + 2 * spritePad)),
                     int(std::ceil(metrics.height() + 2 * spritePad)));
    const auto ink = [&](QChar digit) {
        QImage image(size, QImage::Format_Alpha8);
        image.fill(0);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(spritePad, spritePad + metrics.ascent()), QString(digit));
        return image;
    };
    const QImage eight = ink(u'8');
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        const QImage drawn = ink(digit);
        int inked = 0;
        int outside = 0;
        for (int y = 0; y < size.height(); ++y) {
            const uchar* digitRow = drawn.constScanLine(y);
            const uchar* eightRow = eight.constScanLine(y);
            for (int x = 0; x < size.width(); ++x) {
                inked += digitRow[x] > 128 ? 1 : 0;
                outside += digitRow[x] > eightRow[x] + 64 ? 1 : 0;
            }
        }
        // A segment's end may be cut a little differently from the same
        // segment's in "8": a few edge pixels are no other shape.
        if (outside > inked / 100) {
            return false;
        }
    }
    return true;
}

} // namespace

// The dot's box over the face, where the face is opaque: it paints the face
// and the dot itself, so Qt paints no widget beneath it. Main thread only.
class LCDDisplay::BeatDot final : public QWidget {
public:
    explicit BeatDot(LCDDisplay& display) : QWidget(&display), display_(display)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Paints the box as a fade frame does: the face under it, then the dot
    // at the fade's opacity.
    static void paintBox(QPainter& painter, LCDDisplay& display, QPoint boxPos, qreal opacity, qreal ratio)
    {
        const QPointF origin = -QPointF(boxPos);
        painter.drawPixmap(origin, display.background(ratio));
        painter.setOpacity(opacity);
        painter.drawPixmap(origin + display.dotUpdateRect().topLeft(), display.dotSprite(ratio));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (copyFrame(*event)) {
            return;
        }
        QPainter painter(this);
        const qreal ratio = paint::fitWidgetPainter(painter);
        paintBox(painter, display_, pos(), display_.dotOpacity_, ratio);
    }

private:
    // A fade frame costs mostly the painter's set-up, not the drawing: where
    // the box goes whole into an image (the window's buffer) at a whole
    // device ratio, its cached frame for the opacity step is copied in.
    bool copyFrame(const QPaintEvent& event)
    {
        QPoint offset;
        QPaintDevice* device = redirected(&offset);
        if (device == nullptr || device->devType() != QInternal::Image || event.region() != QRegion(rect())) {
            return false;
        }
        auto& image = *static_cast<QImage*>(device);
        const qreal ratio = image.devicePixelRatio();
        if (ratio < 1.0 || ratio != std::floor(ratio) || image.depth() != 32) {
            return false;
        }
        const int level = int(display_.dotOpacity_ * 256);
        const QImage& frame = display_.dotFrame(level, image.format(), ratio);
        const QPoint at = -offset * int(ratio);
        if (frame.isNull() || !image.rect().contains(QRect(at, frame.size()))) {
            return false;
        }
        const auto rowBytes = std::size_t(frame.width()) * 4;
        for (int y = 0; y < frame.height(); ++y) {
            std::memcpy(image.scanLine(at.y() + y) + std::size_t(at.x()) * 4, frame.constScanLine(y),
                        rowBytes);
        }
        return true;
    }

    LCDDisplay& display_;
};

LCDDisplay::LCDDisplay(QWidget* parent) : FramedView(2.0, parent), beatDot_(new BeatDot(*this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("Tempo"));

    digitsFont_ = QFont(FontRegistrar::displayFontFamily());
    digitsFont_.setPixelSize(56);
    digitsFont_.setWeight(QFont::Bold);
    drawsGhost_ = eightHoldsEveryDigit(digitsFont_);

    captionFont_ = QApplication::font();
    captionFont_.setPixelSize(9);
    captionFont_.setWeight(QFont::Bold);
    captionFont_.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);

    dotAnimation_.setDuration(dotFadeMilliseconds);
    dotAnimation_.setEasingCurve(easeOutCurve());
    connect(&dotAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& opacity) {
        // The first frame repeats where the fade starts from.
        if (opacity.toReal() == dotOpacity_) {
            return;
        }
        dotOpacity_ = opacity.toReal();
        // Setting up a new fade passes through values that are never shown.
        // A frame of a running fade is painted and flushed in the
        // animation's own turn of the loop, rather than from an update
        // request posted for one more turn.
        if (!isRestartingFade_) {
            beatDot_->repaint();
        }
    });
}

void LCDDisplay::setValue(std::int64_t value)
{
    if (value == value_) {
        return;
    }
    const QString oldText = PanelAccessibility::readOutText(value_);
    value_ = value;
    setAccessibleDescription(PanelAccessibility::readOutText(value_));
    PanelAccessibility::notifyReadOutChanged(this, value_, oldText);
    update(digitsUpdateRect());
}

void LCDDisplay::setBeatPulse(bool pulse)
{
    if (pulse == beatPulse_) {
        return;
    }
    beatPulse_ = pulse;
    // From wherever the dot is now, so a pulse that ends mid-fade turns back smoothly.
    // The fade starts where the dot is drawn now, so its start needs no
    // frame of its own: the first one it paints is its first change.
    const qreal shown = dotOpacity_;
    isRestartingFade_ = true;
    dotAnimation_.stop();
    dotAnimation_.setStartValue(shown);
    dotAnimation_.setEndValue(beatPulse_ ? dotLitOpacity : dotDarkOpacity);
    dotAnimation_.start();
    isRestartingFade_ = false;
    // Qt's animation timer first moves a fade on one tick after it starts,
    // so the dot would change a tick after the beat it shows. The fade
    // starts that tick in instead, and the frame of it is painted now: the
    // same frames at the same spacing, the first of them with the beat.
    dotAnimation_.setCurrentTime(dotFadeLeadMilliseconds);
}

QRectF LCDDisplay::dotRect() const
{
    const QRectF face = frame();
    return QRectF(face.center().x() - dotSize / 2, face.top() + dotTop, dotSize, dotSize);
}

QRectF LCDDisplay::digitsRect() const
{
    const QRectF face = frame();
    const QFontMetricsF metrics(digitsFont_);
    const qreal textHeight = metrics.height();
    // The stack: a 28-high gap, the digits and a gap that takes what is
    // left, over the block's 16 bottom padding. When the digits are too tall
    // for that, the whole stack is centred in the block and overflows evenly.
    const qreal available = face.height() - digitsBottomInset;
    const qreal needed = digitsGap + stackSpacing + textHeight + stackSpacing;
    const qreal overflow = std::max(0.0, needed - available);
    const qreal top = face.top() + digitsGap + stackSpacing - overflow / 2;
    return QRectF(face.left() + digitsSideInset, top,
                  face.width() - 2 * digitsSideInset - digitsTrailingInset, textHeight);
}

QRect LCDDisplay::dotUpdateRect() const
{
    return dotRect().adjusted(-1, -1, 1, 1).toAlignedRect();
}

QRect LCDDisplay::digitsUpdateRect() const
{
    // One more below for the digits' light shadow.
    return digitsRect().adjusted(-2, -1, 2, 2).toAlignedRect().intersected(rect());
}

void LCDDisplay::frameChanged()
{
    background_ = QPixmap();
    dotSprite_ = QPixmap();
    dotFrames_.clear();
    beatDot_->setGeometry(dotUpdateRect());
}

const QPixmap& LCDDisplay::background(qreal ratio)
{
    if (!background_.isNull() && background_.devicePixelRatio() == ratio) {
        return background_;
    }
    QPixmap pixmap = paint::transparentPixmap(size(), ratio);
    paint::SurfacePainter painter(pixmap);

    const QRectF face = frame();
    const QPainterPath shape = paint::continuousRoundedRect(face, cornerRadius);

    // The face, set into the panel: a sharp light line under its lower edge.
    painter.fillPath(shape.translated(0, 1), QColor(255, 255, 255, 153));
    painter.fillPath(shape, paint::verticalGradient(
                                face, {Design::lcdTopBottom, Design::lcdMiddle, Design::lcdTopBottom}));
    painter.strokePath(shape, paint::centredStroke(QColor::fromRgbF(0, 0, 0, 0.14f), 0.5));
    paint::innerShadow(shape, QColor::fromRgbF(0, 0, 0, 0.22f), 2.0, 3.0, ratio).draw(painter);

    // The gloss; the clear stops are white so the fade carries no grey.
    painter.fillPath(shape, paint::verticalGradient(face, {{0.0, QColor::fromRgbF(1, 1, 1, 0.18f)},
                                                           {0.35, QColor::fromRgbF(1, 1, 1, 0)},
                                                           {0.65, QColor::fromRgbF(1, 1, 1, 0)},
                                                           {1.0, QColor::fromRgbF(0, 0, 0, 0.06f)}}));

    painter.setFont(captionFont_);
    painter.setPen(withOpacity(Design::lcdMark, 0.55));
    const QRectF captions(face.left() + captionInset, face.top() + captionTop,
                          face.width() - 2 * captionInset, QFontMetricsF(captionFont_).height());
    painter.drawText(captions, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TEMPO"));
    painter.drawText(captions, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("BPM"));

    // The ghost "888", each digit drawn as the lit ones are, on their places.
    if (drawsGhost_) {
        const QString ghost = QStringLiteral("888");
        const std::vector<QPointF> places = digitPlaces(ghost, ratio);
        for (qsizetype i = 0; i < ghost.size(); ++i) {
            painter.drawPixmap(places[std::size_t(i)], digitSprite(ghost[i], Sprite::ghost, ratio));
        }
    }
    painter.finish();

    background_ = std::move(pixmap);
    return background_;
}

std::vector<QPointF> LCDDisplay::digitPlaces(const QString& text, qreal ratio) const
{
    // Right-aligned: laid out from the right end, one advance at a time. Each
    // sprite's corner goes on the device grid, so that whatever the ratio, a
    // lit digit covers its ghost pixel for pixel.
    const QFontMetricsF metrics(digitsFont_);
    const QRectF digits = digitsRect();
    const qreal top = paint::roundToDevice(digits.top() - spritePad, ratio);
    std::vector<QPointF> places(std::size_t(text.size()));
    qreal right = digits.right();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        right -= metrics.horizontalAdvance(text[i]);
        places[std::size_t(i)] = QPointF(paint::roundToDevice(right - spritePad, ratio), top);
    }
    return places;
}

const QPixmap& LCDDisplay::digitSprite(QChar digit, Sprite kind, qreal ratio)
{
    auto [entry, isNew] = digitSprites_.try_emplace({digit.unicode(), kind, ratio});
    if (!isNew) {
        return entry->second;
    }
    const QFontMetricsF metrics(digitsFont_);
    const QRectF box(spritePad, spritePad, metrics.horizontalAdvance(digit), metrics.height());
    const QSizeF size(box.width() + 2 * spritePad, box.height() + 2 * spritePad);
    QPixmap sprite = paint::transparentPixmap(size, ratio);
    paint::SurfacePainter painter(sprite);
    painter.setFont(digitsFont_);
    if (kind == Sprite::lit) {
        // A hard light copy one below, then the digit itself.
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.15f));
        painter.drawText(box.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, QString(digit));
    }
    painter.setPen(kind == Sprite::lit ? Design::lcdLive : Design::lcdGhost);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString(digit));
    painter.finish();
    entry->second = std::move(sprite);
    return entry->second;
}

void LCDDisplay::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const qreal ratio = paint::fitWidgetPainter(painter);
    painter.drawPixmap(QPointF(0, 0), background(ratio));

    if (event->rect().intersects(digitsUpdateRect())) {
        const QString text = QString::number(value_);
        const std::vector<QPointF> places = digitPlaces(text, ratio);
        for (qsizetype i = 0; i < text.size(); ++i) {
            painter.drawPixmap(places[std::size_t(i)], digitSprite(text[i], Sprite::lit, ratio));
        }
    }
}

const QPixmap& LCDDisplay::dotSprite(qreal ratio)
{
    if (!dotSprite_.isNull() && dotSprite_.devicePixelRatio() == ratio) {
        return dotSprite_;
    }
    const QRect box = dotUpdateRect();
    QPixmap sprite = paint::transparentPixmap(box.size(), ratio);
    paint::SurfacePainter painter(sprite);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Design::lcdMark);
    painter.drawEllipse(dotRect().translated(-box.topLeft()));
    painter.finish();
    dotSprite_ = std::move(sprite);
    return dotSprite_;
}

const QImage& LCDDisplay::dotFrame(int level, QImage::Format format, qreal ratio)
{
    if (format != dotFramesFormat_ || ratio != dotFramesRatio_) {
        dotFrames_.clear();
        dotFramesFormat_ = format;
        dotFramesRatio_ = ratio;
    }
    auto [entry, isNew] = dotFrames_.try_emplace(level);
    if (!isNew) {
        return entry->second;
    }
    const auto paintFrame = [&](QImage::Format frameFormat) {
        QImage frame(beatDot_->size() * int(ratio), frameFormat);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        // The raster engine blends at opacity steps of 1/256 (the opacity
        // times 256, cut): this step's own value draws what any opacity of
        // the step draws.
        BeatDot::paintBox(painter, *this, beatDot_->pos(), level / 256.0, ratio);
        painter.end();
        return frame;
    };
    // Only a box over opaque face is the same whatever was under it, which
    // only a format with alpha shows.
    const QImage withAlpha = paintFrame(QImage::Format_ARGB32_Premultiplied);
    bool opaque = true;
    for (int y = 0; y < withAlpha.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(withAlpha.constScanLine(y));
        opaque = opaque &&
                 std::all_of(row, row + withAlpha.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; });
    }
    QImage frame;
    if (opaque) {
        frame = format == QImage::Format_ARGB32_Premultiplied ? withAlpha : paintFrame(format);
    }
    entry->second = std::move(frame);
    return entry->second;
}

} // namespace tavvik
