#pragma once

#include "app/mailbox/load_watch.h"
#include "toolkit/web_view.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;

namespace mivra {

// What the failure screen says: what happened, in plain words, and what to do.
struct FailureText {
  QString title;
  QString advice;
};
FailureText describeLoadFailure(const tk::LoadFailure& failure);

// The pause before the nth retry in a row (from 1): 2, 4, 8, … seconds, at
// most a minute.
std::chrono::milliseconds retryDelay(int attempt);

// The mailbox's own screen for a page that did not load, over the web view:
// what happened and what to do, "重试" and "返回登录", and no address or
// engine code anywhere. While it shows it retries by itself, with growing
// pauses, and at once when the system reports the network back.
class LoadFailureScreen : public QWidget {
  Q_OBJECT
 public:
  using Delays = std::function<std::chrono::milliseconds(int attempt)>;

  explicit LoadFailureScreen(QWidget* parent);

  // Tests make the pauses short.
  void setDelays(Delays delays) { delays_ = std::move(delays); }

  // Shows `failure` (again, after a failed retry) and plans the next retry.
  void showFailure(const tk::LoadFailure& failure);
  // A retry is under way.
  void showRetrying();
  // The page loaded: the screen goes, and the pauses start over.
  void dismiss();
  // The next pause before a retry by itself is the shortest again (after a
  // wait for an answer that never came, which was long enough).
  void restartPauses() { attempts_ = 0; }
  // While held (the user is asked for a password), no retry starts by itself.
  void holdRetries(bool hold);

  bool isShowing() const { return isVisible(); }
  int attempts() const { return attempts_; }
  QString title() const;
  QString advice() const;
  QString status() const;
  // The certificate's details, shown on request ("证书详情"); empty for
  // another failure.
  QString certificateDetails() const;
  QPushButton* certificateButton() const { return certificateButton_; }

 signals:
  void retryRequested();
  void returnToLoginRequested();

 private:
  void tick();
  void watchNetwork();

  QLabel* title_;
  QLabel* advice_;
  QLabel* status_;
  QLabel* certificate_;
  QPushButton* certificateButton_;
  QPushButton* retry_;
  QTimer countdown_;
  Delays delays_ = retryDelay;
  std::chrono::steady_clock::time_point retryAt_;
  int attempts_ = 0;
  bool networkWatched_ = false;
  bool held_ = false;
};

}  // namespace mivra
