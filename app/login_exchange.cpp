/*
 * Sends the login form as an HTTP POST and turns the way it ends into a LoginExchange: an answer,
 * a timeout or an error. Body pieces gather in take() while a watchdog limits the waits; finish()
 * sorts out the ending and completes the future the coroutine awaits.
 */
#include "app/login_exchange.h"

#include "app/http_watchdog.h"
#include "toolkit/completer.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace mivra {

namespace {

constexpr int kMaximumRedirects = 5;

class Post : public QObject {
 public:
  Post(const QString& loginUrl, const QByteArray& body, const LoginTimeouts& timeouts) {
    QNetworkRequest request{QUrl(loginUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaximumRedirects);
    // HTTP/1.1: its "request sent" moment is what starts the wait for the headers.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    reply_ = manager_.post(request, body);
    // With a bounded buffer Qt stops reading from the network until take() drains it, so a huge
    // answer cannot pile up ahead of the size check.
    reply_->setReadBufferSize(64 * 1024);
    // The headers count as the answer's first piece: a server that sends them and
    // then nothing must not keep the sign-in busy for good.
    watchdog_ = new HttpWatchdog(
        reply_, {timeouts.connect, timeouts.headers, timeouts.betweenChunks, timeouts.betweenChunks}, this);
    connect(reply_, &QNetworkReply::readyRead, this, &Post::take);
    connect(reply_, &QNetworkReply::finished, this, &Post::finish);
  }

  ~Post() override {
    if (reply_ && !reply_->isFinished()) {
      // Disconnected first, because abort() emits finished at once and would call finish() on an
      // object already being destroyed.
      reply_->disconnect(this);
      reply_->abort();
    }
  }

  tk::Completer<LoginExchange> done;

 private:
  void take() {
    if (tooLarge_) return;
    answer_ += reply_->readAll();
    if (answer_.size() > kMaxLoginAnswerBytes) {
      // Set before abort(), whose finished signal runs finish() straight away; the flag tells it
      // why the request ended.
      tooLarge_ = true;
      reply_->abort();
      return;
    }
    watchdog_->chunkTaken();
  }

  void finish() {
    watchdog_->stop();
    LoginExchange result;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply_->error();
    // The causes known here are tested before the error code, since an aborted reply carries an
    // error of its own that would hide them.
    if (watchdog_->timedOut() || error == QNetworkReply::TimeoutError) {
      result.outcome = LoginExchange::Outcome::TimedOut;
      result.kind = QStringLiteral("TimeoutError");
      result.description = watchdog_->timedOut() ? watchdog_->description() : reply_->errorString();
    } else if (tooLarge_) {
      result.kind = QStringLiteral("AnswerTooLarge");
      result.description = QStringLiteral("服务器的应答过大（超过 %1 字节）").arg(kMaxLoginAnswerBytes);
    } else if (error == QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() <= 299) {
      take();
      result.outcome = LoginExchange::Outcome::Answered;
      result.body = QString::fromUtf8(answer_);
    } else {
      result.kind = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
      // A 404 reads "HTTP 404 Not Found", or just "HTTP 404" without a reason phrase. Redirect
      // failures may carry a status too, but there Qt's own text tells more.
      const bool httpStatus = status.isValid() && (status.toInt() < 200 || status.toInt() > 299) &&
                              error != QNetworkReply::TooManyRedirectsError &&
                              error != QNetworkReply::InsecureRedirectError;
      if (httpStatus) {
        const QString reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        result.description = QStringLiteral("HTTP %1 %2").arg(status.toInt()).arg(reason).trimmed();
      } else {
        result.description = reply_->errorString();
      }
    }
    done.complete(std::move(result));
  }

  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> reply_;
  HttpWatchdog* watchdog_ = nullptr;
  QByteArray answer_;
  bool tooLarge_ = false;
};

}  // namespace

// Taken by value: the coroutine frame then owns the arguments for as long as it is suspended.
QCoro::Task<LoginExchange> postLoginForm(QString loginUrl, QByteArray body, LoginTimeouts timeouts) {
  Post post(loginUrl, body, timeouts);
  co_return co_await post.done.future();
}

}  // namespace mivra
