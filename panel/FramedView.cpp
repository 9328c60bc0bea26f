#include "panel/FramedView.h"

#include <cmath>

namespace tavvik {

FramedView::FramedView(qreal margin, QWidget* parent) : QWidget(parent), margin_(margin)
{
    setFocusPolicy(Qt::NoFocus);
}

void FramedView::setFrame(const QRectF& frameInParent)
{
    const QRectF grown = frameInParent.adjusted(-margin_, -margin_, margin_, margin_);
    const QPoint topLeft(int(std::floor(grown.left())), int(std::floor(grown.top())));
    const QPoint bottomRight(int(std::ceil(grown.right())), int(std::ceil(grown.bottom())));
    setGeometry(QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())));
    // Fractional frames keep their fraction inside the widget, so the look
    // lands where the layout arithmetic puts it.
    frame_ = frameInParent.translated(-QPointF(topLeft));
    frameChanged();
    update();
}

} // namespace tavvik
