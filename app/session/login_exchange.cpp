#include "app/session/login_exchange.h"

#include "app/net/http_policy.h"
#include "app/net/http_watchdog.h"
#include "app/net/network_policy.h"
#include "toolkit/completer.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace mivra {

namespace {

// The login POST follows its redirects itself. Qt 6.4 loses track of the body
// it re-sends after a 307 or 308 now and then (the reply ends in "Unknown
// error" with the redirect's status), so a server that redirects its login
// page would fail one sign-in in ten; each hop is a new, plain request here.
class Post : public QObject {
 public:
  Post(const QString& loginUrl, const QByteArray& body, const LoginTimeouts& timeouts,
       const std::function<void()>& sent)
      : body_(body), timeouts_(timeouts) {
    // The proxy's credentials, known or given this run: once. Asked again,
    // the proxy refused them, and the request ends with that refusal.
    connect(&manager_, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy&, QAuthenticator* authenticator) {
              const std::optional<net::ProxyLogin> login = net::proxyLogin();
              if (!login || proxyLoginGiven_) return;
              proxyLoginGiven_ = true;
              authenticator->setUser(login->user);
              authenticator->setPassword(login->password);
            });
    send(QUrl(loginUrl), true);
    if (sent) sent();
  }

  ~Post() override {
    if (reply_ && !reply_->isFinished()) {
      reply_->disconnect(this);
      reply_->abort();
    }
  }

  tk::Completer<LoginExchange> done;

 private:
  void send(const QUrl& url, bool withBody) {
    QNetworkRequest request = net::request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (withBody) {
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
      reply_ = manager_.post(request, body_);
    } else {
      reply_ = manager_.get(request);
    }
    reply_->setReadBufferSize(64 * 1024);
    // The headers count as the answer's first piece: a server that sends them and
    // then nothing must not keep the sign-in busy for good.
    delete watchdog_;
    watchdog_ =
        new HttpWatchdog(reply_,
                         {timeouts_.connect, timeouts_.headers, timeouts_.betweenChunks, timeouts_.betweenChunks},
                         this);
    connect(reply_, &QNetworkReply::readyRead, this, &Post::take);
    connect(reply_, &QNetworkReply::finished, this, &Post::finish);
    // Never ignored; kept to say why the certificate was refused.
    connect(reply_, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError>& errors) { certificateProblem_ = tk::certificateProblem(errors); });
  }

  // Follows a redirect the way the HTTP client would: 307 and 308 post the form
  // again, 301, 302 and 303 go on with a GET; at most net::kMaximumRedirects in a
  // row, never from https to http, and never to another origin (scheme, host and
  // port): the form holds the password, and the answer's token is only the
  // server's to give. False when the reply is not a redirect or names no place
  // to go.
  bool followRedirect() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return false;
    const QUrl location = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (location.isEmpty()) return false;  // no Location: the status is the answer
    const QUrl from = reply_->url();
    const QUrl target = from.resolved(location);
    if (!target.isValid() || (target.scheme() != "http" && target.scheme() != "https")) {
      refuse(QNetworkReply::ProtocolUnknownError, target.host());
    } else if (from.scheme() == "https" && target.scheme() == "http") {
      refuse(QNetworkReply::InsecureRedirectError, target.host());
    } else if (!sameOrigin(from, target)) {
      refuseForeign(target);
    } else if (redirects_ == net::kMaximumRedirects) {
      refuse(QNetworkReply::TooManyRedirectsError, target.host());
    } else {
      ++redirects_;
      answer_.clear();  // the redirect's own page
      posting_ = posting_ && (status == 307 || status == 308);
      reply_->disconnect(this);
      reply_->deleteLater();
      send(target, posting_);
    }
    return true;
  }

  void refuse(QNetworkReply::NetworkError error, const QString& host) {
    LoginExchange result;
    result.kind = net::failureKind(error);
    result.description = net::describeError(error, host);
    result.technical = QStringLiteral("HTTP %1, redirect not followed")
                           .arg(reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    done.complete(std::move(result));
  }

  static bool sameOrigin(const QUrl& a, const QUrl& b) {
    const auto port = [](const QUrl& url) { return url.port(url.scheme() == "https" ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
  }

  void refuseForeign(const QUrl& target) {
    LoginExchange result;
    result.kind = QStringLiteral("ForeignRedirect");
    result.foreignRedirect = true;
    const QString where = target.port() < 0 ? target.host() : target.host() + u':' + QString::number(target.port());
    result.description = QStringLiteral("服务器把登录转到了另一个地址（%1），密码未发送").arg(where);
    result.technical = QStringLiteral("HTTP %1 to another origin, not followed")
                           .arg(reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    done.complete(std::move(result));
  }

  void take() {
    if (tooLarge_) return;
    answer_ += reply_->readAll();
    if (answer_.size() > kMaxLoginAnswerBytes) {
      tooLarge_ = true;
      reply_->abort();
      return;
    }
    watchdog_->chunkTaken();
  }

  void finish() {
    watchdog_->stop();
    if (!watchdog_->timedOut() && !tooLarge_ && reply_->error() == QNetworkReply::NoError && followRedirect()) return;
    LoginExchange result;
    if (watchdog_->timedOut() || reply_->error() == QNetworkReply::TimeoutError) {
      result.outcome = LoginExchange::Outcome::TimedOut;
      result.kind = QStringLiteral("TimeoutError");
      result.description = watchdog_->timedOut() ? watchdog_->description() : net::describeFailure(reply_);
      result.technical = watchdog_->timedOut() ? watchdog_->description() : net::technicalFailure(reply_);
    } else if (tooLarge_) {
      result.kind = QStringLiteral("AnswerTooLarge");
      result.description = QStringLiteral("服务器的应答过大（超过 %1 字节）").arg(kMaxLoginAnswerBytes);
      result.technical = result.description;
    } else if (net::succeeded(reply_)) {
      take();
      result.outcome = LoginExchange::Outcome::Answered;
      result.body = QString::fromUtf8(answer_);
    } else {
      result.kind = net::failureKind(reply_);
      result.description = reply_->error() == QNetworkReply::SslHandshakeFailedError
                               ? net::describeCertificate(certificateProblem_, reply_->url().host())
                               : net::describeFailure(reply_);
      result.technical = net::technicalFailure(reply_);
      result.proxyAuthentication = reply_->error() == QNetworkReply::ProxyAuthenticationRequiredError;
    }
    done.complete(std::move(result));
  }

  QByteArray body_;
  LoginTimeouts timeouts_;
  QNetworkAccessManager manager_;
  bool proxyLoginGiven_ = false;
  QPointer<QNetworkReply> reply_;
  int redirects_ = 0;
  bool posting_ = true;
  HttpWatchdog* watchdog_ = nullptr;
  QByteArray answer_;
  bool tooLarge_ = false;
  tk::CertificateProblem certificateProblem_ = tk::CertificateProblem::Untrusted;
};

}  // namespace

QCoro::Task<LoginExchange> postLoginForm(QString loginUrl, QByteArray body, LoginTimeouts timeouts,
                                         std::function<void()> sent) {
  Post post(loginUrl, body, timeouts, sent);
  co_return co_await post.done.future();
}

}  // namespace mivra
