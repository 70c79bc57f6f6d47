/*
 * Keeps one process-wide size, default-constructed until init() overwrites it with a view's.
 */
#include "toolkit/screen_util.h"

#include <QCoroTimer>
#include <QPointer>
#include <QWidget>

namespace mivra::tk {

namespace {
QSize measured;
}

void ScreenUtil::init(const QWidget* view) { measured = view->size(); }
QSize ScreenUtil::size() { return measured; }

QCoro::Task<> ScreenUtil::ensureScreenSize(const QWidget* view, std::chrono::milliseconds interval) {
  const QPointer<const QWidget> guard(view);
  for (;;) {
    if (!guard) co_return;  // the view went away: nothing left to wait for
    const qreal ratio = guard->devicePixelRatioF();
    if (guard->width() * ratio > 0 && guard->height() * ratio > 0) break;
    // Suspending lets the event loop run, where the view can be resized or deleted, so each pass
    // tests the guard again.
    co_await QCoro::sleepFor(interval);
  }
  init(guard.data());
}

}  // namespace mivra::tk
