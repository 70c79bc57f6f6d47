#include "app/mailbox/download_transfer.h"

#include "app/net/http_policy.h"
#include "app/net/http_watchdog.h"
#include "toolkit/completer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QThread>

#include <memory>

namespace mivra {

namespace {

// How much of the body the client reads ahead of the writes, at most.
constexpr qint64 kReadAhead = 2 * 1024 * 1024;
// One chunk: read, then written. Small enough to stay in the processor's cache
// between the two copies, which the write to the page cache depends on.
constexpr qint64 kChunk = 64 * 1024;

// One transfer, on its own thread: the HTTP exchange, its watchdog and the file.
// Everything here runs on that thread; `onDone` is called there, once.
class TransferWorker : public QObject {
 public:
  TransferWorker(QString url, QString savePath, DownloadTimeouts timeouts, TransferProgress onProgress,
                 std::function<void(TransferOutcome)> onDone)
      : url_(std::move(url)),
        savePath_(std::move(savePath)),
        timeouts_(timeouts),
        onProgress_(std::move(onProgress)),
        onDone_(std::move(onDone)) {}

  ~TransferWorker() override { cancel(); }

  void start() {
    manager_ = new QNetworkAccessManager(this);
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
    if (!finished_) finish({TransferOutcome::Failure::Cancelled, {}});
  }

 private:
  // The status is known: decide whether a body is wanted and open the file.
  bool beginBody() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect that is not followed (one too many) ends with the client's own error.
    if (status >= 300 && status <= 399 && !reply_->isFinished()) return false;
    if (status < 200 || status > 299) {
      fail(TransferOutcome::Failure::Http, net::describeFailure(reply_));
      return false;
    }
    total_ = expectedTotal();
    const QFileInfo target(savePath_);
    const QString directory = target.absolutePath();
    if (!QDir().mkpath(directory)) {
      fail(TransferOutcome::Failure::File, QStringLiteral("无法创建目录 %1").arg(directory));
      return false;
    }
    // A regular file (or a new one) is written aside and replaces the chosen
    // path at the end; a device or a pipe that the user chose is written as it is.
    if (target.exists() && !target.isFile()) {
      file_ = std::make_unique<QFile>(savePath_);
    } else {
      file_ = std::make_unique<QSaveFile>(savePath_);
    }
    // Unbuffered: each chunk goes to the system as it is written, and a short
    // write shows at once (a buffered QSaveFile can let one pass at commit).
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
      const QString reason = file_->errorString();
      file_.reset();
      fail(TransferOutcome::Failure::File, QStringLiteral("无法创建文件 %1: %2").arg(savePath_, reason));
      return false;
    }
    return true;
  }

  // The body's length as the final response declares it; -1 when it declares
  // none or the body is compressed (the client hands it over decoded). Qt 6.4
  // keeps a redirect response's headers that the final response does not
  // send again: a length that still reads as it did at the last redirect may
  // be the redirect's own, and counts as none.
  qint64 expectedTotal() const {
    const QByteArray encoding = reply_->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") return -1;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) return -1;
    if (redirected_ && reply_->rawHeader("Content-Length") == lengthAtRedirect_) return -1;
    return length.toLongLong();
  }

  void onReadyRead() {
    if (finished_) return;
    if (!file_ && !beginBody()) return;
    if (copyAvailable()) watchdog_->chunkTaken();
  }

  // Writes what has arrived, one chunk at a time; false after a failed write.
  bool copyAvailable() {
    for (;;) {
      const qint64 read = reply_->read(buffer_.data(), buffer_.size());
      if (read <= 0) return true;
      // A short write (a full disk, a size limit) is followed by one that says why.
      for (qint64 written = 0; written < read;) {
        const qint64 step = file_->write(buffer_.constData() + written, read - written);
        if (step <= 0) {
          fail(TransferOutcome::Failure::Http, QStringLiteral("写入文件失败: %1").arg(file_->errorString()));
          return false;
        }
        written += step;
      }
      received_ += read;
      if (onProgress_) onProgress_(received_, total_);
    }
  }

  void onFinished() {
    watchdog_->stop();
    if (finished_) return;
    if (watchdog_->timedOut()) return fail(TransferOutcome::Failure::Http, watchdog_->description());
    if (reply_->error() != QNetworkReply::NoError) {
      return fail(TransferOutcome::Failure::Http, net::describeFailure(reply_));
    }
    if (!file_ && !beginBody()) return;
    if (!copyAvailable()) return;
    // Qt can end a reply without an error when the server closes the
    // connection before the declared length has arrived: a body cut short is
    // a failure, not a smaller file.
    if (total_ >= 0 && received_ != total_) {
      return fail(TransferOutcome::Failure::Http,
                  QStringLiteral("服务器发送的数据不完整（收到 %1 字节，应为 %2 字节）").arg(received_).arg(total_));
    }
    // The whole body has arrived: it takes the chosen path's place in one step.
    auto* aside = dynamic_cast<QSaveFile*>(file_.get());
    const bool written = aside ? aside->commit() : (file_->close(), file_->error() == QFileDevice::NoError);
    if (!written) {
      return fail(TransferOutcome::Failure::Http, QStringLiteral("写入文件失败: %1").arg(file_->errorString()));
    }
    file_.reset();
    finish({});
  }

  void fail(TransferOutcome::Failure failure, const QString& description) { finish({failure, description}); }

  void finish(TransferOutcome outcome) {
    finished_ = true;
    if (watchdog_) watchdog_->stop();
    if (reply_ && !reply_->isFinished()) {
      reply_->disconnect(this);
      reply_->abort();
    }
    // A file written aside and not committed is discarded: the chosen path is untouched.
    if (auto* aside = dynamic_cast<QSaveFile*>(file_.get())) aside->cancelWriting();
    file_.reset();
    if (onDone_) std::exchange(onDone_, nullptr)(std::move(outcome));
  }

  QString url_;
  QString savePath_;
  DownloadTimeouts timeouts_;
  TransferProgress onProgress_;
  std::function<void(TransferOutcome)> onDone_;
  QNetworkAccessManager* manager_ = nullptr;
  QPointer<QNetworkReply> reply_;
  HttpWatchdog* watchdog_ = nullptr;
  std::unique_ptr<QFileDevice> file_;
  QByteArray buffer_;
  bool finished_ = false;
  bool redirected_ = false;
  QByteArray lengthAtRedirect_;
  qint64 received_ = 0;
  qint64 total_ = -1;
};

// A transfer as the UI thread sees it: the thread it runs on and its outcome.
class Run : public QObject {
 public:
  Run(QString url, QString savePath, DownloadTimeouts timeouts, TransferProgress onProgress) {
    const QPointer<Run> self(this);
    worker_ = new TransferWorker(std::move(url), std::move(savePath), timeouts, std::move(onProgress),
                                 [self](TransferOutcome outcome) {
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
                                            TransferProgress onProgress) {
  Run run(std::move(url), std::move(savePath), timeouts, std::move(onProgress));
  co_return co_await run.done.future();
}

void cancelAllDownloads() {
  const QSet<Run*> runs = Run::running();
  for (Run* run : runs) {
    run->stop();
    run->done.complete({TransferOutcome::Failure::Cancelled, {}});
  }
}

}  // namespace mivra
