#pragma once

// Which credentials are asked for, kept or forgotten: the proxy's and the
// mail server's HTTP authentication, as the mailbox's pages meet them. The
// questions themselves are app/ui's dialogs.

#include "app/ui/credentials_dialog.h"
#include "toolkit/web_view.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace mivra {

// The mailbox's credentials. New ones that the user gives are given to
// every request that asks again until a page has loaded with them (they
// worked: kept) or a load failed (they did not prove themselves: forgotten);
// refused, they are never kept.
class PageLogins : public QObject {
  Q_OBJECT
 public:
  using Credentials = std::optional<tk::ProxyCredentials>;
  using Typed = std::optional<TypedCredentials>;
  // Where credentials come from and go: the questions to the user, what is
  // known of the proxy, and where what worked is kept. Each left unset is
  // the application's own (session/proxy_login, net/network_policy,
  // session/http_auth).
  struct Ways {
    std::function<QCoro::Task<Typed>(QString proxy, bool refused)> askProxy;
    std::function<std::optional<tk::ProxyCredentials>()> knownProxy;
    std::function<void(const TypedCredentials& login)> keepProxy;
    std::function<QCoro::Task<Typed>(QUrl site, QString realm, bool refused)> askHttp;
    std::function<void(const QUrl& site, const QString& realm, const TypedCredentials& login)> keepHttp;
  };

  // `mailOrigin`: the site whose HTTP authentication is kept.
  explicit PageLogins(QUrl mailOrigin, Ways ways = {}, QObject* parent = nullptr);

  // The proxy asks (`refused`: the last ones were): the new ones on their
  // way, else the known ones, else the user's answer.
  QCoro::Task<Credentials> proxyLogin(bool refused);
  // The mail server asks with HTTP authentication for `realm`: the user's
  // answer (the dialog gives what is remembered).
  QCoro::Task<Credentials> httpLogin(QUrl site, QString realm, bool refused);

  // A page has loaded with them: they worked, and are kept.
  void keep();
  // A load failed: new ones did not prove themselves.
  void forget();
  // New ones wait for a page to load.
  bool holdsNew() const { return newProxyLogin_ || newHttpLogin_; }

 signals:
  // The first question opened (true), or the last one closed (false): while
  // the user is asked, the page's wait for an answer and the retries hold.
  void questionOpen(bool open);

 private:
  // One question under way, for as long as it lives.
  class Question {
   public:
    explicit Question(PageLogins* logins);
    ~Question();
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;

   private:
    QPointer<PageLogins> logins_;
  };

  QUrl mailOrigin_;
  Ways ways_;
  int questionsOpen_ = 0;
  std::optional<TypedCredentials> newProxyLogin_;
  std::optional<TypedCredentials> newHttpLogin_;
  QString newHttpRealm_;  // the realm that newHttpLogin_ answers
};

}  // namespace mivra
