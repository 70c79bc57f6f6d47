#pragma once

// One sign-in attempt without the screen: compose the server's address and the
// login form, post it, and classify the answer into what the screen does next.

#include "app/signin/login_exchange.h"

#include <QCoroTask>
#include <QString>

namespace mivra {

struct SignInAttempt {
  QString protocol;
  QString port;
  QString configuredHost;  // may be empty: the host then comes from the account
  QString account;
  QString password;
  LoginTimeouts timeouts;
};

struct SignInOutcome {
  enum class Kind {
    Mailbox,  // open the mailbox at `mailboxUrl` with `clientToken`
    Message,  // stay, and show `message` as a toast
  };
  Kind kind = Kind::Message;
  QString message;
  QString mailboxUrl;
  QString clientToken;
  // The answer as the debug lines show it, a token in it masked: what the screen
  // reports when it cannot open the mailbox after all.
  QString shownAnswer;
};

// Posts the login form and reads the answer, with the debug lines "post ",
// "response: ", and on a failure the HTTP client's line or "文本提示: ".
QCoro::Task<SignInOutcome> signIn(SignInAttempt attempt);

// What the user sees of an answer that is not a login answer: its text (a token
// in it masked, a long one cut), or "登录失败" when it is empty.
QString unreadableAnswerMessage(const QString& shownAnswer);

}  // namespace mivra
