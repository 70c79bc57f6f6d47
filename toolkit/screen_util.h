#pragma once

#include "toolkit/export.h"

#include <QCoroTask>
#include <QSize>

#include <chrono>

class QWidget;

namespace mivra::tk {

// Measures the application's view so that code without a widget at hand can size
// things relative to it.
class MIVRA_TK_EXPORT ScreenUtil {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{10};

  // Records the view's current logical size.
  static void init(const QWidget* view);
  static QSize size();

  // Completes once `view` has a physical size greater than zero in both
  // dimensions, looking again every `interval`; there is no upper bound.
  static QCoro::Task<> ensureScreenSize(const QWidget* view, std::chrono::milliseconds interval = kPollInterval);
};

}  // namespace mivra::tk
