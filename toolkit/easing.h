#pragma once

#include <QEasingCurve>
#include <QPointF>

namespace mivra::tk {

// The standard ease-out timing curve: cubic Bézier (0, 0) (0.58, 1).
inline QEasingCurve easeOutCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  return curve;
}

}  // namespace mivra::tk
