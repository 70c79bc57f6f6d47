#pragma once

// One network policy for the sign-in, the mailbox page and the downloads:
// which certificates are trusted and which proxy carries the requests. Qt
// Network applies it directly; the web engine follows Qt's application proxy
// and asks the same trust (host/webengine).

#include <QCoroTask>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <optional>

namespace mivra::net {

// Trust: the system's certificate authorities as Qt Network reads them, and
// those that the OpenSSL variables SSL_CERT_FILE and SSL_CERT_DIR name, as
// every other OpenSSL program on the system trusts them (Qt itself reads only
// the system's folders). Variables that name the system's own store add
// nothing. The certificates are read off the UI thread, once; every later
// call waits for that first reading. Before the first connection.
QCoro::Task<> trustSystemCertificates();

// The proxy for requests to `server`, as the system says: Qt's system proxy
// factory (the desktop's settings through libproxy, http_proxy, https_proxy,
// no_proxy), then all_proxy (and ALL_PROXY), which libproxy does not read,
// unless no_proxy names the host. NoProxy for a direct connection.
QNetworkProxy systemProxyFor(const QUrl& server);

// Decides the proxy for `server` once (later calls for the same server keep
// the decision) and makes it Qt's application proxy: the one that Qt
// Network's requests take and that the web engine follows. A direct
// connection is set as NoProxy, so that the engine does not decide anew.
QNetworkProxy useProxyFor(const QUrl& server);

// The user name and password for a proxy.
struct ProxyLogin {
  QString user;
  QString password;
};

// The credentials of the proxy in use, where they are known: from its
// address (http://user:password@proxy), given this run, or saved.
std::optional<ProxyLogin> proxyLogin();
// Reads the credentials saved for the proxy in use from the credential store
// (once a run); they then count as known.
QCoro::Task<> loadSavedProxyLogin();
// Gives the proxy in use these credentials (proxyLogin() answers with them);
// with `remember` they are kept in the credential store beside the
// account's password. The application proxy carries none.
void setProxyLogin(const ProxyLogin& login, bool remember);

// The proxy in use refused the credentials it was given: the known ones are
// forgotten, here and in the credential store, so that they are never given
// again. Their user name, to be filled in when the user is asked.
QString refuseProxyLogin();

// "host:port" of a proxy, as the dialog and the store name it.
QString proxyName(const QNetworkProxy& proxy);

}  // namespace mivra::net
