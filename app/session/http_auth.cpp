#include "app/session/http_auth.h"

#include "app/settings/credential_store.h"
#include "app/settings/logic.h"
#include "toolkit/debug_print.h"
#include "toolkit/web_view.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace mivra {

namespace {

// The credential store's entry of a site: its scheme, host and port.
QString entryOf(const QUrl& site) {
  return QStringLiteral("http %1://%2:%3").arg(site.scheme().toLower(), site.host()).arg(tk::originPort(site));
}

std::unique_ptr<CredentialStore> storeNamed(const QString& entry) {
  return std::make_unique<CredentialStore>(makeKeychainBackend(entry));
}

// What this run knows for each site, realm by realm (read from the store once).
using Realms = QHash<QString, TypedCredentials>;
QHash<QString, Realms>& known() {
  static QHash<QString, Realms> logins;
  return logins;
}

// The user name typed last for each site: asked again, it is filled in.
QHash<QString, QString>& typedUsers() {
  static QHash<QString, QString> users;
  return users;
}

// A site's realms as the store keeps them: {"realm": ["user", "password"]}.
Realms parseRealms(const QString& saved) {
  Realms realms;
  const QJsonObject all = QJsonDocument::fromJson(saved.toUtf8()).object();
  for (auto it = all.begin(); it != all.end(); ++it) {
    const QJsonArray pair = it.value().toArray();
    if (pair.size() == 2) realms.insert(it.key(), {pair[0].toString(), pair[1].toString(), true});
  }
  return realms;
}

// Keeps the realms of `entry` that are to be remembered, or none.
void store(const QString& entry) {
  QJsonObject all;
  for (auto it = known()[entry].cbegin(); it != known()[entry].cend(); ++it) {
    if (it->remember) all.insert(it.key(), QJsonArray{it->user, it->password});
  }
  keepInBackground(storeNamed(entry),
                   all.isEmpty() ? std::nullopt
                                 : std::optional(QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact))));
}

}  // namespace

QCoro::Task<std::optional<TypedCredentials>> askHttpLogin(QUrl site, QString realm, bool refused) {
  const QString entry = entryOf(site);
  if (!known().contains(entry)) {
    const std::unique_ptr<CredentialStore> saved = storeNamed(entry);
    const std::optional<QString> read = co_await saved->read();
    if (!known().contains(entry)) known().insert(entry, read ? parseRealms(*read) : Realms());
  }
  Realms& realms = known()[entry];
  QString user = realms.value(realm).user;
  if (refused && realms.contains(realm)) {
    // What the server refused is never given again.
    realms.remove(realm);
    store(entry);
    tk::debugPrint(QStringLiteral("服务器没有接受记住的用户名和密码，已忘记: ") + entry);
  } else if (!refused && realms.contains(realm)) {
    co_return realms.value(realm);
  }
  tk::debugPrint(QStringLiteral("邮件服务器需要登录: ") + site.host() + u':' + QString::number(tk::originPort(site)));
  CredentialsQuestion question;
  question.title = QStringLiteral("邮件服务器需要登录");
  question.text = QStringLiteral("邮件服务器 %1 要求输入用户名和密码才能打开这个页面。").arg(site.host());
  if (refused) question.text += QStringLiteral("\n服务器没有接受上次的用户名或密码，请检查后重新输入。");
  if (refused && typedUsers().contains(entry)) user = typedUsers().value(entry);
  question.user = user;
  question.offerToRemember = passwordsKept();
  std::optional<TypedCredentials> typed = co_await askCredentials(std::move(question));
  if (typed) typedUsers().insert(entry, typed->user);
  co_return typed;
}

void keepHttpLogin(const QUrl& site, const QString& realm, const TypedCredentials& login) {
  const QString entry = entryOf(site);
  known()[entry].insert(realm, login);
  store(entry);
}

void forgetHttpLogin(const QUrl& site) {
  const QString entry = entryOf(site);
  known().remove(entry);
  keepInBackground(storeNamed(entry), std::nullopt);
  // What an earlier version kept for the site, without its scheme and realm.
  keepInBackground(storeNamed(QStringLiteral("http %1:%2").arg(site.host()).arg(tk::originPort(site))), std::nullopt);
}

}  // namespace mivra
