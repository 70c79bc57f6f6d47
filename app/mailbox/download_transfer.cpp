#include "app/mailbox/download_transfer.h"

#include "app/mailbox/download_file.h"

#include "app/net/http_policy.h"
#include "app/net/http_watchdog.h"
#include "toolkit/completer.h"
#include "toolkit/web_view.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mivra {

namespace {

// How much of the body the client reads ahead of the writes, at most.
constexpr qint64 kReadAhead = 2 * 1024 * 1024;
// One chunk: read, then written. Small enough to stay in the processor's cache
// between the two copies, which the write to the page cache depends on.
constexpr qint64 kChunk = 64 * 1024;
// How much of a web page that came instead of the file is read to tell a
// sign-in page.
constexpr qint64 kPageSniff = 64 * 1024;

// The network thread hands the body over in pieces of up to a few MiB, each
// freed by the transfer's thread. With glibc's adaptive limits the freed
// memory goes back to the system and is faulted in again for the next pieces:
// 7,000 to 32,000 page faults and 0.8 to 2.2 s of processor time for a GiB,
// against 3,600 and 0.85 s when pieces up to 8 MiB come from the heap and up
// to 64 MiB of free heap is kept. Set once, for the whole process, with the
// first transfer.
void keepTransferMemory() {
#if defined(__GLIBC__)
  static const bool set = [] {
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    return true;
  }();
  (void)set;
#endif
}

bool isWebPageType(const QString& type) {
  const QString bare = type.section(u';', 0, 0).trimmed().toLower();
  return bare == u"text/html" || bare == u"application/xhtml+xml";
}

// A cookie jar filled with the given cookies, which it hands only to the
// addresses they apply to.
class SessionCookies final : public QNetworkCookieJar {
 public:
  SessionCookies(const QList<QNetworkCookie>& cookies, QObject* parent) : QNetworkCookieJar(parent) {
    setAllCookies(cookies);
  }
};

// One transfer, on its own thread: the HTTP exchange, its watchdog and the file.
// Everything here runs on that thread; `onDone` is called there, once.
class TransferWorker : public QObject {
 public:
  TransferWorker(QString url, QString savePath, DownloadTimeouts timeouts, TransferProgress onProgress,
                 TransferExpectation expectation, std::function<void(TransferOutcome)> onDone)
      : url_(std::move(url)),
        savePath_(std::move(savePath)),
        timeouts_(timeouts),
        onProgress_(std::move(onProgress)),
        expectation_(std::move(expectation)),
        onDone_(std::move(onDone)) {}

  ~TransferWorker() override { cancel(); }

  void start() {
    manager_ = new QNetworkAccessManager(this);
    if (!expectation_.cookies.isEmpty()) manager_->setCookieJar(new SessionCookies(expectation_.cookies, manager_));
    QNetworkRequest request = net::request(QUrl::fromEncoded(url_.toUtf8(), QUrl::TolerantMode));
    // Attachments may be large and compress well; the body goes to disk, not memory.
    request.setDecompressedSafetyCheckThreshold(-1);
    reply_ = manager_->get(request);
    reply_->setReadBufferSize(kReadAhead);
    // No limit of our own on connecting, nor from the headers to the first chunk.
    watchdog_ = new HttpWatchdog(reply_, {std::nullopt, timeouts_.headers, std::nullopt, timeouts_.betweenChunks}, this);
    connect(reply_, &QNetworkReply::redirected, this, [this] {
      redirected_ = true;
      lengthAtRedirect_ = reply_->rawHeader("Content-Length");
    });
    connect(reply_, &QNetworkReply::readyRead, this, &TransferWorker::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &TransferWorker::onFinished);
    buffer_.resize(kChunk);
  }

  // The application is quitting: the temporary file goes, nothing is reported.
  void cancel() {
    if (!finished_) finish({TransferOutcome::Failure::Cancelled, {}, {}});
  }

 private:
  // The status is known: decide whether a body is wanted and open the file.
  bool beginBody() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect that is not followed (one too many) ends with the client's own error.
    if (status >= 300 && status <= 399 && !reply_->isFinished()) return false;
    if (status < 200 || status > 299) {
      failHttp();
      return false;
    }
    if (isWebPageInstead()) {
      sniffing_ = true;  // read a little of it, write nothing
      return false;
    }
    total_ = expectedTotal();
    file_ = std::make_unique<SaveTarget>(savePath_);
    if (std::optional<TransferOutcome> failed = file_->open()) {
      file_.reset();
      finish(std::move(*failed));
      return false;
    }
    return true;
  }

