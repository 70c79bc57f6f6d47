/*
 * Posts the login form and turns whichever way the request ends into one LoginExchange.
 * postLoginForm() waits on the completer of a Post; meanwhile readyRead drives take(), which
 * gathers the answer, and finished drives finish(), which sorts the end into timed out, too large,
 * answered or failed and completes the wait.
 */
#include "app/signin/login_exchange.h"

#include "app/net/http_policy.h"
#include "app/net/http_watchdog.h"
#include "toolkit/completer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace mivra {

namespace {

class Post : public QObject {
 public:
  Post(const QString& loginUrl, const QByteArray& body, const LoginTimeouts& timeouts,
       const std::function<void()>& sent) {
    QNetworkRequest request = net::request(QUrl(loginUrl));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    reply_ = manager_.post(request, body);
    // Qt holds at most 64 KiB unread, so take() has to keep draining the reply for the rest to
    // arrive.
    reply_->setReadBufferSize(64 * 1024);
    // The headers count as the answer's first piece: a server that sends them and
    // then nothing must not keep the sign-in busy for good.
    watchdog_ = new HttpWatchdog(
        reply_, {timeouts.connect, timeouts.headers, timeouts.betweenChunks, timeouts.betweenChunks}, this);
    connect(reply_, &QNetworkReply::readyRead, this, &Post::take);
    connect(reply_, &QNetworkReply::finished, this, &Post::finish);
    // Runs inside the constructor, as soon as the request is handed to Qt; it does not mean that
    // the bytes have left or that the server has them.
    if (sent) sent();
  }

  ~Post() override {
    if (reply_ && !reply_->isFinished()) {
      // abort() emits finished at once; without the disconnect, finish() would run on an object
      // that is being destroyed.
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
      // Set before abort(), whose finished signal runs finish() before the call returns: the flag
      // is what makes that end count as too large and not as a plain network failure.
      tooLarge_ = true;
      reply_->abort();
      return;
    }
    watchdog_->chunkTaken();
  }

  void finish() {
    watchdog_->stop();
    LoginExchange result;
    if (watchdog_->timedOut() || reply_->error() == QNetworkReply::TimeoutError) {
      result.outcome = LoginExchange::Outcome::TimedOut;
      result.kind = QStringLiteral("TimeoutError");
      result.description = watchdog_->timedOut() ? watchdog_->description() : net::describeFailure(reply_);
      result.technical = watchdog_->timedOut() ? watchdog_->description() : net::technicalFailure(reply_);
    } else if (tooLarge_) {
      // Like the failure branch below, this leaves the outcome at its default and tells the cases
      // apart by kind.
      result.kind = QStringLiteral("AnswerTooLarge");
      result.description = QStringLiteral("服务器的应答过大（超过 %1 字节）").arg(kMaxLoginAnswerBytes);
      result.technical = result.description;
    } else if (net::succeeded(reply_)) {
      take();
      result.outcome = LoginExchange::Outcome::Answered;
      result.body = QString::fromUtf8(answer_);
    } else {
      result.kind = net::failureKind(reply_);
      result.description = net::describeFailure(reply_);
      result.technical = net::technicalFailure(reply_);
      result.proxyAuthentication = reply_->error() == QNetworkReply::ProxyAuthenticationRequiredError;
    }
    done.complete(std::move(result));
  }

  // Owns the reply as its child, so the reply is deleted with this member, after the destructor's
  // body has aborted it.
  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> reply_;
  HttpWatchdog* watchdog_ = nullptr;
  QByteArray answer_;
  bool tooLarge_ = false;
};

}  // namespace

QCoro::Task<LoginExchange> postLoginForm(QString loginUrl, QByteArray body, LoginTimeouts timeouts,
                                         std::function<void()> sent) {
  Post post(loginUrl, body, timeouts, sent);
  co_return co_await post.done.future();
}

}  // namespace mivra
