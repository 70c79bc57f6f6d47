#pragma once

#include "app/ui/credentials_dialog.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace mivra {

// The user name and password that the mail server asks for with HTTP
// authentication, for `site` (its origin) and `realm` (the server's name for
// what it protects): those remembered for them, else the user's answer to
// "邮件服务器需要登录", with 记住密码. The realm is not shown: it could pass
// for Mivra's words. `refused`: the server refused the last ones; remembered
// ones that it refused are forgotten at once, here and in the credential
// store, and never given again (their user name is filled in). Nothing when
// the user cancels.
// Remembered ones sit in the credential store beside the account's password,
// one entry a site ("http <scheme>://<host>:<port>") holding each realm's;
// keepHttpLogin() puts them there once they have worked.
QCoro::Task<std::optional<TypedCredentials>> askHttpLogin(QUrl site, QString realm, bool refused);

// What worked for `site` and `realm`: kept (with `login.remember`) or
// forgotten there.
void keepHttpLogin(const QUrl& site, const QString& realm, const TypedCredentials& login);

// Forgets what is remembered for `site`, every realm (another account in its place).
void forgetHttpLogin(const QUrl& site);

}  // namespace mivra
