/*
 * Keeps two lists of routes, screens shown through a QStackedWidget and dialogs each wrapped in a
 * DialogOverlay, and sends the keyboard to the topmost one. Closing by code, by a click on the
 * barrier or by Escape ends in removeScreen or removeDialog, which take the route off its list
 * first, then dispose of its widget, finish it with the result and move the focus. Widgets and
 * routes go through deleteLater, since a close often starts inside an event handler of the very
 * widget being closed.
 */
#include "toolkit/navigator.h"

#include "toolkit/accessibility.h"
#include "toolkit/easing.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace mivra::tk {

namespace {

// Not owned; the destructor resets it when the navigator it points to goes away.
Navigator* rootNavigator = nullptr;

constexpr int kDialogMargin = 40;
constexpr int kNoticeMargin = 24;

// Setting an effect deletes the one the widget had, so a fade-out begun during the fade-in takes
// over and the earlier animation loses its target. `done` is tied to `widget` and does not run
// once that is destroyed.
void fade(QWidget* widget, qreal from, qreal to, std::function<void()> done) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(from);
  widget->setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity", widget);
  animation->setDuration(static_cast<int>(Navigator::kFadeDuration.count()));
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setEasingCurve(easeOutCurve());
  QObject::connect(animation, &QAbstractAnimation::finished, widget, std::move(done));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Visibility is asked relative to the window, so widgets qualify even before the window itself is
// shown, unless they or a parent inside it are hidden.
bool takesFocus(const QWidget* widget) {
  return (widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(widget->window()) && widget->isEnabled();
}

// Searches in object tree order, which setTabOrder does not affect.
QWidget* firstFocusable(QWidget* container) {
  for (QWidget* child : container->findChildren<QWidget*>()) {
    if (takesFocus(child)) return child;
  }
  return nullptr;
}

}  // namespace

// The barrier of one dialog: covers the navigator, paints the barrier colour,
// centres the dialog's content, and keeps mouse and keyboard input to itself.
class DialogOverlay : public QWidget {
 public:
  // StrongFocus lets the overlay hold the keyboard itself when the content has nothing focusable,
  // so Escape still arrives.
  DialogOverlay(Navigator* navigator, QWidget* content, const DialogOptions& options)
      : QWidget(navigator), navigator_(navigator), content_(content), options_(options) {
    setFocusPolicy(Qt::StrongFocus);
    content_->setParent(this);
    content_->installEventFilter(this);
    setGeometry(navigator->rect());
  }

  void setRoute(Route* route) { route_ = route; }
  bool fades() const { return options_.fades; }
  // A fading overlay outlives its route's removal: the flag stops a second removal, and mouse
  // input already passes to what lies beneath.
  void setClosing() {
    closing_ = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), options_.barrierColor);
  }
  void resizeEvent(QResizeEvent*) override { placeContent(); }
  void showEvent(QShowEvent*) override { placeContent(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The overlay has no layout of its own, so it must place the content again whenever the
    // content's layout asks for it.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) placeContent();
    return QWidget::eventFilter(watched, event);
  }

  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    // A press that the content ignored propagates up to here too, hence the test of the position.
    if (!content_->geometry().contains(event->position().toPoint())) dismiss();
  }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }

  void keyPressEvent(QKeyEvent* event) override {
    // Accepted whatever the key, so that unhandled keys do not travel on to the widgets behind the
    // dialog.
    event->accept();
    if (event->key() == Qt::Key_Escape && (options_.dismissible || options_.escapeCloses) && !closing_ && route_) {
      navigator_->removeRoute(route_);
    }
  }

  // Tab and Backtab cycle inside the dialog only.
  bool focusNextPrevChild(bool next) override {
    QList<QWidget*> chain;
    for (QWidget* child : findChildren<QWidget*>()) {
      if (takesFocus(child)) chain << child;
    }
    // Returning true reports the key as handled, which keeps the focus from leaving the dialog.
    if (chain.isEmpty()) return true;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype count = chain.size();
    // Adding count - 1 steps back without a negative remainder: of 3 widgets, Backtab at 0 gives
    // (0 + 2) % 3 = 2, the last. Focus outside the chain starts at the first.
    const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }

 private:
  void dismiss() {
    if (options_.dismissible && !closing_ && route_) navigator_->removeRoute(route_);
  }

  // Centred, at the width its hint asks for within its minimum and maximum
  // and the room there is, and as high as its content needs at that width.
  void placeContent() {
    const int available = std::max(0, width() - 2 * kDialogMargin);
    const QSize hint = content_->sizeHint();
    const int widest = std::min(available, content_->maximumWidth());
    // The minimum is capped at `widest` because std::clamp needs ordered bounds. In an overlay 600
    // wide, 520 is available; a hint of 700 or a minimum of 560 both give 520, placed at x = 40.
    const int w = std::clamp(hint.width(), std::min(content_->minimumWidth(), widest), widest);
    const int h = std::min(content_->hasHeightForWidth() ? content_->heightForWidth(w) : hint.height(),
                           std::max(0, height() - 2 * kDialogMargin));
    content_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }

  Navigator* navigator_;
  QWidget* content_;
  DialogOptions options_;
  // The route may be deleted while the overlay is still fading out.
  QPointer<Route> route_;
  bool closing_ = false;
};

