#include "app/mailbox/download_transfer.h"

#include "app/net/http_policy.h"
#include "app/net/http_watchdog.h"
#include "toolkit/completer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace mivra {

namespace {

constexpr qint64 kChunkSize = 64 * 1024;

// One transfer: the HTTP exchange, its watchdog and the file.
class Transfer : public QObject {
 public:
  Transfer(const QString& url, const QString& savePath, DownloadTimeouts timeouts,
           std::function<void(qint64, qint64)> onProgress)
      : savePath_(savePath), onProgress_(std::move(onProgress)), file_(savePath) {
    QNetworkRequest request = net::request(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
    // Attachments may be large and compress well; the body goes to disk, not memory.
    request.setDecompressedSafetyCheckThreshold(-1);
    reply_ = manager_.get(request);
    reply_->setReadBufferSize(kChunkSize);
    // No limit of our own on connecting, nor from the headers to the first chunk.
    watchdog_ = new HttpWatchdog(reply_, {std::nullopt, timeouts.headers, std::nullopt, timeouts.betweenChunks}, this);
    connect(reply_, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &Transfer::onFinished);
  }

  ~Transfer() override {
    if (reply_) {
      reply_->disconnect(this);
      reply_->abort();
    }
  }

  tk::Completer<TransferOutcome> done;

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
    const QByteArray encoding = reply_->rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (encoding == "gzip" || encoding == "deflate" || encoding == "compress" || !length.isValid()) {
      total_ = -1;
    } else {
      total_ = length.toLongLong();
    }
    const QString directory = QFileInfo(savePath_).absolutePath();
    if (!QDir().mkpath(directory)) {
      fail(TransferOutcome::Failure::File, QStringLiteral("无法创建目录 %1").arg(directory));
      return false;
    }
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      fail(TransferOutcome::Failure::File, QStringLiteral("无法创建文件 %1: %2").arg(savePath_, file_.errorString()));
      return false;
    }
    return true;
  }

  void onReadyRead() {
    if (finished_) return;
    if (!file_.isOpen() && !beginBody()) return;
    if (copyAvailable()) watchdog_->chunkTaken();
  }

  // Writes what has arrived, chunk by chunk; false after a failed write.
  bool copyAvailable() {
    while (reply_->bytesAvailable() > 0) {
      const QByteArray chunk = reply_->read(kChunkSize);
      if (chunk.isEmpty()) break;
      if (file_.write(chunk) != chunk.size() || !file_.flush()) {
        fail(TransferOutcome::Failure::Http, QStringLiteral("写入文件失败: %1").arg(file_.errorString()));
        return false;
      }
      received_ += chunk.size();
      if (onProgress_) onProgress_(received_, total_);
    }
    return true;
  }

  void onFinished() {
    watchdog_->stop();
    if (finished_) return;
    if (watchdog_->timedOut()) return fail(TransferOutcome::Failure::Http, watchdog_->description());
    if (reply_->error() != QNetworkReply::NoError) {
      return fail(TransferOutcome::Failure::Http, net::describeFailure(reply_));
    }
    if (!file_.isOpen() && !beginBody()) return;
    if (!copyAvailable()) return;
    file_.close();
    if (file_.error() != QFileDevice::NoError) {
      return fail(TransferOutcome::Failure::Http, QStringLiteral("写入文件失败: %1").arg(file_.errorString()));
    }
    finish({});
  }

  void fail(TransferOutcome::Failure failure, const QString& description) {
    if (file_.isOpen()) {
      file_.close();
      // No partial file stays behind; a device or pipe the user chose is not ours to delete.
      if (QFileInfo(savePath_).isFile()) file_.remove();
    }
    finish({failure, description});
  }

  void finish(TransferOutcome outcome) {
    finished_ = true;
    watchdog_->stop();
    if (!reply_->isFinished()) {
      reply_->disconnect(this);
      reply_->abort();
    }
    done.complete(std::move(outcome));
  }

  QString savePath_;
  std::function<void(qint64, qint64)> onProgress_;
  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> reply_;
  HttpWatchdog* watchdog_ = nullptr;
  QFile file_;
  bool finished_ = false;
  qint64 received_ = 0;
  qint64 total_ = -1;
};

}  // namespace

QCoro::Task<TransferOutcome> downloadToFile(QString url, QString savePath, DownloadTimeouts timeouts,
                                            std::function<void(qint64, qint64)> onProgress) {
  Transfer transfer(url, savePath, timeouts, std::move(onProgress));
  co_return co_await transfer.done.future();
}

}  // namespace mivra

