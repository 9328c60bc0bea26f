/*
 * Builds a closed, right-pointing triangle: a 10 by 10 rectangle at the origin gives corners (1,
 * 0), (10, 5) and (1, 10).
 */
#include "panel/PlayTriangle.h"

namespace tavvik {

QPainterPath PlayTriangle::path(const QRectF& rect)
{
    QPainterPath path;
    path.moveTo(rect.left() + 1, rect.top());
    path.lineTo(rect.right(), rect.center().y());
    path.lineTo(rect.left() + 1, rect.bottom());
    path.closeSubpath();
    return path;
}

} // namespace tavvik
