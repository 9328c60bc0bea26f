#pragma once

#include <QEasingCurve>

namespace tavvik {

// The panel's ease-out: the cubic Bézier (0, 0) (0.58, 1) (1, 1), the
// standard ease-out timing curve, so the look decelerates into its new state.
// Any thread (it builds a value).
QEasingCurve easeOutCurve();

} // namespace tavvik
