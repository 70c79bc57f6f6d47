/*
 * Builds a card with two fields and a checkbox, suspends until its route closes, then hands an
 * accepted login to net::setProxyLogin and to the caller. The widgets write every change into a
 * shared Typed record, and after the wait only that record is read, so the result does not depend
 * on the widgets still existing. Without a route, or when the dialog is not accepted, the stored
 * login stays as it was.
 */
#include "app/shell/proxy_dialog.h"

#include "app/shell/dialogs.h"
#include "app/signin/sign_in_widgets.h"
#include "toolkit/debug_print.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>

namespace mivra {

QCoro::Task<std::optional<net::ProxyLogin>> askProxyLogin(QString proxy, bool refused) {
  struct Typed {
    QString user;
    QString password;
    bool remember = true;
  };
  tk::debugPrint(QStringLiteral("代理服务器需要登录: ") + proxy);
  const auto typed = std::make_shared<Typed>();
  const std::optional<net::ProxyLogin> known = net::proxyLogin();
  if (known) {
    typed->user = known->user;
    typed->password = known->password;
  }
  QString text = QStringLiteral("代理服务器 %1 需要用户名和密码才能连接邮件服务器。").arg(proxy);
  if (refused) text += QStringLiteral("\n代理服务器没有接受上次的用户名或密码，请检查后重新输入。");
  auto* user = hintedField(QStringLiteral("用户名"), nullptr);
  user->setAccessibleName(QStringLiteral("用户名"));
  user->setText(typed->user);
  auto* password = hintedField(QStringLiteral("密码"), nullptr);
  password->setAccessibleName(QStringLiteral("密码"));
  password->setEchoMode(QLineEdit::Password);
  password->setText(typed->password);
  new PasswordEye(password);
  auto* remember = new QCheckBox(QStringLiteral("记住密码"));
  remember->setChecked(true);
  QObject::connect(user, &QLineEdit::textChanged, user, [typed](const QString& value) { typed->user = value; });
  QObject::connect(password, &QLineEdit::textChanged, password,
                   [typed](const QString& value) { typed->password = value; });
  QObject::connect(remember, &QCheckBox::toggled, remember, [typed](bool on) { typed->remember = on; });

  CardDialog dialog;
  dialog.title = QStringLiteral("代理服务器需要登录");
  dialog.content = {dialogLine(text), user, password, remember};
  dialog.buttons = {{QStringLiteral("取消"), false, false}, {QStringLiteral("登录"), true, true}};
  const QPointer<tk::Route> route = showCardDialog(dialog);
  if (!route) co_return std::nullopt;
  for (QLineEdit* field : {user, password}) {
    // Enter in either field closes the route with true, which the check after the wait reads as
    // acceptance.
    QObject::connect(field, &QLineEdit::returnPressed, field, [route] { tk::closeRoute(route, true); });
  }
  (typed->user.isEmpty() ? user : password)->setFocus(Qt::OtherFocusReason);
  const QVariant result = co_await route->result();
  // The user name is required but the password is not: a name with an empty password is returned,
  // while a password without a name gives nullopt.
  if (!result.toBool() || typed->user.isEmpty()) co_return std::nullopt;
  const net::ProxyLogin login{typed->user, typed->password};
  net::setProxyLogin(login, typed->remember);
  co_return login;
}

}  // namespace mivra
