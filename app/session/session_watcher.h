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
// login screen: to enter the password again where there is none or the
// server refused it.
class SessionWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kRenewalInterval{60};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  SessionWatcher(QString account, QObject* parent);

  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setLoginTimeouts(LoginTimeouts timeouts) { timeouts_ = timeouts; }

  // The server ended the session (`why` for the debug console). Returns at
  // once; renewing() and renewed(), or expired(), follow, or nothing when a
  // renewal is already under way.
  void sessionEnded(const QString& why);
  bool isRenewing() const { return renewing_; }

 signals:
  // A silent sign-in has started.
  void renewing();
  void renewed(const QString& mailboxUrl, const QString& clientToken);
  // The session cannot go on: `message` for the user; `passwordNeeded` when
  // there is no saved password or the server refused it.
  void expired(const QString& message, bool passwordNeeded);

 private:
  QCoro::Task<> renew();

  QString account_;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  LoginTimeouts timeouts_;
  std::optional<std::chrono::steady_clock::time_point> lastRenewal_;
  bool renewing_ = false;
};

}  // namespace mivra
