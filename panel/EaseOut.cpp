/*
 * Builds a fresh one-segment easing spline per call.
 */
#include "panel/EaseOut.h"

#include <QPointF>

namespace tavvik {

QEasingCurve easeOutCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Qt starts the spline at (0, 0) implicitly; it must end at (1, 1).
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace tavvik
