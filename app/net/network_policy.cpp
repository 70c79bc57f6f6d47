#include "app/net/network_policy.h"

#include "app/settings/credential_store.h"
#include "toolkit/debug_print.h"
#include "toolkit/web_view.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QNetworkProxyFactory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtConcurrent>

namespace mivra::net {

namespace {

// The names a host is given in no_proxy: "host", ".domain", "*.domain",
// "host:port", or "*" for every host.
bool excludedByNoProxy(const QUrl& server) {
  QString list = qEnvironmentVariable("no_proxy");
  if (list.isEmpty()) list = qEnvironmentVariable("NO_PROXY");
  const QString host = server.host().toLower();
  const int port = tk::originPort(server);
  for (QString entry : list.split(u',', Qt::SkipEmptyParts)) {
    entry = entry.trimmed().toLower();
    if (entry == u"*") return true;
    int entryPort = -1;
    if (const qsizetype colon = entry.lastIndexOf(u':'); colon > 0 && !entry.contains(u']')) {
      bool number = false;
      entryPort = entry.mid(colon + 1).toInt(&number);
      if (number)
        entry.truncate(colon);
      else
        entryPort = -1;
    }
    if (entry.startsWith(QLatin1String("*."))) entry.remove(0, 1);
    const bool matches = entry.startsWith(u'.') ? host.endsWith(entry) || host == entry.mid(1)
                                                : host == entry || host.endsWith(u'.' + entry);
    if (matches && (entryPort < 0 || entryPort == port)) return true;
  }
  return false;
}

// A proxy written as an address: "http://user:password@host:port",
// "socks5://host:port", or "host:port" (HTTP).
std::optional<QNetworkProxy> parseProxy(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
  if (scheme.startsWith(QLatin1String("socks"))) {
    type = QNetworkProxy::Socks5Proxy;
  } else if (scheme != u"http" && scheme != u"https") {
    return std::nullopt;
  }
  return QNetworkProxy(type, url.host(), quint16(url.port(1080)), url.userName(QUrl::FullyDecoded),
                       url.password(QUrl::FullyDecoded));
}

QString originOf(const QUrl& url) {
  return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' +
         QString::number(tk::originPort(url));
}

struct ProxyState {
  QHash<QString, QNetworkProxy> decided;  // server's origin → proxy
  QHash<QString, ProxyLogin> logins;      // proxy → credentials given this run or saved
  QHash<QString, bool> loaded;            // proxy → its saved credentials were read
};

ProxyState& state() {
  static ProxyState shared;
  return shared;
}

std::unique_ptr<CredentialStore> storeFor(const QString& name) {
  return std::make_unique<CredentialStore>(makeKeychainBackend(QStringLiteral("proxy ") + name));
}

// The application proxy, without credentials: the web engine would give
// those by itself to every request, again and again once the proxy refuses
// them. Qt Network gets them when the proxy asks (proxyLogin()), the engine
// from the view's handler.
void apply(QNetworkProxy proxy) {
  proxy.setUser({});
  proxy.setPassword({});
  QNetworkProxy::setApplicationProxy(proxy);
}

// The folders where Qt itself finds the system's certificate authorities.
bool isSystemStore(const QString& path) {
  static const QStringList system = {QStringLiteral("/etc/ssl/certs"),     QStringLiteral("/usr/lib/ssl/certs"),
                                     QStringLiteral("/usr/share/ssl"),     QStringLiteral("/usr/local/ssl"),
                                     QStringLiteral("/var/ssl/certs"),     QStringLiteral("/usr/local/ssl/certs"),
                                     QStringLiteral("/etc/openssl/certs"), QStringLiteral("/opt/openssl/certs"),
                                     QStringLiteral("/etc/pki/tls/certs")};
  const QFileInfo info(path);
  const QString folder = QDir::cleanPath(info.isDir() ? info.canonicalFilePath() : info.canonicalPath());
  return system.contains(folder) || system.contains(QDir::cleanPath(info.isDir() ? path : info.path()));
}

// The certificates that the variables add to the system's: read, then the
// system's with them (set explicitly, a list replaces Qt's own loading of the
// system's folders). Nothing when they add none.
std::optional<QList<QSslCertificate>> namedCertificates() {
  QList<QSslCertificate> named;
  const QString file = qEnvironmentVariable("SSL_CERT_FILE");
  if (!file.isEmpty() && !isSystemStore(file)) named += QSslCertificate::fromPath(file, QSsl::Pem);
  for (const QString& directory : qEnvironmentVariable("SSL_CERT_DIR").split(u':', Qt::SkipEmptyParts)) {
    if (isSystemStore(directory)) continue;
    named += QSslCertificate::fromPath(directory + QStringLiteral("/*"), QSsl::Pem,
                                       QSslCertificate::PatternSyntax::Wildcard);
  }
  if (named.isEmpty()) return std::nullopt;
  tk::debugPrint(QStringLiteral("信任 SSL_CERT_FILE/SSL_CERT_DIR 中的 %1 个证书").arg(named.size()));
  return QSslConfiguration::systemCaCertificates() + named;
}

}  // namespace

QCoro::Task<> trustSystemCertificates() {
  static std::optional<QFuture<std::optional<QList<QSslCertificate>>>> reading;
  static bool applied = false;
  if (!reading) reading = QtConcurrent::run(namedCertificates);
  const std::optional<QList<QSslCertificate>> certificates = co_await *reading;
  if (applied || !certificates) co_return;
  applied = true;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setCaCertificates(*certificates);
  QSslConfiguration::setDefaultConfiguration(configuration);
}

QNetworkProxy systemProxyFor(const QUrl& server) {
  for (const QNetworkProxy& proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(server))) {
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy) return proxy;
  }
  if (!excludedByNoProxy(server)) {
    QString all = qEnvironmentVariable("all_proxy");
    if (all.isEmpty()) all = qEnvironmentVariable("ALL_PROXY");
    if (const std::optional<QNetworkProxy> proxy = parseProxy(all)) return *proxy;
  }
  return QNetworkProxy(QNetworkProxy::NoProxy);
}

