/*
 * Follows one engine download through however many requests the engine makes for it. A table by
 * request id lets takeOver find the running download and swap the new request in through take,
 * which sets the path, connects the signals and accepts. The request is held weakly, so the
 * queries have an answer for one that is gone. Destruction leaves the table first, then cancels,
 * then removes the files.
 */
#include "host/webengine/engine_download.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QWebEngineDownloadRequest>

namespace mivra::host {

namespace {

// The downloads under way, by the engine's id for them.
QHash<quint32, EngineDownloadFile*>& following() {
  // The table owns nothing; an entry must go before its download does, which the destructor sees
  // to.
  static QHash<quint32, EngineDownloadFile*> downloads;
  return downloads;
}

}  // namespace

EngineDownloadFile::EngineDownloadFile(QWebEngineDownloadRequest* request, const QString& path) : path_(path) {
  following().insert(request->id(), this);
  take(request);
}

bool EngineDownloadFile::takeOver(QWebEngineDownloadRequest* request) {
  // An unknown id gives null, and the false tells the caller that this request is not a
  // continuation.
  EngineDownloadFile* download = following().value(request->id());
  if (!download) return false;
  download->take(request);
  return true;
}

void EngineDownloadFile::take(QWebEngineDownloadRequest* request) {
  // A late signal of the replaced request must not be reported as the new one's.
  if (request_) request_->disconnect(this);
  request_ = request;
  const QFileInfo file(path_);
  // Both must be set before accept, after which the engine no longer takes them. "/tmp/a/b.pdf" is
  // split into "/tmp/a" and "b.pdf".
  request->setDownloadDirectory(file.absolutePath());
  request->setDownloadFileName(file.fileName());
  connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this,
          [this] { emit progressed(received(), total()); });
  // An interrupted download that the engine could resume (once its own
  // attempts are spent) is not finished for it; here it has ended.
  connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this] {
    if (isFinished()) emit finished();
  });
  connect(request, &QWebEngineDownloadRequest::stateChanged, this,
          [this](QWebEngineDownloadRequest::DownloadState state) {
            // This end may be provisional: after a takeOver, isFinished reads the new request and
            // can be false again.
            if (state == QWebEngineDownloadRequest::DownloadInterrupted) emit finished();
          });
  request->accept();
}

EngineDownloadFile::~EngineDownloadFile() {
  // Searched by value, not by id: the request that knows the id may already be gone, and an entry
  // that now points to another download must stay.
  following().removeIf([this](auto entry) { return entry.value() == this; });
  // Cancelled before the files are removed, so that the engine does not go on writing them.
  cancel();
  // What the engine wrote: the body so far, or the whole of it.
  QFile::remove(path_ + QStringLiteral(".download"));
  QFile::remove(path_);
}

qint64 EngineDownloadFile::received() const { return request_ ? request_->receivedBytes() : 0; }
// -1 is also the engine's own value for a size it does not know.
qint64 EngineDownloadFile::total() const { return request_ ? request_->totalBytes() : -1; }
bool EngineDownloadFile::isFinished() const {
  // A request that is gone counts as finished, so nobody waits for it without end; succeeded is
  // false for it, as for an interrupted one.
  return !request_ || request_->isFinished() || request_->state() == QWebEngineDownloadRequest::DownloadInterrupted;
}
bool EngineDownloadFile::succeeded() const {
  return request_ && request_->state() == QWebEngineDownloadRequest::DownloadCompleted;
}

QString EngineDownloadFile::failure() const {
  if (!request_) return QStringLiteral("下载已取消");
  using Reason = QWebEngineDownloadRequest::DownloadInterruptReason;
  // Reasons that mean the same to the user share a text; those not listed, and no reason at all,
  // fall to the default, so the text is never empty.
  switch (request_->interruptReason()) {
    case Reason::FileNoSpace:
      return QStringLiteral("磁盘空间不足");
    case Reason::FileAccessDenied:
      return QStringLiteral("没有写入文件的权限");
    case Reason::FileNameTooLong:
      return QStringLiteral("文件名过长");
    case Reason::FileTooLarge:
      return QStringLiteral("文件过大");
    case Reason::FileFailed:
    case Reason::FileTransientError:
    case Reason::FileTooShort:
    case Reason::FileHashMismatch:
      return QStringLiteral("写入文件失败");
    case Reason::NetworkTimeout:
      return QStringLiteral("连接服务器超时");
    case Reason::NetworkDisconnected:
      return QStringLiteral("网络连接中断");
    case Reason::NetworkServerDown:
    case Reason::ServerUnreachable:
      return QStringLiteral("无法连接服务器");
    case Reason::NetworkFailed:
    case Reason::NetworkInvalidRequest:
      return QStringLiteral("网络错误");
    case Reason::ServerUnauthorized:
    case Reason::ServerForbidden:
      return QStringLiteral("没有权限");
    case Reason::ServerCertProblem:
      return QStringLiteral("服务器证书不受信任");
    case Reason::ServerBadContent:
      return QStringLiteral("文件不存在");
    case Reason::ServerFailed:
      return QStringLiteral("服务器出错");
    case Reason::UserCanceled:
      return QStringLiteral("下载已取消");
    default:
      return QStringLiteral("下载中断");
  }
}

QString EngineDownloadFile::technicalFailure() const {
  return request_ ? request_->interruptReasonString() : QStringLiteral("download gone");
}

void EngineDownloadFile::cancel() {
  // An interrupted request is cancelled too, as the engine might still resume it; a completed one
  // is left alone.
  if (request_ && (!request_->isFinished() || request_->state() == QWebEngineDownloadRequest::DownloadInterrupted)) {
    request_->cancel();
  }
}

}  // namespace mivra::host
