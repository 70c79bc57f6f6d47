// The mailbox screen's browser habits: find in page, zoom, print, reload and
// forward, from the keyboard and the mouse.

#include "app/mailbox/failure_screen.h"
#include "app/mailbox/find_bar.h"
#include "app/mailbox/webview.h"
#include "app/mailbox/zoom.h"
#include "toolkit/debug_print.h"
#include "toolkit/navigator.h"
#include "toolkit/web_view.h"

#include <QAction>
#include <QWheelEvent>

#include <chrono>

namespace mivra {

namespace {

constexpr std::chrono::milliseconds kZoomNoticeDuration{1000};

}  // namespace

void WebViewPage::installHabits() {
  tk::WebView* view = webViewController_;
  const auto shortcut = [this](QList<QKeySequence> keys, auto&& run) {
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, std::forward<decltype(run)>(run));
    addAction(action);
  };
  shortcut(QKeySequence::keyBindings(QKeySequence::Find), [this] { findBar()->open(); });
  shortcut({QKeySequence(Qt::Key_F3)}, [this] { findBar()->findNext(false); });
  shortcut({QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { findBar()->findNext(true); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)},
           [this] { zoom(1); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { zoom(-1); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { zoom(0); });
  shortcut(QKeySequence::keyBindings(QKeySequence::Print), [view] { view->print(); });
  // Over the failure screen a reload is a retry of the last page that loaded
  // well: the failed address has nothing to show.
  shortcut({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}, [this, view] {
    if (failureScreen_ && failureScreen_->isShowing()) {
      retryLoad();
    } else {
      view->reload();
    }
  });
  QList<QKeySequence> forward = QKeySequence::keyBindings(QKeySequence::Forward);
  if (!forward.contains(QKeySequence(Qt::ALT | Qt::Key_Right))) forward << QKeySequence(Qt::ALT | Qt::Key_Right);
  shortcut(forward, [view] { view->goForward(); });
}

FindBar* WebViewPage::findBar() {
  if (!findBar_ && webViewController_) {
    findBar_ = new FindBar(webViewController_, this);
    placeFindBar();
  }
  return findBar_;
}

void WebViewPage::zoom(int direction) {
  if (!webViewController_) return;
  const double level = direction == 0 ? 1.0 : nextZoom(webViewController_->zoomFactor(), direction);
  webViewController_->setZoomFactor(level);
  if (tk::Navigator* navigator = tk::Navigator::root()) navigator->showNotice(describeZoom(level), kZoomNoticeDuration);
  if (!zoomDirectory_.isEmpty() && !writeZoom(zoomDirectory_, level)) {
    tk::debugPrint(QStringLiteral("缩放比例保存失败: ") + zoomDirectory_);
  }
}

// Ctrl and the wheel zoom one step per notch (120); a touchpad or a fine wheel
// sends smaller turns, which add up to a step.
bool WebViewPage::zoomByWheel(QWheelEvent* wheel) {
  if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0) return false;
  constexpr int kNotch = QWheelEvent::DefaultDeltasPerStep;
  wheelZoom_ += wheel->angleDelta().y();
  for (; wheelZoom_ >= kNotch; wheelZoom_ -= kNotch) zoom(1);
  for (; wheelZoom_ <= -kNotch; wheelZoom_ += kNotch) zoom(-1);
  return true;
}

}  // namespace mivra
