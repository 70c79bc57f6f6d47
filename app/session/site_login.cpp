#include "app/session/site_login.h"

#include "app/settings/credential_store.h"
#include "toolkit/debug_print.h"
#include "toolkit/web_view.h"

#include <QHash>

#include <memory>

namespace mivra {

namespace {

QString siteName(const QUrl& site) { return site.host() + u':' + QString::number(tk::originPort(site)); }

std::unique_ptr<CredentialStore> storeFor(const QUrl& site) {
  return std::make_unique<CredentialStore>(makeKeychainBackend(QStringLiteral("http ") + siteName(site)));
}

// What this run knows for each site (read from the store once).
QHash<QString, TypedCredentials>& known() {
  static QHash<QString, TypedCredentials> logins;
  return logins;
}

// The user name typed last for each site: asked again, it is filled in.
QHash<QString, QString>& typedUsers() {
  static QHash<QString, QString> users;
  return users;
}

}  // namespace

QCoro::Task<std::optional<TypedCredentials>> askHttpLogin(QUrl site, QString, bool refused) {
  const QString name = siteName(site);
  if (!known().contains(name)) {
    const std::unique_ptr<CredentialStore> store = storeFor(site);
    const std::optional<QString> saved = co_await store->read();
    if (const qsizetype newline = saved ? saved->indexOf(u'\n') : -1; newline > 0) {
      known().insert(name, {saved->left(newline), saved->mid(newline + 1), true});
    }
  }
  const auto remembered = known().constFind(name);
  if (!refused && remembered != known().constEnd()) co_return *remembered;
  tk::debugPrint(QStringLiteral("邮件服务器需要登录: ") + name);
  CredentialsQuestion question;
  question.title = QStringLiteral("邮件服务器需要登录");
  question.text = QStringLiteral("邮件服务器 %1 要求输入用户名和密码才能打开这个页面。").arg(site.host());
  if (refused) question.text += QStringLiteral("\n服务器没有接受上次的用户名或密码，请检查后重新输入。");
  if (remembered != known().constEnd()) question.user = remembered->user;
  if (refused && typedUsers().contains(name)) question.user = typedUsers().value(name);
  std::optional<TypedCredentials> typed = co_await askCredentials(std::move(question));
  if (typed) typedUsers().insert(name, typed->user);
  co_return typed;
}

void keepHttpLogin(const QUrl& site, const TypedCredentials& login) {
  known().insert(siteName(site), login);
  const QString secret = login.user + u'\n' + login.password;
  keepInBackground(storeFor(site), login.remember ? std::optional(secret) : std::nullopt);
}

void forgetHttpLogin(const QUrl& site) {
  known().remove(siteName(site));
  keepInBackground(storeFor(site), std::nullopt);
}

}  // namespace mivra
