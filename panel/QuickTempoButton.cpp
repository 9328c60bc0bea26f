/*
 * Draws a preset tempo button whose look is packed into a small bit key. lookKey() encodes the
 * active and hover state, and paintLook() takes both back out of the key instead of reading the
 * live members, so what it paints fits the key it was given. The number comes from value_, which
 * is set at construction.
 */
#include "panel/QuickTempoButton.h"

#include "panel/Design.h"
#include "panel/PaintHelpers.h"
#include "panel/PanelAccessibility.h"

#include <QApplication>
#include <QPainter>

namespace tavvik {

namespace {
constexpr std::uint32_t activeBit = 1;
constexpr std::uint32_t hoverBit = 2;
} // namespace

// Room for the drop shadow (radius 2, 1 down) and the raised highlight,
// less than half the 7 between presets.
QuickTempoButton::QuickTempoButton(std::int64_t value, QWidget* parent)
    : PlateButton(3.5, Hover::followed, parent), value_(value)
{
    setAccessibleName(QString::number(value_));
}

void QuickTempoButton::setActive(bool active)
{
    // Setting the same state again neither repaints nor notifies accessibility.
    if (active == active_) {
        return;
    }
    // Stored before the notification, so that whoever reads isActive() in response gets the new
    // state.
    active_ = active;
    update();
    PanelAccessibility::notifyCheckedChanged(this);
}

QLinearGradient QuickTempoButton::quickGradient(bool active, bool hovering) const
{
    const QRectF plate = plateRect();
    if (active) {
        return paint::verticalGradient(plate, {Design::quickActiveTop, Design::quickActiveBottom});
    }
    if (hovering) {
        return paint::verticalGradient(plate, {Design::quickHoverTop, Design::quickHoverBottom});
    }
    return paint::verticalGradient(plate, {Design::quickTop, Design::quickBottom});
}

QPainterPath QuickTempoButton::plateOutline(qreal grow) const
{
    // The radius grows with the rectangle, which keeps the corners concentric: a grow of 2 gives
    // radius 11 around a plate 2 larger on each side.
    return paint::continuousRoundedRect(plateRect().adjusted(-grow, -grow, grow, grow), cornerRadius + grow);
}

QuickTempoButton::LookKey QuickTempoButton::lookKey() const
{
    // Hovering only changes an inactive plate.
    return active_ ? activeBit : (isHovering() ? hoverBit : 0);
}

void QuickTempoButton::paintLook(QPainter& painter, LookKey key, qreal ratio)
{
    const bool active = (key & activeBit) != 0;
    const QRectF plate = plateRect();
    const QPainterPath shape = paint::continuousRoundedRect(plate, cornerRadius);
    // The hover bit reaches the fill alone; shadow, highlight and rim depend only on the active
    // bit.
    paint::drawPlate(painter, shape,
                     {
                         .fill = quickGradient(active, (key & hoverBit) != 0),
                         .shadowOpacity = active ? 0.18 : 0.1,
                         .shadowRadius = active ? 2.0 : 1.5,
                         .shadowOffset = {0, 1},
                         .highlightOpacity = active ? 0.35 : 0.85,
                         .rimOpacity = active ? 0.25 : 0.16,
                     },
                     ratio);

    QFont font = QApplication::font();
    // A size in pixels, not points, keeps the number in proportion to the plate whatever the
    // screen's DPI.
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    painter.setFont(font);
    painter.setPen(active ? QColor(Qt::white) : Design::primaryText);
    painter.drawText(plate, Qt::AlignCenter, QString::number(value_));
}

} // namespace tavvik
