#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace mivra {

struct LoginTimeouts {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds headers{10000};
  std::chrono::milliseconds betweenChunks{10000};
};

struct LoginExchange {
  enum class Outcome { Answered, TimedOut, Failed };
  Outcome outcome = Outcome::Failed;
  QString body;                      // the answer as text (UTF-8, malformed sequences replaced)
  QString kind;                      // what kind of failure, for the debug line
  QString description;               // what went wrong, for the user, in Chinese; may be empty
  QString technical;                 // the HTTP client's own description, for the debug line
  bool proxyAuthentication = false;  // the proxy wants (other) credentials
  bool foreignRedirect = false;      // the server sent the login to another origin
};

// The most of an answer that is read; a login answer is a few dozen bytes.
inline constexpr qint64 kMaxLoginAnswerBytes = 1024 * 1024;

// POSTs `body` as a form to `loginUrl` with a new HTTP client: redirects
// followed (at most 5) within the login address's origin only, only a final
// 2xx status answers, certificate errors never ignored.
// `sent` runs once the request is on its way (the waiting is done elsewhere).
QCoro::Task<LoginExchange> postLoginForm(QString loginUrl, QByteArray body, LoginTimeouts timeouts,
                                         std::function<void()> sent = {});

}  // namespace mivra
