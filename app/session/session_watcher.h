#pragma once

#include "app/session/login_exchange.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace mivra {

// The session behind the mailbox. When the server has ended it, one silent
// sign-in with the saved account and password, through the same login
// request, brings a new token; without a saved password, when that sign-in
// fails, or when one already ran in the last minute, the user goes back to the
// login screen.
class SessionWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kRenewalInterval{60};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  SessionWatcher(QString account, QObject* parent);

  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setLoginTimeouts(LoginTimeouts timeouts) { timeouts_ = timeouts; }

  // The server ended the session (`why` for the debug console). Returns at
  // once; renewed() or expired() follows, or nothing when a renewal is
  // already under way.
  void sessionEnded(const QString& why);
  bool isRenewing() const { return renewing_; }

 signals:
  void renewed(const QString& mailboxUrl, const QString& clientToken);
  void expired();

 private:
  QCoro::Task<> renew();

  QString account_;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  LoginTimeouts timeouts_;
  std::optional<std::chrono::steady_clock::time_point> lastRenewal_;
  bool renewing_ = false;
};

}  // namespace mivra
