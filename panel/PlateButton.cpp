#include "panel/PlateButton.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace tavvik {

PlateButton::PlateButton(qreal margin, Hover hover, QWidget* parent)
    : FramedView(margin, parent), hover_(hover)
{
    // Moves within the widget tell whether the pointer crossed the plate's edge.
    setMouseTracking(hover_ == Hover::followed);
}

void PlateButton::mouseMoveEvent(QMouseEvent* event)
{
    // During a press Qt sends every move here, also outside the widget.
    setHovering(rect().contains(event->position().toPoint()) && hits(event->position()));
    FramedView::mouseMoveEvent(event);
}

void PlateButton::enterEvent(QEnterEvent* event)
{
    setHovering(hits(event->position()));
    FramedView::enterEvent(event);
}

void PlateButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    FramedView::leaveEvent(event);
}

void PlateButton::hideEvent(QHideEvent* event)
{
    setHovering(false);
    FramedView::hideEvent(event);
}

void PlateButton::setHovering(bool hovering)
{
    if (hover_ == Hover::ignored || hovering == isHovering_) {
        return;
    }
    isHovering_ = hovering;
    update();
}

} // namespace tavvik
