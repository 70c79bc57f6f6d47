/*
 * Plain arithmetic from a screen's visible frame to a window's limits and target.
 */
#include "host/reveal_geometry.h"

namespace mivra::host {

RevealGeometry revealGeometry(const Rect& visibleFrame) {
  const double W = visibleFrame.width;
  const double H = visibleFrame.height;
  const double w = W * kSizeFactor;
  const double h = H * kSizeFactor;
  // 1000 wide at x 20: (1000 - 900) * 0.5 + 20 = 70.
  const double x = (W - w) * kCentringFactor + visibleFrame.x;
  const double y = (H - h) * kCentringFactor + visibleFrame.y;
  return {kMinimumWindowSize, Size{W, H}, Rect{x, y, w, h}};
}

}  // namespace mivra::host
