#pragma once

#include "app/ui/credentials_dialog.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace mivra {

// The user name and password that the mail server asks for with HTTP
// authentication, for `site` (its origin): those remembered for it, unless
// `refused` (they were refused last time), else the user's answer to
// "邮件服务器需要登录", with 记住密码. The server's own words for what it
// protects (`realm`) are not shown: they could pass for Mivra's. Nothing when the user cancels.
// Remembered ones sit in the credential store beside the account's password
// (the entry "http <host:port>"); keepHttpLogin() puts them there once they
// have worked.
QCoro::Task<std::optional<TypedCredentials>> askHttpLogin(QUrl site, QString realm, bool refused);

// What worked for `site`: kept (with `login.remember`) or forgotten there.
void keepHttpLogin(const QUrl& site, const TypedCredentials& login);

// Forgets what is remembered for `site` (another account in its place).
void forgetHttpLogin(const QUrl& site);

}  // namespace mivra
