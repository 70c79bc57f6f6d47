/*
 * Checks the net functions that turn a status or a network error into words, set up a request and
 * name a proxy. Each test takes its cases from the function of the same name ending in _data: Qt
 * Test runs the test once for every row and QFETCH reads the row's columns by name, so a column's
 * name and the variable's must stay the same. The functions are called directly with plain values,
 * and no connection is opened.
 */
#include "app/net/http_policy.h"
#include "app/net/network_policy.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTest>

using namespace mivra;

// What every HTTP exchange shares: the request's policy, and the words for
// what went wrong.
class HttpPolicyTest : public QObject {
  Q_OBJECT
 private slots:
  // The words for a final status outside 200 to 299.
  void statuses_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("words");
    QTest::newRow("401") << 401 << "没有权限（HTTP 401）";
    QTest::newRow("403") << 403 << "没有权限（HTTP 403）";
    QTest::newRow("404") << 404 << "文件不存在（HTTP 404）";
    QTest::newRow("410") << 410 << "文件不存在（HTTP 410）";
    QTest::newRow("500") << 500 << "服务器出错（HTTP 500）";
    QTest::newRow("503") << 503 << "服务器出错（HTTP 503）";
    QTest::newRow("599") << 599 << "服务器出错（HTTP 599）";
    QTest::newRow("400") << 400 << "服务器拒绝了请求（HTTP 400）";
    QTest::newRow("405") << 405 << "服务器拒绝了请求（HTTP 405）";
    QTest::newRow("429") << 429 << "服务器拒绝了请求（HTTP 429）";
    // A status that is no error by its class still gets words here: 304 shares those of 400, 405
    // and 429. Only 401 and 403, 404 and 410, and the 5xx rows have words of their own.
    QTest::newRow("304") << 304 << "服务器拒绝了请求（HTTP 304）";
  }
  void statuses() {
    QFETCH(int, status);
    QFETCH(QString, words);
    QCOMPARE(net::describeStatus(status), words);
  }

  // The words for a kind of network failure, and its name for the console.
  void errors_data() {
    using E = QNetworkReply;
    QTest::addColumn<E::NetworkError>("error");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("kind");
    // The host in the expected words is the literal that errors() passes to describeError, so the
    // two must change together.
    QTest::newRow("refused") << E::ConnectionRefusedError << "无法连接服务器 m.cn（连接被拒绝）"
                             << "ConnectionRefusedError";
    QTest::newRow("closed") << E::RemoteHostClosedError << "服务器 m.cn 中断了连接"
                            << "RemoteHostClosedError";
    QTest::newRow("not found") << E::HostNotFoundError << "找不到服务器 m.cn"
                               << "HostNotFoundError";
    QTest::newRow("time-out") << E::TimeoutError << "连接服务器 m.cn 超时"
                              << "TimeoutError";
    QTest::newRow("cancelled") << E::OperationCanceledError << "连接已取消"
                               << "OperationCanceledError";
    QTest::newRow("handshake") << E::SslHandshakeFailedError << "服务器证书不受信任（m.cn）"
                               << "SslHandshakeFailedError";
    QTest::newRow("network away") << E::TemporaryNetworkFailureError << "网络连接中断"
                                  << "TemporaryNetworkFailureError";
    QTest::newRow("session failed") << E::NetworkSessionFailedError << "网络连接中断"
                                    << "NetworkSessionFailedError";
    // The words for a proxy's failure leave out m.cn: that is the server's host, and naming it
    // would point the user at the wrong machine.
    QTest::newRow("proxy refused") << E::ProxyConnectionRefusedError << "代理服务器拒绝了连接"
                                   << "ProxyConnectionRefusedError";
    QTest::newRow("proxy closed") << E::ProxyConnectionClosedError << "代理服务器拒绝了连接"
                                  << "ProxyConnectionClosedError";
    QTest::newRow("proxy not found") << E::ProxyNotFoundError << "找不到代理服务器"
                                     << "ProxyNotFoundError";
    QTest::newRow("proxy time-out") << E::ProxyTimeoutError << "连接代理服务器超时"
                                    << "ProxyTimeoutError";
    QTest::newRow("proxy login") << E::ProxyAuthenticationRequiredError << "代理服务器需要登录"
                                 << "ProxyAuthenticationRequiredError";
    QTest::newRow("too many redirects") << E::TooManyRedirectsError << "服务器的跳转次数过多"
                                        << "TooManyRedirectsError";
    QTest::newRow("insecure redirect") << E::InsecureRedirectError << "服务器跳转到了不安全的地址"
                                       << "InsecureRedirectError";
    QTest::newRow("unknown protocol") << E::ProtocolUnknownError << "不支持的地址"
                                      << "ProtocolUnknownError";
    QTest::newRow("invalid operation") << E::ProtocolInvalidOperationError << "不支持的地址"
                                       << "ProtocolInvalidOperationError";
    QTest::newRow("authentication") << E::AuthenticationRequiredError << "服务器要求另外的身份验证"
                                    << "AuthenticationRequiredError";
    // Errors without words of their own share the general ones, yet each keeps its own kind, which
    // is what still tells them apart.
    QTest::newRow("anything else") << E::ContentNotFoundError << "网络错误"
                                   << "ContentNotFoundError";
    QTest::newRow("unknown") << E::UnknownNetworkError << "网络错误"
                             << "UnknownNetworkError";
  }
  void errors() {
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, words);
    QFETCH(QString, kind);
    QCOMPARE(net::describeError(error, QStringLiteral("m.cn")), words);
    // Compared apart from the words because several errors share them:
    // TemporaryNetworkFailureError and NetworkSessionFailedError read the same to the user and
    // differ only here.
    QCOMPARE(net::failureKind(error), kind);
  }

  // Every request: redirects followed, a few at most and never to a less
  // safe scheme; HTTP/1.1 alone.
  void requests_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("https") << "https://m.cn/login";
    // With a port and two query items, this row shows that the whole address comes through the
    // request unchanged.
    QTest::newRow("http, a query") << "http://m.cn:8080/file?id=1&ClientToken=t";
  }
  void requests() {
    QFETCH(QString, url);
    const QNetworkRequest request = net::request(QUrl(url));
    QCOMPARE(request.url(), QUrl(url));
    // The attribute comes back as a QVariant and QCOMPARE wants the same type on both sides, so
    // the policy is compared as an int.
    QCOMPARE(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
             int(QNetworkRequest::NoLessSafeRedirectPolicy));
    QCOMPARE(request.maximumRedirectsAllowed(), net::kMaximumRedirects);
    QCOMPARE(request.attribute(QNetworkRequest::Http2AllowedAttribute).toBool(), false);
  }

  // A proxy as the dialog and the store name it.
  void proxyNames_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("a name") << "proxy.example.com" << 3128 << "proxy.example.com:3128";
    QTest::newRow("an address") << "10.0.0.1" << 8080 << "10.0.0.1:8080";
  }
  void proxyNames() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, name);
    // The column is an int, while QNetworkProxy takes a 16-bit port; a row's port must therefore
    // stay within 0 to 65535.
    QCOMPARE(net::proxyName(QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port))), name);
  }
};

QTEST_GUILESS_MAIN(HttpPolicyTest)
#include "test_http_policy.moc"