void closeRoute(const QPointer<Route>& route, const QVariant& result) {
  if (!route || !route->isActive()) return;
  if (auto* navigator = qobject_cast<Navigator*>(route->parent())) navigator->removeRoute(route, result);
}

Route::Route(QWidget* widget, bool dialog, QObject* parent) : QObject(parent), widget_(widget), dialog_(dialog) {}

void Route::finish(const QVariant& result) {
  // Cleared before the result is delivered, so code run by the completion finds the route closed
  // and closeRoute does nothing.
  active_ = false;
  result_.complete(result);
}

Navigator::Navigator(QWidget* home, QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
  stack_->setGeometry(rect());
  push(home);
}

Navigator::~Navigator() {
  if (rootNavigator == this) rootNavigator = nullptr;
  // The routes are children, deleted only after this body, so they can still be finished here,
  // with a null result.
  for (Route* route : dialogs_) route->finish({});
  for (Route* route : screens_) route->finish({});
}

Route* Navigator::push(QWidget* screen) {
  auto* route = new Route(screen, false, this);
  screens_.push_back(route);
  stack_->addWidget(screen);
  stack_->setCurrentWidget(screen);
  // With a dialog open the new screen goes beneath it and the keyboard stays in the dialog.
  if (dialogs_.empty()) focusTop();
  return route;
}

Route* Navigator::replaceTop(QWidget* screen, const QVariant& result) {
  Route* old = topScreen();
  // Pushing first means the stack is never empty, and the old screen is no longer on top when it
  // is removed.
  Route* route = push(screen);
  if (old) removeScreen(old, result);
  return route;
}

void Navigator::pop(const QVariant& result) {
  if (!dialogs_.empty()) {
    removeDialog(dialogs_.back(), result);
  } else if (screens_.size() > 1) {
    removeScreen(screens_.back(), result);
  }
}

Route* Navigator::showDialog(QWidget* content, const DialogOptions& options) {
  // Remembered for the first dialog only; closing a nested one returns the keyboard to the dialog
  // below it.
  if (dialogs_.empty()) {
    QWidget* focus = QApplication::focusWidget();
    focusBeforeDialogs_ = (focus && isAncestorOf(focus)) ? focus : nullptr;
  }
  auto* overlay = new DialogOverlay(this, content, options);
  auto* route = new Route(overlay, true, this);
  // The route needs the overlay as its widget, so the overlay learns its route only afterwards.
  overlay->setRoute(route);
  dialogs_.push_back(route);
  overlay->show();
  overlay->raise();
  // Once opaque, the overlay drops the effect and paints directly again.
  if (options.fades) fade(overlay, 0.0, 1.0, [overlay] { overlay->setGraphicsEffect(nullptr); });
  focusTop();
  return route;
}

void Navigator::removeRoute(Route* route, const QVariant& result) {
  if (!route || !route->isActive() || route->parent() != this) return;
  if (route->isDialog()) {
    removeDialog(route, result);
  } else if (screens_.size() > 1) {
    removeScreen(route, result);
  }
}

void Navigator::removeScreen(Route* route, const QVariant& result) {
  const auto it = std::find(screens_.begin(), screens_.end(), route);
  if (it == screens_.end()) return;
  // Must be read before the erase, which changes what back() returns.
  const bool wasTop = route == screens_.back();
  screens_.erase(it);
  if (QWidget* screen = route->widget()) {
    stack_->removeWidget(screen);
    screen->hide();
    screen->deleteLater();
  }
  if (wasTop && !screens_.empty()) stack_->setCurrentWidget(screens_.back()->widget());
  route->finish(result);
  route->deleteLater();
  if (dialogs_.empty()) focusTop();
}

