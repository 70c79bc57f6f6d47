/*
 * Waits for a lull in the user's input, then prepares the sign-in and the mailbox view once and
 * deletes itself. start() arms an application-wide event filter and a single-shot timer; the
 * filter stamps each input, and tryNow() either waits out the rest of the quiet time or goes
 * ahead.
 */
#include "app/shell/warm_up.h"

#include "app/mailbox/webview.h"
#include "app/session/sign_in.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace mivra {

MailboxWarmUp::MailboxWarmUp(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &MailboxWarmUp::tryNow);
}

void MailboxWarmUp::start(std::chrono::milliseconds firstWait) {
  qApp->installEventFilter(this);
  timer_.start(firstWait);
}

bool MailboxWarmUp::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
      sinceInput_.start();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void MailboxWarmUp::tryNow() {
  if (sinceInput_.isValid() && sinceInput_.elapsed() < kQuiet.count()) {
    // With the last key 150 ms ago, the timer waits the remaining 250 ms of 400.
    timer_.start(kQuiet - std::chrono::milliseconds(sinceInput_.elapsed()));
    return;
  }
  qApp->removeEventFilter(this);
  // The proxy decided first, so that the engine starts with it.
  [](QPointer<MailboxWarmUp> self) -> QCoro::Task<> {
    co_await prepareSignIn();
    prepareMailboxView(savedServer());
    // The parent may have deleted this object during the wait, hence the QPointer.
    if (self) self->deleteLater();
  }(this);
}

}  // namespace mivra
