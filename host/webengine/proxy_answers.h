#pragma once

#include "toolkit/platform_services.h"
#include "toolkit/web_view.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>

namespace mivra::host {

// The credentials that a view's pages give a proxy that asks for them, for
// the request of an address. The engine asks again for a request whose proxy
// refused what it was given: those credentials are then never given again,
// and the handler is asked (with `refused`) for new ones, by one question at
// a time: a request that meets the proxy while the user is asked goes
// without. Once the user gave none, nothing is asked until the next load.
class ProxyAnswers {
 public:
  // The answer for the request of `url`, the event loop turning while the
  // handler asks.
  std::optional<tk::ProxyCredentials> answer(const tk::ProxyLoginHandler& handler, const QString& proxy,
                                             const QUrl& url);
  // A load of the page starts: the user may be asked again.
  void loadStarted() { declined_ = false; }
  // True when the request of `url` went without, the user having given none
  // during this load.
  bool declined(const QUrl& url) const { return declined_ && declinedUrl_ == url; }

 private:
  // What each request that met the proxy was given, and what it refused.
  QHash<QUrl, tk::ProxyCredentials> given_;
  QList<tk::ProxyCredentials> refused_;
  bool asking_ = false;
  bool declined_ = false;  // during the current load: no credentials, or none that the proxy took
  QUrl declinedUrl_;       // the request that went without
  QObject lifetime_;       // gone with the view, while a question may be open
};

}  // namespace mivra::host
