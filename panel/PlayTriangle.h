#pragma once

#include <QPainterPath>
#include <QRectF>

namespace tavvik {

// The start button's play symbol: a triangle whose left edge sits 1 inside
// the rectangle and whose tip touches the right edge at half height.
// Any thread (it only builds a path).
class PlayTriangle {
public:
    static QPainterPath path(const QRectF& rect);
};

} // namespace tavvik