QNetworkProxy useProxyFor(const QUrl& server) {
  const QString origin = originOf(server);
  auto decided = state().decided.find(origin);
  if (decided == state().decided.end()) {
    decided = state().decided.insert(origin, systemProxyFor(server));
    const QNetworkProxy& proxy = *decided;
    if (!proxy.user().isEmpty()) state().logins.insert(proxyName(proxy), {proxy.user(), proxy.password()});
    tk::debugPrint(
        QStringLiteral("代理: ") +
        (proxy.type() == QNetworkProxy::NoProxy
             ? QStringLiteral("直接连接")
             : (proxy.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("socks5 ") : QStringLiteral("http ")) +
                   proxyName(proxy)));
  }
  apply(*decided);
  return *decided;
}

QString proxyName(const QNetworkProxy& proxy) { return proxy.hostName() + u':' + QString::number(proxy.port()); }

std::optional<ProxyLogin> proxyLogin() {
  const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy) return std::nullopt;
  if (const auto login = state().logins.constFind(proxyName(proxy)); login != state().logins.constEnd()) {
    return *login;
  }
  return std::nullopt;
}

QCoro::Task<> loadSavedProxyLogin() {
  const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy) co_return;
  const QString name = proxyName(proxy);
  if (state().loaded.value(name) || proxyLogin()) co_return;
  state().loaded.insert(name, true);
  const std::unique_ptr<CredentialStore> store = storeFor(name);
  const std::optional<QString> saved = co_await store->read();
  if (!saved) co_return;
  const qsizetype newline = saved->indexOf(u'\n');
  if (newline < 0) co_return;
  state().logins.insert(name, {saved->left(newline), saved->mid(newline + 1)});
}

void setProxyLogin(const ProxyLogin& login, bool remember) {
  const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy) return;
  const QString name = proxyName(proxy);
  state().logins.insert(name, login);
  // Kept beside the account's password, or forgotten there.
  const QString secret = login.user + u'\n' + login.password;
  keepInBackground(storeFor(name), remember ? std::optional(secret) : std::nullopt);
}

QString refuseProxyLogin() {
  const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy) return {};
  const QString name = proxyName(proxy);
  if (!state().logins.contains(name)) return {};
  const ProxyLogin refused = state().logins.take(name);
  tk::debugPrint(QStringLiteral("代理服务器没有接受已知的密码，已忘记: ") + name);
  keepInBackground(storeFor(name), std::nullopt);
  return refused.user;
}

}  // namespace mivra::net
