/*
 * Answers requests for proxy and HTTP credentials, and holds newly typed ones back until a page
 * load settles them. The two login coroutines fill a pending slot each; keep() hands the slots to
 * storage and forget() empties them, so one of the two has to follow the outcome of a load. A
 * counter shared by the open questions joins overlapping dialogs into one pair of signals.
 */
#include "app/mailbox/page_logins.h"

#include "app/net/network_policy.h"
#include "app/session/http_auth.h"
#include "app/session/proxy_login.h"

#include <QNetworkProxy>

namespace mivra {

PageLogins::PageLogins(QUrl mailOrigin, Ways ways, QObject* parent)
    : QObject(parent), mailOrigin_(std::move(mailOrigin)), ways_(std::move(ways)) {
  if (!ways_.askProxy) ways_.askProxy = askProxyCredentials;
  if (!ways_.knownProxy) {
    ways_.knownProxy = []() -> std::optional<tk::ProxyCredentials> {
      const std::optional<net::ProxyLogin> known = net::proxyLogin();
      if (!known) return std::nullopt;
      return tk::ProxyCredentials{known->user, known->password};
    };
  }
  if (!ways_.keepProxy) {
    ways_.keepProxy = [](const TypedCredentials& login) {
      net::setProxyLogin({login.user, login.password}, login.remember);
    };
  }
  if (!ways_.askHttp) ways_.askHttp = askHttpLogin;
  if (!ways_.keepHttp) ways_.keepHttp = keepHttpLogin;
}

PageLogins::Question::Question(PageLogins* logins) : logins_(logins) {
  // Two overlapping questions take the count through 0, 1, 2, 1, 0, which emits true once and
  // false once.
  if (logins_->questionsOpen_++ == 0) emit logins_->questionOpen(true);
}

PageLogins::Question::~Question() {
  // The coroutine that holds this question can outlive the PageLogins; the QPointer is then null
  // and there is nothing left to count.
  if (!logins_ || --logins_->questionsOpen_ > 0) return;
  emit logins_->questionOpen(false);
}

QCoro::Task<PageLogins::Credentials> PageLogins::proxyLogin(bool refused) {
  const QPointer<PageLogins> self(this);
  if (refused) newProxyLogin_.reset();  // refused: never kept
  if (!refused && newProxyLogin_) co_return tk::ProxyCredentials{newProxyLogin_->user, newProxyLogin_->password};
  // After a refusal the known login is skipped as well, since it may be the one just refused.
  if (const Credentials known = refused ? std::nullopt : ways_.knownProxy()) co_return known;
  const Question open(this);
  const auto ask = ways_.askProxy;  // this may be gone when the answer comes
  const Typed typed = co_await ask(net::proxyName(QNetworkProxy::applicationProxy()), refused);
  // The object may have gone during the wait, so self is tested before a member is touched.
  if (!self || !typed) co_return std::nullopt;
  newProxyLogin_ = typed;
  co_return tk::ProxyCredentials{typed->user, typed->password};
}

QCoro::Task<PageLogins::Credentials> PageLogins::httpLogin(QUrl site, QString realm, bool refused) {
  const QPointer<PageLogins> self(this);
  if (refused) newHttpLogin_.reset();  // refused: never kept
  const Question open(this);
  const auto ask = ways_.askHttp;
  const Typed typed = co_await ask(site, realm, refused);
  if (!self || !typed) co_return std::nullopt;
  newHttpLogin_ = typed;
  // The realm is stored with the login because keep() runs later, when the request is no longer at
  // hand.
  newHttpRealm_ = realm;
  co_return tk::ProxyCredentials{typed->user, typed->password};
}

void PageLogins::keep() {
  // The exchange empties the slot before the callback runs, so a second keep() does not store the
  // same login again.
  if (newProxyLogin_) ways_.keepProxy(*std::exchange(newProxyLogin_, std::nullopt));
  if (newHttpLogin_) ways_.keepHttp(mailOrigin_, newHttpRealm_, *std::exchange(newHttpLogin_, std::nullopt));
}

void PageLogins::forget() {
  newProxyLogin_.reset();
  newHttpLogin_.reset();
}

}  // namespace mivra
