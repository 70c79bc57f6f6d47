#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace mivra {

// Makes the mailbox's web view ready (prepareMailboxView) while the user looks
// at the login screen: once the screen has been on the screen for a moment
// and the keyboard and mouse have been left alone for a while, so that the
// engine's start, which holds the UI thread, never lands between two
// keystrokes. A sign-in that comes first prepares it itself.
class MailboxWarmUp : public QObject {
 public:
  static constexpr std::chrono::milliseconds kFirstWait{500};  // after the login screen is attached
  static constexpr std::chrono::milliseconds kQuiet{400};      // since the last key, click or wheel

  explicit MailboxWarmUp(QObject* parent);
  void start(std::chrono::milliseconds firstWait = kFirstWait);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tryNow();

  QTimer timer_;
  QElapsedTimer sinceInput_;
};

}  // namespace mivra
