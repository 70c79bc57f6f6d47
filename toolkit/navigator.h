#pragma once

#include "toolkit/completer.h"
#include "toolkit/export.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <vector>

class QStackedWidget;
class QLabel;

namespace mivra::tk {

class DialogOverlay;

// One entry of the navigation stack: a screen, or a modal dialog above the screens.
class MIVRA_TK_EXPORT Route : public QObject {
  Q_OBJECT
 public:
  QWidget* widget() const { return widget_; }
  bool isDialog() const { return dialog_; }
  // True while the route is on its navigator.
  bool isActive() const { return active_; }
  // Awaitable: the result the route was closed with (a null QVariant when it was
  // closed without one, replaced, or its navigator went away).
  Completer<QVariant>::Awaiter result() const { return result_.future(); }

 private:
  friend class Navigator;
  Route(QWidget* widget, bool dialog, QObject* parent);
  void finish(const QVariant& result);

  QPointer<QWidget> widget_;
  bool dialog_;
  bool active_ = true;
  Completer<QVariant> result_;
};

// Closes `route` on its navigator if it is still open; does nothing otherwise.
MIVRA_TK_EXPORT void closeRoute(const QPointer<Route>& route, const QVariant& result = {});

struct DialogOptions {
  QColor barrierColor = QColor(0, 0, 0, 0x8A);
  // A dismissible dialog closes (with no result) on a click outside it or on Escape.
  bool dismissible = true;
  // It fades in and out; without, it shows and goes at once (each step of a
  // fade redraws the whole window, which a transfer under way shares the
  // processor with).
  bool fades = true;
  // Escape closes it (with no result) though it is not dismissible (a click
  // outside leaves it).
  bool escapeCloses = false;
};

// A stack of screens with modal dialogs over an in-window barrier and a floating
// notice at the bottom. Screens change without animation; dialogs fade in and out
// over 300 ms with the ease-out curve. The keyboard goes to the top route: to a
// screen's focus proxy if it has one, else to its first focusable widget.
class MIVRA_TK_EXPORT Navigator : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kFadeDuration{300};

  explicit Navigator(QWidget* home, QWidget* parent = nullptr);
  ~Navigator() override;

  // Shows `screen` above the current one. The navigator takes ownership.
  Route* push(QWidget* screen);
  // Puts `screen` in place of the topmost screen (dialogs stay above it); the
  // replaced screen's route finishes with `result` and the screen is deleted.
  Route* replaceTop(QWidget* screen, const QVariant& result = {});
  // Closes the topmost route with `result`: the top dialog if one is open,
  // otherwise the top screen. The home screen, alone on the stack, stays.
  void pop(const QVariant& result = {});
  // Opens `content` as a modal dialog above every screen and dialog.
  Route* showDialog(QWidget* content, const DialogOptions& options = {});
  // Closes exactly this route, wherever it stands; does nothing if it is gone.
  void removeRoute(Route* route, const QVariant& result = {});
  // A floating notice at the bottom for `duration`; it does not block input.
  // A new notice takes the place of one still shown.
  void showNotice(const QString& text, std::chrono::milliseconds duration);

  // The route that shows `widget` (a screen or a dialog's content), if any.
  Route* routeFor(const QWidget* widget) const;
  Route* topScreen() const;
  Route* topRoute() const;
  const std::vector<Route*>& screens() const { return screens_; }
  const std::vector<Route*>& dialogs() const { return dialogs_; }
  QWidget* notice() const;

  // The application's root navigator, usable from code that has no screen at hand.
  static Navigator* root();
  static void setRoot(Navigator* navigator);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void removeScreen(Route* route, const QVariant& result);
  void removeDialog(Route* route, const QVariant& result);
  void focusTop();
  void layoutNotice();

  QStackedWidget* stack_;
  std::vector<Route*> screens_;
  std::vector<Route*> dialogs_;
  QPointer<QLabel> notice_;
  QPointer<QWidget> focusBeforeDialogs_;
};

}  // namespace mivra::tk
