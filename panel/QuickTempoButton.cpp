#include "panel/QuickTempoButton.h"

#include "panel/Design.h"
#include "panel/PanelAccessibility.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tavvik {

// Room for the drop shadow (radius 2, 1 down) and the raised highlight,
// less than half the 7 between presets.
QuickTempoButton::QuickTempoButton(std::int64_t value, QWidget* parent)
    : PlateButton(3.5, Hover::followed, parent), value_(value)
{
    setAccessibleName(QString::number(value_));
}

void QuickTempoButton::setActive(bool active)
{
    if (active == active_) {
        return;
    }
    active_ = active;
    update();
    PanelAccessibility::notifyCheckedChanged(this);
}

QLinearGradient QuickTempoButton::quickGradient() const
{
    const QRectF plate = plateRect();
    if (active_) {
        return paint::verticalGradient(plate, {Design::quickActiveTop, Design::quickActiveBottom});
    }
    if (isHovering()) {
        return paint::verticalGradient(plate, {Design::quickHoverTop, Design::quickHoverBottom});
    }
    return paint::verticalGradient(plate, {Design::quickTop, Design::quickBottom});
}

QPainterPath QuickTempoButton::plateShape() const
{
    return paint::continuousRoundedRect(plateRect(), cornerRadius);
}

void QuickTempoButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hits(event->position())) {
        event->ignore();
        return;
    }
    isTracking_ = true;
}

void QuickTempoButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isTracking_) {
        event->ignore();
        return;
    }
    isTracking_ = false;
    if (hits(event->position())) {
        if (const Action action = action_) {
            action();
        }
    }
}

void QuickTempoButton::hideEvent(QHideEvent* event)
{
    isTracking_ = false;
    PlateButton::hideEvent(event);
}

const paint::Layer& QuickTempoButton::look(qreal ratio)
{
    // Hovering only changes an inactive plate.
    auto [entry, isNew] = looks_.try_emplace({active_, isHovering() && !active_, ratio});
    if (!isNew) {
        return entry->second;
    }
    QImage image = paint::transparentImage(size(), ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF plate = plateRect();
    const QPainterPath shape = paint::continuousRoundedRect(plate, cornerRadius);
    paint::drawPlate(painter, shape,
                     {
                         .fill = quickGradient(),
                         .shadowOpacity = active_ ? 0.18 : 0.1,
                         .shadowRadius = active_ ? 2.0 : 1.5,
                         .shadowOffset = {0, 1},
                         .highlightOpacity = active_ ? 0.35 : 0.85,
                         .rimOpacity = active_ ? 0.25 : 0.16,
                     },
                     ratio);

    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    painter.setFont(font);
    painter.setPen(active_ ? QColor(Qt::white) : Design::primaryText);
    painter.drawText(plate, Qt::AlignCenter, QString::number(value_));
    painter.end();

    entry->second = paint::Layer{QPixmap::fromImage(std::move(image)), QPointF(0, 0)};
    return entry->second;
}

void QuickTempoButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    look(paint::deviceRatio(painter)).draw(painter);
}

} // namespace tavvik
