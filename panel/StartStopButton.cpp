/*
 * Draws the Start/Stop button as four stacked layers and eases between its two faces. setRunning()
 * switches running_ at once and starts the animation, whose ticks write progress_ and ask for a
 * repaint. paintFace() goes by progress_, not running_, and fetches each layer through look() with
 * a key that names the piece and its state; paintLook() paints the single piece a key names. So
 * running_ is the state being eased to, and progress_ is what is on screen.
 */
#include "panel/StartStopButton.h"

#include "panel/Design.h"
#include "panel/EaseOut.h"
#include "panel/PaintHelpers.h"
#include "panel/PlayTriangle.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tavvik {

namespace {

// The look's layers, each cached on its own: only the fill and the content
// differ between the faces, so only they ease.
constexpr std::uint32_t shadowPiece = 0;
constexpr std::uint32_t fillPiece = 1;
constexpr std::uint32_t edgesPiece = 2;
constexpr std::uint32_t contentPiece = 3;
// The low four bits hold a piece number, not flags, so the state bits start at bit 4. The running
// content is 3 | 16 = 19, and pieceOf() gets 3 back from 19 & 15.
constexpr std::uint32_t runningBit = 1 << 4;
constexpr std::uint32_t hoverBit = 1 << 5;
constexpr std::uint32_t pressedBit = 1 << 6;

constexpr std::uint32_t pieceOf(std::uint32_t key)
{
    return key & 0xf;
}

// Blends each channel by itself, alpha included: 0.2 towards 0.6 at t = 0.25 gives 0.3.
QColor mixed(const QColor& from, const QColor& to, qreal t)
{
    const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

} // namespace

StartStopButton::StartStopButton(QWidget* parent) : PlateButton(PressLook::margin, Hover::followed, parent)
{
    setAccessibleName(tr("Start"));
    changeAnimation_.setDuration(changeMilliseconds);
    changeAnimation_.setEasingCurve(easeOutCurve());
    // The one place that changes progress_, so the painted face moves only with the animation.
    connect(&changeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& progress) {
        progress_ = progress.toReal();
        update();
    });
}

void StartStopButton::setRunning(bool running)
{
    // Without this, a repeated call in mid-ease would restart the full duration from the current
    // progress.
    if (running == running_) {
        return;
    }
    running_ = running;
    setAccessibleName(running_ ? tr("Stop") : tr("Start"));
    changeAnimation_.stop();
    // Starts from the look shown now, not from 0 or 1. A button stopped at progress 0.4 eases from
    // 0.4 back to 0, still over the whole 120 ms.
    changeAnimation_.setStartValue(progress_);
    changeAnimation_.setEndValue(running_ ? 1.0 : 0.0);
    changeAnimation_.start();
}

// Takes both states as arguments because paintFace() needs the colours of both faces while easing,
// whatever running_ says.
StartStopButton::Colours StartStopButton::plateColours(bool running, bool hovering)
{
    if (running) {
        return hovering ? Colours{Design::stopHoverTop, Design::stopHoverBottom}
                        : Colours{Design::stopTop, Design::stopBottom};
    }
    return hovering ? Colours{Design::startHoverTop, Design::startHoverBottom}
                    : Colours{Design::startTop, Design::startBottom};
}

// Follows running_, so during an ease this is already the gradient of the face being eased to.
QLinearGradient StartStopButton::buttonGradient() const
{
    const auto [top, bottom] = plateColours(running_, isHovering());
    return paint::verticalGradient(plateRect(), {top, bottom});
}

QPainterPath StartStopButton::plateOutline(qreal grow) const
{
    return paint::continuousRoundedRect(plateRect().adjusted(-grow, -grow, grow, grow), cornerRadius + grow);
}