  // A web page where the page offered a file: text/html without an
  // attachment disposition, where the engine was given another type or a
  // redirect that the engine did not see led here.
  bool isWebPageInstead() const {
    if (!isWebPageType(reply_->header(QNetworkRequest::ContentTypeHeader).toString())) return false;
    if (reply_->rawHeader("Content-Disposition").trimmed().toLower().startsWith("attachment")) return false;
    return !isWebPageType(expectation_.mimeType) || redirected_;
  }

  // Reads up to kPageSniff of the page; at the end (or when that is read)
  // fails the run, telling whether the page is a sign-in page.
  void sniff(bool atEnd) {
    page_ += reply_->read(kPageSniff - page_.size());
    reply_->readAll();  // the rest is not wanted
    if (!atEnd && page_.size() < kPageSniff) return;
    static const QRegularExpression password(QStringLiteral(R"(<input[^>]*type\s*=\s*["']?password)"),
                                             QRegularExpression::CaseInsensitiveOption);
    TransferOutcome outcome{TransferOutcome::Failure::NotAFile, QString::fromUtf8(kNotAFileMessage),
                            QStringLiteral("网页而不是文件: %1").arg(
                                reply_->header(QNetworkRequest::ContentTypeHeader).toString())};
    outcome.signInPage = password.match(QString::fromUtf8(page_)).hasMatch();
    finish(std::move(outcome));
  }

  void failHttp() { fail(TransferOutcome::Failure::Http, net::describeFailure(reply_), net::technicalFailure(reply_)); }

  // The body's length as the final response declares it; -1 when it declares
  // none or the body is compressed (the client hands it over decoded). Qt 6.4
  // keeps a redirect response's headers that the final response does not
  // send again: a length that still reads as it did at the last redirect may
  // be the redirect's own, and counts as none. A chunked body has no length
  // whatever a Content-Length says (HTTP/1.1): that also covers the redirect's
  // length when Qt reports the redirect before its headers.
  qint64 expectedTotal() const {
    const QByteArray encoding = reply_->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") return -1;
    if (reply_->rawHeader("Transfer-Encoding").toLower().contains("chunked")) return -1;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) return -1;
    if (redirected_ && reply_->rawHeader("Content-Length") == lengthAtRedirect_) return -1;
    return length.toLongLong();
  }

  void onReadyRead() {
    if (finished_) return;
    if (sniffing_) return sniff(false);
    if (!file_ && !beginBody()) {
      if (sniffing_) sniff(false);
      return;
    }
    if (copyAvailable()) watchdog_->chunkTaken();
  }

  // Writes what has arrived, one chunk at a time; false after a failed write.
  bool copyAvailable() {
    for (;;) {
      const qint64 read = reply_->read(buffer_.data(), buffer_.size());
      if (read <= 0) return true;
      if (std::optional<TransferOutcome> failed = file_->write(buffer_.constData(), read)) {
        finish(std::move(*failed));
        return false;
      }
      received_ += read;
      if (onProgress_) onProgress_(received_, total_);
    }
  }

  void onFinished() {
    watchdog_->stop();
    if (finished_) return;
    if (watchdog_->timedOut()) {
      return fail(TransferOutcome::Failure::Http, watchdog_->description(), watchdog_->description());
    }
    if (reply_->error() != QNetworkReply::NoError) return failHttp();
    if (sniffing_) return sniff(true);
    if (!file_ && !beginBody()) {
      if (sniffing_) sniff(true);
      return;
    }
    if (!copyAvailable()) return;
    // Qt can end a reply without an error when the server closes the
    // connection before the declared length has arrived: a body cut short is
    // a failure, not a smaller file.
    if (total_ >= 0 && received_ != total_) {
      const QString words =
          QStringLiteral("服务器发送的数据不完整（收到 %1 字节，应为 %2 字节）").arg(received_).arg(total_);
      return fail(TransferOutcome::Failure::Http, words, words);
    }
    // The whole body has arrived: it takes the chosen path's place in one step.
    if (std::optional<TransferOutcome> failed = file_->commit()) return finish(std::move(*failed));
    file_.reset();
    finish({});
  }

  void fail(TransferOutcome::Failure failure, const QString& description, const QString& technical) {
    finish({failure, description, technical});
  }

  void finish(TransferOutcome outcome) {
    finished_ = true;
    if (watchdog_) watchdog_->stop();
    if (reply_ && !reply_->isFinished()) {
      reply_->disconnect(this);
      reply_->abort();
    }
    // A file written aside and not committed is discarded: the chosen path is untouched.
    file_.reset();
    if (onDone_) std::exchange(onDone_, nullptr)(std::move(outcome));
  }

