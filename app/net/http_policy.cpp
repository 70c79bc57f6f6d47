#include "app/net/http_policy.h"

#include "app/net/masking.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace mivra::net {

namespace {

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

}  // namespace

QNetworkRequest request(const QUrl& url) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaximumRedirects);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  return request;
}

bool succeeded(const QNetworkReply* reply) {
  return reply->error() == QNetworkReply::NoError &&
         isSuccessStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

QString describeFailure(const QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A redirect that is refused (one too many, or to a less safe scheme) carries
  // the redirect's own status; the client's text says what happened.
  const bool redirectRefused = reply->error() == QNetworkReply::TooManyRedirectsError ||
                               reply->error() == QNetworkReply::InsecureRedirectError;
  if (!redirectRefused && status.isValid() && !isSuccessStatus(status.toInt())) {
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("HTTP %1 %2").arg(status.toInt()).arg(reason).trimmed();
  }
  // Qt's descriptions may quote the URL: never with the token in it.
  return maskClientToken(reply->errorString());
}

QString failureKind(const QNetworkReply* reply) {
  return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
}

}  // namespace mivra::net
