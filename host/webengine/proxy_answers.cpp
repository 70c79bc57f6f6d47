#include "host/webengine/proxy_answers.h"

#include "host/webengine/answer_of.h"

#include <QPointer>

#include <algorithm>

namespace mivra::host {

std::optional<tk::ProxyCredentials> ProxyAnswers::answer(const tk::ProxyLoginHandler& handler, const QString& proxy,
                                                         const QUrl& url) {
  if (!handler) return std::nullopt;
  const auto same = [](const tk::ProxyCredentials& a, const tk::ProxyCredentials& b) {
    return a.user == b.user && a.password == b.password;
  };
  const auto refused = [&](const tk::ProxyCredentials& login) {
    return std::any_of(refused_.begin(), refused_.end(),
                       [&](const tk::ProxyCredentials& old) { return same(old, login); });
  };
  // Asked again for the same request: the proxy refused what it got.
  if (const auto given = given_.constFind(url); given != given_.constEnd() && !refused(*given)) {
    refused_ << *given;
  }
  // The user is being asked already, or gave up during this load.
  if (asking_ || declined_) return std::nullopt;
  asking_ = true;
  const QPointer<QObject> self(&lifetime_);
  // What is known first; a question only when that was refused.
  std::optional<tk::ProxyCredentials> login = answerOf(handler(proxy, false)).value_or(std::nullopt);
  if (self && login && refused(*login)) login = answerOf(handler(proxy, true)).value_or(std::nullopt);
  if (!self) return std::nullopt;
  asking_ = false;
  if (!login) {
    declined_ = true;  // until the next load of the page: no question again meanwhile
    declinedUrl_ = url;
    return std::nullopt;
  }
  // Typed again after a refusal, they count as new.
  refused_.removeIf([&](const tk::ProxyCredentials& old) { return same(old, *login); });
  if (given_.size() > 1000) given_.clear();
  given_.insert(url, *login);
  return login;
}

}  // namespace mivra::host
