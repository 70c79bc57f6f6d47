#pragma once

// One sign-in attempt without the screen: compose the server's address and the
// login form, post it, and classify the answer into what the screen does next.

#include "app/net/network_policy.h"
#include "app/session/login_exchange.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace mivra {

// Asks the user for the proxy's credentials (`refused`: the last ones were
// refused); nothing when the user declines. It gives them to the proxy too.
using ProxyLoginAsker = std::function<QCoro::Task<std::optional<net::ProxyLogin>>(QString proxy, bool refused)>;

struct SignInAttempt {
  QString protocol;
  QString port;
  QString configuredHost;  // may be empty: the host then comes from the account
  QString account;
  QString password;
  LoginTimeouts timeouts;
  // Without one, a proxy that wants credentials ends the attempt.
  ProxyLoginAsker askProxyLogin;
  // Runs once the login request is on its way, with the server's base URL:
  // work that can go on while the server answers (the mailbox's web view is
  // made ready).
  std::function<void(const QUrl& server)> whilePosting;
};

struct SignInOutcome {
  enum class Kind {
    Mailbox,  // open the mailbox at `mailboxUrl` with `clientToken`
    Message,  // stay, and show `message` as a toast
  };
  Kind kind = Kind::Message;
  QString message;
  // The server refused the account or the password (not the network, not
  // an answer it could not read): another password is needed. What the
  // server said of it, where it said something.
  bool refused = false;
  QString serverMessage;
  QString mailboxUrl;
  QString clientToken;
  // The answer as the debug lines show it, a token in it masked: what the screen
  // reports when it cannot open the mailbox after all.
  QString shownAnswer;
  // The server sent the login form on to another origin (not followed, the
  // password not sent there): `message` says where.
  bool foreignRedirect = false;
};

// Posts the login form and reads the answer, with the debug lines "post ",
// "response: ", and on a failure the HTTP client's line or "文本提示: ".
// First the proxy for the server is decided (the same for the mailbox page and
// the downloads that follow); a proxy that wants credentials is asked for
// them, and asked once more if it refuses them, then the attempt fails.
QCoro::Task<SignInOutcome> signIn(SignInAttempt attempt);

// The base URL of the server that the saved settings and account name; empty
// when they name none (no host set and no account saved).
QUrl savedServer();

// What a sign-in with the saved settings would first wait for, done ahead:
// the system's certificates read and the proxy for the saved server decided.
QCoro::Task<> prepareSignIn();

// What the user sees of an answer that is not a login answer: its text (a token
// in it masked, a long one cut), or "登录失败" when it is empty.
QString unreadableAnswerMessage(const QString& shownAnswer);

}  // namespace mivra
