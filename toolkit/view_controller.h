#pragma once

#include "toolkit/export.h"
#include "toolkit/plugin_registry.h"

#include <QLibrary>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

namespace mivra::tk {

// The host's window content. It is the plugin registry that the host fills with
// native plugin halves, and the engine that runs the application: once the event
// loop turns, it loads the application library at run time, runs its plugin
// registration routine and then its entry, both without arguments.
class MIVRA_TK_EXPORT ViewController : public QWidget, public PluginRegistry {
  Q_OBJECT
 public:
  // Runs the application library at its default place.
  explicit ViewController(QWidget* parent = nullptr);
  // Runs the library at `appLibraryPath`; an empty path gives a view without an
  // engine, into which screens can be attached directly.
  ViewController(const QString& appLibraryPath, QWidget* parent);
  ~ViewController() override;

  // The application library in the executable's library directory.
  static QString defaultAppLibraryPath();

  // The view controller whose engine runs the application, if any.
  static ViewController* instance();

  // The application's root widget fills the view; the previous one is deleted.
  void setRootWidget(QWidget* root);

  // Holds back painting until allowFirstFrame().
  void deferFirstFrame();
  void allowFirstFrame();

  // True when this view runs an application library (not a view for tests).
  bool runsApplication() const { return !appLibraryPath_.isEmpty(); }
  // True once the application has attached its root: the view has content.
  bool hasRoot() const { return root_ != nullptr; }

  // What the application asks before its window closes (a page with unsent
  // work lets the user stay): the guard calls its argument with true to
  // close, false to stay. It holds while `owner` lives; a later guard takes
  // its place.
  using CloseGuard = std::function<void(std::function<void(bool close)> answer)>;
  void setCloseGuard(QObject* owner, CloseGuard guard);
  bool hasCloseGuard() const { return closeGuardOwner_ && closeGuard_; }
  // Asks the guard, when there is one; `answer` hears true at once without.
  void askToClose(std::function<void(bool close)> answer);

  // Whether closing the window (its button, the window manager) only hides
  // it, the application running on in the background; asked at each close
  // that is not a quit. A quit (the Quit key, closeApplication()) closes it.
  using HideOnClose = std::function<bool()>;
  void setHideOnClose(HideOnClose wanted) { hideOnClose_ = std::move(wanted); }
  bool hidesOnClose() const { return !quitting_ && hideOnClose_ && hideOnClose_(); }
  // Started with --background: the window is not shown until the
  // application shows it.
  void setStartedInBackground(bool background) { startedInBackground_ = background; }
  bool startedInBackground() const { return startedInBackground_; }

  // The next close is a quit (or, with false, no longer: the user stayed).
  void setQuitting(bool quitting = true) { quitting_ = quitting; }

  // A mail address (mailto:) that the desktop asked the application to write
  // to (Mivra mailto:…, at its start or handed over by a later start): kept
  // until the application takes it, mailAddressRequested() telling of it.
  void requestMailAddress(const QString& mailto) {
    mailAddress_ = mailto;
    emit mailAddressRequested();
  }
  bool hasMailAddress() const { return !mailAddress_.isEmpty(); }
  QString takeMailAddress() { return std::exchange(mailAddress_, QString()); }

 signals:
  void rootAttached();
  void mailAddressRequested();
  // The window was closed and only hidden: the application runs on.
  void hiddenToBackground();

 private:
  void runEngine();

  QString appLibraryPath_;
  QLibrary appLibrary_;
  QPointer<QWidget> root_;
  QPointer<QObject> closeGuardOwner_;
  CloseGuard closeGuard_;
  HideOnClose hideOnClose_;
  bool quitting_ = false;
  bool startedInBackground_ = false;
  QString mailAddress_;
};

}  // namespace mivra::tk