  QString url_;
  QString savePath_;
  DownloadTimeouts timeouts_;
  TransferProgress onProgress_;
  TransferExpectation expectation_;
  std::function<void(TransferOutcome)> onDone_;
  QNetworkAccessManager* manager_ = nullptr;
  QPointer<QNetworkReply> reply_;
  HttpWatchdog* watchdog_ = nullptr;
  std::unique_ptr<SaveTarget> file_;
  QByteArray buffer_;
  bool finished_ = false;
  bool sniffing_ = false;  // a web page came instead of the file
  QByteArray page_;
  bool redirected_ = false;
  QByteArray lengthAtRedirect_;
  qint64 received_ = 0;
  qint64 total_ = -1;
};

// A transfer as the UI thread sees it: the thread it runs on and its outcome.
class Run : public QObject {
 public:
  Run(QString url, QString savePath, DownloadTimeouts timeouts, TransferProgress onProgress,
      TransferExpectation expectation) {
    keepTransferMemory();
    const QPointer<Run> self(this);
    worker_ = new TransferWorker(std::move(url), std::move(savePath), timeouts, std::move(onProgress),
                                 std::move(expectation), [self](TransferOutcome outcome) {
                                   if (!self) return;
                                   QMetaObject::invokeMethod(
                                       self, [self, outcome] { self->done.complete(outcome); }, Qt::QueuedConnection);
                                 });
    worker_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("download"));
    thread_.start();
    TransferWorker* worker = worker_;
    QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::QueuedConnection);
    running().insert(this);
    static const bool cancelsOnQuit = [] {
      if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &cancelAllDownloads);
      }
      return true;
    }();
    Q_UNUSED(cancelsOnQuit);
  }

  ~Run() override { stop(); }

  // Cancels the transfer if it still runs, and ends its thread.
  void stop() {
    running().remove(this);
    if (!worker_) return;
    TransferWorker* worker = std::exchange(worker_, nullptr);
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  static QSet<Run*>& running() {
    static QSet<Run*> runs;
    return runs;
  }

  tk::Completer<TransferOutcome> done;

 private:
  QThread thread_;
  TransferWorker* worker_ = nullptr;
};

}  // namespace

QCoro::Task<TransferOutcome> downloadToFile(QString url, QString savePath, DownloadTimeouts timeouts,
                                            TransferProgress onProgress, TransferExpectation expectation) {
  Run run(std::move(url), std::move(savePath), timeouts, std::move(onProgress), std::move(expectation));
  co_return co_await run.done.future();
}

namespace {

// An engine download being taken where the user chose.
struct EngineRun {
  QPointer<tk::EngineDownload> download;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  tk::Completer<TransferOutcome> done;
};

QSet<EngineRun*>& engineRuns() {
  static QSet<EngineRun*> runs;
  return runs;
}

}  // namespace

QCoro::Task<TransferOutcome> saveEngineDownload(tk::EngineDownload* download, QString savePath,
                                                TransferProgress onProgress) {
  EngineRun run;
  run.download = download;
  engineRuns().insert(&run);
  const auto forget = qScopeGuard([&run] { engineRuns().remove(&run); });
  static const bool cancelsOnQuit = [] {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, &cancelAllDownloads);
    }
    return true;
  }();
  Q_UNUSED(cancelsOnQuit);

  if (!download) co_return TransferOutcome{TransferOutcome::Failure::Cancelled, {}, {}};
  QObject context;
  QObject::connect(download, &tk::EngineDownload::progressed, &context,
                   [onProgress](qint64 received, qint64 total) {
                     if (onProgress) onProgress(received, total);
                   });
  QObject::connect(download, &tk::EngineDownload::finished, &context, [&run] { run.done.complete({}); });
  QObject::connect(download, &QObject::destroyed, &context,
                   [&run] { run.done.complete({TransferOutcome::Failure::Cancelled, {}, {}}); });
  if (download->isFinished()) run.done.complete({});
  const TransferOutcome waited = co_await run.done.future();
  if (waited.failure == TransferOutcome::Failure::Cancelled || !run.download) {
    co_return TransferOutcome{TransferOutcome::Failure::Cancelled, {}, {}};
  }
  if (!download->succeeded()) {
    co_return TransferOutcome{TransferOutcome::Failure::Http, download->failure(), download->technicalFailure()};
  }
  if (onProgress) onProgress(download->received(), download->total());
  const QString from = download->path();
  co_return co_await QtConcurrent::run(moveIntoPlace, from, savePath, run.cancelled);
}

void cancelAllDownloads() {
  const QSet<Run*> runs = Run::running();
  for (Run* run : runs) {
    run->stop();
    run->done.complete({TransferOutcome::Failure::Cancelled, {}, {}});
  }
  const QSet<EngineRun*> engines = engineRuns();
  for (EngineRun* run : engines) {
    *run->cancelled = true;
    if (run->download) run->download->cancel();
    run->done.complete({TransferOutcome::Failure::Cancelled, {}, {}});
  }
}

}  // namespace mivra