void StartStopButton::paintLook(QPainter& painter, LookKey key, qreal ratio)
{
    // Pressed, the highlight goes with the shadow.
    static constexpr PressLook pressLook{
        .shadowOpacity = 0.22,
        .highlightOpacity = 0.45,
        .pressedHighlightOpacity = 0.0,
        .rimOpacity = 0.3,
        .innerShadowOpacity = 0.22,
        .pressedInnerShadowOpacity = 0.3,
        .pressedInnerShadowWidth = 5.0,
    };
    const QRectF plate = plateRect();
    const QPainterPath shape = paint::continuousRoundedRect(plate, cornerRadius);
    const bool running = (key & runningBit) != 0;
    // One call paints one layer: the first three pieces return from here, and the content piece
    // goes on to the code below the switch.
    switch (pieceOf(key)) {
    case shadowPiece:
        paint::drawPlateShadow(painter, shape, pressLook.plate((key & pressedBit) != 0), ratio);
        return;
    case fillPiece: {
        const auto [top, bottom] = plateColours(running, (key & hoverBit) != 0);
        painter.fillPath(shape, paint::verticalGradient(plate, {top, bottom}));
        return;
    }
    case edgesPiece:
        paint::drawPlateEdges(painter, shape, pressLook.plate((key & pressedBit) != 0), ratio);
        return;
    default:
        break;
    }

    // The content row: icon, 9 apart, label; centred together on the plate.
    QFont font = QApplication::font();
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QString label = running ? tr("Stop") : tr("Start");
    // The metrics take the font as it is now, so size, weight and spacing must be set before this
    // line, or the measured width would not match the drawn label.
    const QFontMetricsF metrics(font);
    const qreal iconSize = running ? 10.0 : 14.0;
    const qreal labelWidth = metrics.horizontalAdvance(label);
    // With a label 40 wide, the running row is 10 + 9 + 40 = 59 wide and starts 29.5 left of the
    // plate's centre.
    const qreal rowWidth = iconSize + 9.0 + labelWidth;
    const qreal left = plate.center().x() - rowWidth / 2;
    const QRectF icon(left, plate.center().y() - iconSize / 2, iconSize, iconSize);
    painter.setPen(Qt::NoPen);
    if (running) {
        painter.fillPath(paint::continuousRoundedRect(icon, 1.5), Qt::white);
    } else {
        // Moved right by one in drawing only; the row keeps its layout.
        painter.fillPath(PlayTriangle::path(icon.translated(1, 0)), Qt::white);
    }
    const QRectF text(icon.right() + 9.0, plate.top(), labelWidth, plate.height());
    painter.setFont(font);
    // A hard dark copy one above the glyphs.
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.18f));
    painter.drawText(text.translated(0, -1), Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
}

void StartStopButton::paintFace(QPainter& painter, qreal ratio)
{
    const std::uint32_t pressed = isPressed() ? pressedBit : 0;
    const std::uint32_t hovering = isHovering() ? hoverBit : 0;
    const bool settled = progress_ <= 0.0 || progress_ >= 1.0;
    // Right after setRunning(true) progress_ is still 0, so the stopped face is shown until the
    // animation moves. The value is used only when settled.
    const std::uint32_t shown = progress_ >= 1.0 ? runningBit : 0;

    // Painted from back to front: shadow, fill, edges, content. Only the shadow and edge keys
    // carry the pressed bit and only the fill key the hover bit, so a layer's key changes only
    // with state that alters it.
    look(shadowPiece | pressed, ratio).draw(painter);
    if (settled) {
        look(fillPiece | shown | hovering, ratio).draw(painter);
    } else {
        // The plate's colours in between: the same as fading one opaque fill
        // into the other, without drawing the plate twice.
        const auto [fromTop, fromBottom] = plateColours(false, isHovering());
        // Both ends use the current hover state, so a pointer entering or leaving in mid-ease
        // shows at the next repaint.
        const auto [toTop, toBottom] = plateColours(true, isHovering());
        // This fill goes straight to the caller's painter, so smooth rounded corners have to be
        // asked for here.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(plateShape(),
                         paint::verticalGradient(plateRect(), {mixed(fromTop, toTop, progress_),
                                                               mixed(fromBottom, toBottom, progress_)}));
    }
    look(edgesPiece | pressed, ratio).draw(painter);
    if (settled) {
        look(contentPiece | shown, ratio).draw(painter);
        return;
    }
    // The two contents cross-fade with opacities that add up to 1: at progress 0.25 the stopped
    // one is drawn at 0.75 and the running one at 0.25.
    painter.setOpacity(1.0 - progress_);
    look(contentPiece, ratio).draw(painter);
    painter.setOpacity(progress_);
    look(contentPiece | runningBit, ratio).draw(painter);
    // The painter belongs to the caller; left as it was, the opacity would fade whatever is drawn
    // next.
    painter.setOpacity(1.0);
}

} // namespace tavvik
