/*
 * Sets the rules that requests go out with and turns the way a reply ended into words. A failure
 * is judged in two stages: an HTTP status outside 200 to 299 is described by its number, and
 * without one the network error decides. The user's message and the technical text share that
 * choice through failedStatus(), so both speak of the same cause.
 */
#include "app/net/http_policy.h"

#include "app/log/log_masking.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <optional>

namespace mivra::net {

namespace {

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// A final status that the reply ended with; nothing for a refused redirect
// (one too many, or to a less safe scheme), which carries the redirect's own.
std::optional<int> failedStatus(const QNetworkReply* reply) {
  // Without this test, a redirect loop that ended on a 302 would be described as a refused request
  // (HTTP 302) instead of too many redirects.
  if (reply->error() == QNetworkReply::TooManyRedirectsError ||
      reply->error() == QNetworkReply::InsecureRedirectError) {
    return std::nullopt;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means that no HTTP answer came, as with a refused connection. A success status is
  // passed over too: if the connection breaks after a 200, the network error tells what happened.
  if (!status.isValid() || isSuccessStatus(status.toInt())) return std::nullopt;
  return status.toInt();
}

}  // namespace

QNetworkRequest request(const QUrl& url) {
  QNetworkRequest request(url);
  // Redirects are followed from http to https but not from https to http, which ends the reply
  // with InsecureRedirectError.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaximumRedirects);
  // Keeps to HTTP/1.1, whose answers can carry the reason phrase that technicalFailure() reads;
  // HTTP/2 has none.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  return request;
}

// Both tests are needed: a reply without a status reads as 0 here and fails, even when Qt reports
// no error.
bool succeeded(const QNetworkReply* reply) {
  return reply->error() == QNetworkReply::NoError &&
         isSuccessStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

// The particular codes are tested before the ranges. 503 gives the server error text, while 429
// matches nothing above and falls to the last line.
QString describeStatus(int status) {
  if (status == 401 || status == 403) return QStringLiteral("没有权限（HTTP %1）").arg(status);
  if (status == 404 || status == 410) return QStringLiteral("文件不存在（HTTP %1）").arg(status);
  if (status >= 500) return QStringLiteral("服务器出错（HTTP %1）").arg(status);
  return QStringLiteral("服务器拒绝了请求（HTTP %1）").arg(status);
}

QString describeFailure(const QNetworkReply* reply) {
  if (const std::optional<int> status = failedStatus(reply)) return describeStatus(*status);
  // After a redirect, the reply's URL may name another host than the request did, and the message
  // names that one.
  return describeError(reply->error(), reply->url().host());
}

QString describeCertificate(tk::CertificateProblem problem, const QString& host) {
  switch (problem) {
    case tk::CertificateProblem::Expired:
      return QStringLiteral("服务器证书已过期或尚未生效（%1），请检查电脑的日期和时间").arg(host);
    case tk::CertificateProblem::OtherName:
      return QStringLiteral("服务器证书与地址不符（%1），请检查服务器地址").arg(host);
    // Leaves the switch for the general text below, which also serves a value that no case lists.
    case tk::CertificateProblem::Untrusted:
      break;
  }
  return QStringLiteral("服务器证书不受信任（%1）").arg(host);
}

QString describeError(QNetworkReply::NetworkError error, const QString& host) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("无法连接服务器 %1（连接被拒绝）").arg(host);
    case QNetworkReply::RemoteHostClosedError:
      return QStringLiteral("服务器 %1 中断了连接").arg(host);
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("找不到服务器 %1").arg(host);
    case QNetworkReply::TimeoutError:
      return QStringLiteral("连接服务器 %1 超时").arg(host);
    case QNetworkReply::OperationCanceledError:
      return QStringLiteral("连接已取消");
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("服务器证书不受信任（%1）").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return QStringLiteral("网络连接中断");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
      return QStringLiteral("代理服务器拒绝了连接");
    case QNetworkReply::ProxyNotFoundError:
      return QStringLiteral("找不到代理服务器");
    case QNetworkReply::ProxyTimeoutError:
      return QStringLiteral("连接代理服务器超时");
    case QNetworkReply::ProxyAuthenticationRequiredError:
      return QStringLiteral("代理服务器需要登录");
    // The two redirect errors reach these texts because failedStatus() withholds their status.
    case QNetworkReply::TooManyRedirectsError:
      return QStringLiteral("服务器的跳转次数过多");
    case QNetworkReply::InsecureRedirectError:
      return QStringLiteral("服务器跳转到了不安全的地址");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
      return QStringLiteral("不支持的地址");
    // A reply that carries a 401 is worded by describeStatus() in describeFailure() and does not
    // get this far.
    case QNetworkReply::AuthenticationRequiredError:
      return QStringLiteral("服务器要求另外的身份验证");
    default:
      return QStringLiteral("网络错误");
  }
}

QString technicalFailure(const QNetworkReply* reply) {
  if (const std::optional<int> status = failedStatus(reply)) {
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // The server may send an empty reason; trimming then leaves "HTTP 404" without a trailing
    // space.
    return QStringLiteral("HTTP %1 %2").arg(*status).arg(reason).trimmed();
  }
  // Qt's descriptions may quote the URL: never with the token in it.
  return maskClientToken(reply->errorString());
}

QString failureKind(const QNetworkReply* reply) { return failureKind(reply->error()); }

// Gives the enumerator's own name, such as "TimeoutError", which stays the same whatever the
// wording of the messages. A value that the enum does not list gives an empty string.
QString failureKind(QNetworkReply::NetworkError error) {
  return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

}  // namespace mivra::net
