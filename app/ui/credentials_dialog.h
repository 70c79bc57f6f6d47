#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mivra {

// What a server or a proxy that wants a user name and a password is asked with.
struct CredentialsQuestion {
  QString title;  // "代理服务器需要登录"
  QString text;   // who asks, and why again
  QString user;   // filled in: what is known
  QString password;
  bool offerToRemember = true;  // 记住密码; without it, nothing is remembered
};

struct TypedCredentials {
  QString user;
  QString password;
  bool remember = true;  // 记住密码
};

// A card with the question, 用户名, 密码 (with its eye), 记住密码 (on, where
// it is offered), and
// 取消 / 登录; Enter in a field signs in. The keyboard starts on the user name
// when none is known, else on the password. Nothing when the user cancels or
// leaves the user name empty.
QCoro::Task<std::optional<TypedCredentials>> askCredentials(CredentialsQuestion question);

}  // namespace mivra
