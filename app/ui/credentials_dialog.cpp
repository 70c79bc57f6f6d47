/*
 * Asks for a user name and a password in a card and gives them back as a coroutine's result. Each
 * edit goes from the fields into one shared TypedCredentials, and the coroutine, suspended on the
 * route's result until the card closes, reads the answer from there. Cancelling, dismissing and an
 * empty user name end as nullopt, as does having no navigator to show the card on.
 */
#include "app/ui/credentials_dialog.h"

#include "app/ui/dialogs.h"
#include "app/ui/widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>

namespace mivra {

QCoro::Task<std::optional<TypedCredentials>> askCredentials(CredentialsQuestion question) {
  // What is typed, kept apart from the widgets, which go with the dialog.
  const auto typed =
      std::make_shared<TypedCredentials>(TypedCredentials{question.user, question.password, question.offerToRemember});
  auto* user = hintedField(QStringLiteral("用户名"), nullptr);
  user->setAccessibleName(QStringLiteral("用户名"));
  user->setText(typed->user);
  auto* password = hintedField(QStringLiteral("密码"), nullptr);
  password->setAccessibleName(QStringLiteral("密码"));
  password->setEchoMode(QLineEdit::Password);
  password->setText(typed->password);
  new PasswordEye(password);
  auto* remember = new QCheckBox(QStringLiteral("记住密码"));
  // Done before toggled is connected, so it does not write to typed->remember, which keeps
  // offerToRemember.
  remember->setChecked(true);
  QObject::connect(user, &QLineEdit::textChanged, user, [typed](const QString& value) { typed->user = value; });
  QObject::connect(password, &QLineEdit::textChanged, password,
                   [typed](const QString& value) { typed->password = value; });
  QObject::connect(remember, &QCheckBox::toggled, remember, [typed](bool on) { typed->remember = on; });

  CardDialog dialog;
  dialog.title = question.title;
  dialog.content = {dialogLine(question.text), user, password};
  if (question.offerToRemember) {
    dialog.content.push_back(remember);
  } else {
    // Never placed in the card, so nothing else would delete it.
    delete remember;
  }
  dialog.buttons = {{QStringLiteral("取消"), false, false}, {QStringLiteral("登录"), true, true}};
  const QPointer<tk::Route> route = showCardDialog(dialog);
  // With no navigator, showCardDialog has already deleted the fields, so nothing below may touch
  // them.
  if (!route) co_return std::nullopt;
  for (QLineEdit* field : {user, password}) {
    QObject::connect(field, &QLineEdit::returnPressed, field, [route] { tk::closeRoute(route, true); });
  }
  (typed->user.isEmpty() ? user : password)->setFocus(Qt::OtherFocusReason);
  const QVariant result = co_await route->result();
  // A dismissed card gives an invalid QVariant, which reads as false just like 取消.
  if (!result.toBool() || typed->user.isEmpty()) co_return std::nullopt;
  co_return *typed;
}

}  // namespace mivra
