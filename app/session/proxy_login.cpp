/*
 * Asks for a proxy's user name and password in a dialog; one function hands back the typed answer
 * as it is, and the other builds on it to give the login to the net layer too.
 */
#include "app/session/proxy_login.h"

#include "app/settings/logic.h"
#include "app/ui/credentials_dialog.h"
#include "toolkit/debug_print.h"

namespace mivra {

QCoro::Task<std::optional<net::ProxyLogin>> askProxyLogin(QString proxy, bool refused) {
  const std::optional<TypedCredentials> typed = co_await askProxyCredentials(std::move(proxy), refused);
  // On cancel nothing is handed to setProxyLogin().
  if (!typed) co_return std::nullopt;
  const net::ProxyLogin login{typed->user, typed->password};
  net::setProxyLogin(login, typed->remember);
  co_return login;
}

QCoro::Task<std::optional<TypedCredentials>> askProxyCredentials(QString proxy, bool refused) {
  tk::debugPrint(QStringLiteral("代理服务器需要登录: ") + proxy);
  CredentialsQuestion question;
  question.title = QStringLiteral("代理服务器需要登录");
  question.text = QStringLiteral("代理服务器 %1 需要用户名和密码才能连接邮件服务器。").arg(proxy);
  if (refused) {
    question.text += QStringLiteral("\n代理服务器没有接受上次的用户名或密码，请检查后重新输入。");
    // What was refused is never given again: only its user name is filled in.
    question.user = net::refuseProxyLogin();
  } else if (const std::optional<net::ProxyLogin> known = net::proxyLogin()) {
    question.user = known->user;
    question.password = known->password;
  }
  // Where the policy's savePassword is Never, passwordsKept() is false and the question carries no
  // offer to remember.
  question.offerToRemember = passwordsKept();
  std::optional<TypedCredentials> typed = co_await askCredentials(std::move(question));
  co_return typed;
}

}  // namespace mivra