void Navigator::removeDialog(Route* route, const QVariant& result) {
  const auto it = std::find(dialogs_.begin(), dialogs_.end(), route);
  if (it == dialogs_.end()) return;
  dialogs_.erase(it);
  // The cast holds because dialog routes are made only in showDialog, always over a DialogOverlay.
  if (auto* overlay = static_cast<DialogOverlay*>(route->widget())) {
    overlay->setClosing();
    overlay->clearFocus();
    if (overlay->fades()) {
      fade(overlay, 1.0, 0.0, [overlay] { overlay->deleteLater(); });
    } else {
      overlay->hide();
      overlay->deleteLater();
    }
  }
  route->finish(result);
  route->deleteLater();
  if (!dialogs_.empty()) {
    // The saved widget may have been deleted or hidden meanwhile, for instance when its screen was
    // replaced under the dialog; then the top route's own starting point is used.
    focusTop();
  } else if (focusBeforeDialogs_ && focusBeforeDialogs_->isVisible()) {
    focusBeforeDialogs_->setFocus(Qt::OtherFocusReason);
  } else {
    focusTop();
  }
}

void Navigator::focusTop() {
  Route* top = topRoute();
  // For a dialog this widget is the overlay, so the search covers its content; if nothing there
  // takes focus, the overlay does.
  if (!top || !top->widget()) return;
  QWidget* widget = top->widget();
  // A screen names where its keyboard starts with a focus proxy.
  QWidget* target = widget->focusProxy() ? widget : firstFocusable(widget);
  (target ? target : widget)->setFocus(Qt::OtherFocusReason);
}

void Navigator::showNotice(const QString& text, std::chrono::milliseconds duration) {
  delete notice_;
  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("mivraNotice"));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setStyleSheet(QStringLiteral("QLabel { background: rgba(48, 48, 48, 235); color: white; border-radius: 6px;"
                                      " padding: 12px 20px; font-size: 14px; }"));
  notice_ = label;
  markAsAlert(label, text);
  // Its style sheet (padding, font) counts in the height it needs.
  label->ensurePolished();
  layoutNotice();
  label->show();
  announceAlert(label);
  label->raise();
  // Raised in stacking order, so the notice ends up below the dialogs and the newest dialog stays
  // on top.
  for (Route* dialog : dialogs_) dialog->widget()->raise();
  // The label is the timer's context, so a notice deleted early cancels its timer, which cannot
  // then remove its successor.
  QTimer::singleShot(duration, label, [label] { label->deleteLater(); });
}

QWidget* Navigator::notice() const { return notice_; }

void Navigator::layoutNotice() {
  if (!notice_) return;
  const int w = std::max(0, width() - 2 * kNoticeMargin);
  // The height follows from the wrapped text: in an 800 by 600 navigator the width is 752, and a
  // label 44 high sits at y = 600 - 24 - 44 = 532.
  const int h = notice_->heightForWidth(w);
  notice_->setGeometry(kNoticeMargin, height() - kNoticeMargin - h, w, h);
}

Route* Navigator::routeFor(const QWidget* widget) const {
  for (Route* route : screens_) {
    if (route->widget() == widget) return route;
  }
  for (Route* route : dialogs_) {
    // A dialog's route holds the overlay, so its content, or anything inside it, is found by
    // ancestry; a screen matches only itself.
    if (route->widget() && (route->widget() == widget || route->widget()->isAncestorOf(widget))) return route;
  }
  return nullptr;
}

Route* Navigator::topScreen() const { return screens_.empty() ? nullptr : screens_.back(); }

Route* Navigator::topRoute() const { return dialogs_.empty() ? topScreen() : dialogs_.back(); }

void Navigator::resizeEvent(QResizeEvent*) {
  stack_->setGeometry(rect());
  for (QObject* child : children()) {
    // Includes overlays that are still fading out after leaving the stack.
    if (auto* overlay = dynamic_cast<DialogOverlay*>(child)) overlay->setGeometry(rect());
  }
  layoutNotice();
}

void Navigator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Widgets take the focus only once they are shown: the first screen's start now.
  if (!isAncestorOf(QApplication::focusWidget())) focusTop();
}

Navigator* Navigator::root() { return rootNavigator; }
void Navigator::setRoot(Navigator* navigator) { rootNavigator = navigator; }

}  // namespace mivra::tk
