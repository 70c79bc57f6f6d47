// The mailbox screen's browser keys: back and forward, find in page, zoom,
// print (and what became of a print) and reload, from the keyboard and the
// mouse; the keyboard's place.

#include "app/mailbox/failure_screen.h"
#include "app/mailbox/unread_count.h"
#include "app/mailbox/webview.h"
#include "app/mailbox/zoom.h"
#include "app/ui/Global.h"
#include "app/ui/theme.h"
#include "toolkit/debug_print.h"
#include "toolkit/find_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/web_view.h"

#include <QAction>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>

namespace mivra {

namespace {

constexpr std::chrono::milliseconds kZoomNoticeDuration{1000};
constexpr std::chrono::milliseconds kStillFadeAfter{150};

}  // namespace

std::chrono::microseconds localMicroseconds() {
  const QDateTime now = QDateTime::currentDateTime();
  return std::chrono::microseconds(qint64(now.toMSecsSinceEpoch() + now.offsetFromUtc() * 1000LL) * 1000);
}

void WebViewPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A count read while the mailbox was made ahead, off the window.
  if (unreadCount_ && window() != this) window()->setWindowTitle(titleWithUnread(unreadCount_));
  // The keyboard goes to the page when the mailbox first shows (the login
  // screen that had it is gone), so that its keys work at once.
  if (shownBefore_ || !webViewController_) return;
  shownBefore_ = true;
  const QPointer<WebViewPage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->isVisible() || (self->failureScreen_ && self->failureScreen_->isShowing())) return;
    self->window()->activateWindow();
    self->webViewController_->setFocus(Qt::OtherFocusReason);
  });
}

void WebViewPage::holdStill(bool hold) {
  if (!webViewController_) return;
  stillHolds_ = std::max(0, stillHolds_ + (hold ? 1 : -1));
  if (stillHolds_ > 0 && !still_) {
    still_ = new QLabel(this);
    still_->setPixmap(webViewController_->grab());
    still_->setGeometry(rect());
    still_->show();
    still_->stackUnder(bar_);
    webViewController_->hide();
  } else if (stillHolds_ == 0 && still_) {
    webViewController_->show();
    // The picture goes once the page has had a moment to draw itself again.
    QTimer::singleShot(kStillFadeAfter, still_, &QObject::deleteLater);
    still_ = nullptr;
  }
}

void WebViewPage::resizeEvent(QResizeEvent*) {
  if (still_) still_->setGeometry(rect());
  bar_->setGeometry(0, 0, width(), kBarHeight);
  if (failureScreen_) failureScreen_->setGeometry(rect());
  placeFindBar();
}

void WebViewPage::placeFindBar() {
  if (!findBar_) return;
  const int height = findBar_->sizeHint().height();
  findBar_->setGeometry(0, this->height() - height, width(), height);
}

bool WebViewPage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::Wheel && type != QEvent::KeyPress) {
    return QWidget::eventFilter(watched, event);
  }
  auto* widget = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
  // A click or a key in one of the mailbox's pop-up windows (a window of
  // its window's own) lets a link there open in the browser.
  if (widget && widget->window() != window() && widget->window()->parentWidget() == window() && type != QEvent::Wheel) {
    popupInput_ = std::chrono::steady_clock::now();
  }
  if (!widget || (widget != this && !isAncestorOf(widget))) return QWidget::eventFilter(watched, event);
  if (type == QEvent::Wheel) return zoomByWheel(static_cast<QWheelEvent*>(event));
  if (type == QEvent::KeyPress) {
    // The keys that follow a link or press a button in the page.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) signOut_.intent().userInput();
    return false;
  }
  signOut_.intent().userInput();
  switch (static_cast<QMouseEvent*>(event)->button()) {
    case Qt::BackButton:
      handleBackRequest();
      return true;
    case Qt::ForwardButton:
      if (webViewController_) webViewController_->goForward();
      return true;
    default:
      return false;
  }
}

void WebViewPage::handleBackRequest() {
  if (webViewController_ && webViewController_->canGoBack()) {
    webViewController_->goBack();
    return;
  }
  const std::chrono::microseconds now = clock_();
  if (!lastBackPressAt_ || now - *lastBackPressAt_ >= kExitWindow) {
    lastBackPressAt_ = now;
    if (isShown()) tk::Navigator::root()->showNotice(QStringLiteral("再按一次退出应用"), kNoticeDuration);
    return;
  }
  closeApplication();
}

void WebViewPage::installHabits() {
  tk::WebView* view = webViewController_;
  connect(view, &tk::WebView::printFinished, this, [](bool printed, const QString& pdfFile) {
    if (!printed) {
      showToast(QStringLiteral("打印失败"));
    } else if (!pdfFile.isEmpty()) {
      showToast(QStringLiteral("已打印到 PDF 文件: ") + pdfFile);
    }
  });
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

tk::FindBar* WebViewPage::findBar() {
  if (!findBar_ && webViewController_) {
    findBar_ = new tk::FindBar(webViewController_, theme::kDivider, this);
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
