#pragma once

// The request policy that every HTTP exchange of the application follows, and
// how a failed exchange is described.

#include "toolkit/certificate_problem.h"

#include <QNetworkReply>
#include <QString>

class QNetworkRequest;
class QUrl;

namespace mivra::net {

inline constexpr int kMaximumRedirects = 5;

// A request for `url` under the policy: redirects followed automatically, at
// most kMaximumRedirects in a row and never from https to http; HTTP/1.1 only,
// because the moment its request has been sent is what starts the wait for the
// answer's headers.
QNetworkRequest request(const QUrl& url);

// True when the reply ended with a final status from 200 to 299 and no error.
bool succeeded(const QNetworkReply* reply);

// What went wrong with a failed reply, for the user, in plain Chinese: the
// status in words ("文件不存在（HTTP 404）", "服务器出错（HTTP 500）") or the
// kind of network failure ("找不到服务器 mail.example.com"). Never holds a
// client token.
QString describeFailure(const QNetworkReply* reply);

// The words for one kind of network failure, as describeFailure gives them;
// `host` is the server that the failed request went to.
QString describeError(QNetworkReply::NetworkError error, const QString& host);

// The words for a certificate refused for `problem` by `host`, as the
// sign-in's toast gives them.
QString describeCertificate(tk::CertificateProblem problem, const QString& host);

// The HTTP client's own description of a failed reply, for the debug console:
// "HTTP <status> <reason>" for a final status outside 200 to 299, the client's
// text otherwise (a refused redirect included), the token masked.
QString technicalFailure(const QNetworkReply* reply);

// The words for a final status outside 200 to 299.
QString describeStatus(int status);

// The kind of failure, by the client's error code ("ConnectionRefusedError").
QString failureKind(const QNetworkReply* reply);
QString failureKind(QNetworkReply::NetworkError error);

}  // namespace mivra::net
