#pragma once

namespace mivra::host {

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

struct RevealGeometry {
  Size minimumSize;
  Size maximumSize;
  Rect frame;
};

inline constexpr Size kMinimumWindowSize{800, 600};
inline constexpr double kSizeFactor = 0.9;
inline constexpr double kCentringFactor = 0.5;

// The main window's size limits and target frame for a screen's visible frame:
// 90 % of its width and height, centred in it. Computed in double precision, in
// this order, with no rounding; the target is not clamped to the minimum size.
RevealGeometry revealGeometry(const Rect& visibleFrame);

}  // namespace mivra::host
