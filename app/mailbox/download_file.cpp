#include "app/mailbox/download_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace mivra {

namespace {

// One piece of a copy.
constexpr qint64 kCopyPiece = 64 * 1024;

}  // namespace

QString describeFileError(int error) {
  switch (error) {
    case ENOSPC:
      return QStringLiteral("磁盘空间不足");
    case EDQUOT:
      return QStringLiteral("超出了磁盘配额");
    case EACCES:
    case EPERM:
      return QStringLiteral("没有写入这个位置的权限");
    case EROFS:
      return QStringLiteral("这个位置是只读的");
    case EFBIG:
      return QStringLiteral("文件过大，这个位置存不下");
    case ENAMETOOLONG:
      return QStringLiteral("文件名过长");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("文件夹不存在");
    case EIO:
      return QStringLiteral("磁盘读写出错");
    default:
      return QStringLiteral("写入文件失败");
  }
}

SaveTarget::SaveTarget(QString path) : path_(std::move(path)) {}

SaveTarget::~SaveTarget() {
  if (auto* aside = dynamic_cast<QSaveFile*>(file_.get())) aside->cancelWriting();
}

std::optional<TransferOutcome> SaveTarget::open() {
  const QFileInfo target(path_);
  const QString directory = target.absolutePath();
  if (!QDir().mkpath(directory)) {
    const QString words = QStringLiteral("无法创建文件夹 %1").arg(directory);
    return TransferOutcome{TransferOutcome::Failure::File, words, words};
  }
  if (target.exists() && !target.isFile()) {
    file_ = std::make_unique<QFile>(path_);
  } else {
    file_ = std::make_unique<QSaveFile>(path_);
  }
  errno = 0;
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    const int error = errno;
    const QString reason = file_->errorString();
    file_.reset();
    return TransferOutcome{TransferOutcome::Failure::File,
                           QStringLiteral("无法创建文件 %1（%2）").arg(path_, describeFileError(error)),
                           QStringLiteral("无法创建文件 %1: %2").arg(path_, reason)};
  }
  return std::nullopt;
}

std::optional<TransferOutcome> SaveTarget::writeFailure() const {
  const int error = errno;
  return TransferOutcome{TransferOutcome::Failure::Http,
                         QStringLiteral("写入文件失败（%1）").arg(describeFileError(error)),
                         QStringLiteral("写入文件失败: %1").arg(file_->errorString())};
}

std::optional<TransferOutcome> SaveTarget::write(const char* data, qint64 size) {
  // A short write (a full disk, a size limit) is followed by one that says why.
  for (qint64 written = 0; written < size;) {
    errno = 0;
    const qint64 step = file_->write(data + written, size - written);
    if (step <= 0) return writeFailure();
    written += step;
  }
  return std::nullopt;
}

std::optional<TransferOutcome> SaveTarget::commit() {
  auto* aside = dynamic_cast<QSaveFile*>(file_.get());
  errno = 0;
  const bool written = aside ? aside->commit() : (file_->close(), file_->error() == QFileDevice::NoError);
  if (!written) return writeFailure();
  file_.reset();
  return std::nullopt;
}

TransferOutcome moveIntoPlace(const QString& from, const QString& to, std::shared_ptr<std::atomic<bool>> cancelled) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) {
    return {TransferOutcome::Failure::Http, QStringLiteral("下载的文件不见了"), source.errorString()};
  }
  SaveTarget target(to);
  if (std::optional<TransferOutcome> failed = target.open()) return *failed;
  QByteArray buffer(kCopyPiece, Qt::Uninitialized);
  for (;;) {
    if (*cancelled) return {TransferOutcome::Failure::Cancelled, {}, {}};
    const qint64 read = source.read(buffer.data(), buffer.size());
    if (read == 0) break;
    if (read < 0) return {TransferOutcome::Failure::Http, QStringLiteral("下载的文件读取失败"), source.errorString()};
    if (std::optional<TransferOutcome> failed = target.write(buffer.constData(), read)) return *failed;
  }
  if (std::optional<TransferOutcome> failed = target.commit()) return *failed;
  return {};
}

}  // namespace mivra
