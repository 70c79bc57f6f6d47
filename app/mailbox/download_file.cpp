#include "app/mailbox/download_file.h"

#include "toolkit/file_modes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace mivra {

namespace {

// One piece of a copy into a device or a pipe.
constexpr qint64 kCopyPiece = 64 * 1024;

// A part file's ending, and the one the engine adds while it writes.
constexpr char kPartEnding[] = ".mivra-part";
constexpr char kEngineEnding[] = ".download";
// The longest chosen name (in bytes) that a part file's name keeps: room for
// a number and both endings within 255 bytes.
constexpr qsizetype kLongestPartBase = 255 - 6 - 11 - 9;

TransferOutcome writeFailure(int error, const QString& technical) {
  return {TransferOutcome::Failure::Http, QStringLiteral("写入文件失败（%1）").arg(describeFileError(error)),
          QStringLiteral("写入文件失败: %1").arg(technical)};
}

// True for something other than a regular file (or a link) standing at `path`.
bool isSpecialFile(const QString& path) {
  const QFileInfo target(path);
  return target.exists() && !target.isSymLink() && !target.isFile() && !target.isDir();
}

// Flushes what is written in `path` (a file or a folder) to the disk.
bool flushToDisk(const QString& path, bool folder) {
  const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
  ::close(fd);
  return flushed;
}

// A device or a pipe that the user chose gets the bytes as they are.
std::optional<TransferOutcome> copyInto(const QString& aside, const QString& savePath) {
  QFile source(aside);
  if (!source.open(QIODevice::ReadOnly)) {
    return TransferOutcome{TransferOutcome::Failure::Http, QStringLiteral("下载的文件不见了"), source.errorString()};
  }
  QFile target(savePath);
  errno = 0;
  if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    const int error = errno;
    return TransferOutcome{TransferOutcome::Failure::File,
                           QStringLiteral("无法创建文件 %1（%2）").arg(savePath, describeFileError(error)),
                           target.errorString()};
  }
  QByteArray buffer(kCopyPiece, Qt::Uninitialized);
  for (qint64 read; (read = source.read(buffer.data(), buffer.size())) != 0;) {
    errno = 0;
    if (read < 0 || target.write(buffer.constData(), read) != read) return writeFailure(errno, target.errorString());
  }
  return std::nullopt;
}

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
    case EISDIR:
      return QStringLiteral("这个名字是一个文件夹");
    default:
      return QStringLiteral("写入文件失败");
  }
}

std::optional<TransferOutcome> prepareSaveFolder(const QString& savePath) {
  const QString folder = QFileInfo(savePath).absolutePath();
  // The user's own folder, with his own modes.
  const bool made = [&folder] {
    const tk::UsualModes usual;
    return QDir().mkpath(folder);
  }();
  if (!made) {
    const QString words = QStringLiteral("无法创建文件夹 %1").arg(folder);
    return TransferOutcome{TransferOutcome::Failure::File, words, words};
  }
  if (isSpecialFile(savePath)) return std::nullopt;  // written as it is, not beside
  if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
    const int error = errno;
    return TransferOutcome{TransferOutcome::Failure::File,
                           QStringLiteral("无法创建文件 %1（%2）").arg(savePath, describeFileError(error)),
                           QStringLiteral("文件夹不可写入: %1").arg(folder)};
  }
  return std::nullopt;
}

QString asidePathFor(const QString& savePath) {
  const QString folder = isSpecialFile(savePath) ? QDir::tempPath() : QFileInfo(savePath).absolutePath();
  // The chosen name, with no dot in front (which would hide it), short
  // enough for the endings to fit in a file name's 255 bytes.
  QString name = QFileInfo(savePath).fileName();
  while (name.startsWith(u'.')) name.remove(0, 1);
  if (name.isEmpty()) name = QStringLiteral("download");
  while (QFile::encodeName(name).size() > kLongestPartBase)
    name.chop(name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
  for (int n = 1;; ++n) {
    const QString part =
        folder + u'/' + name + (n == 1 ? QString() : QStringLiteral(".%1").arg(n)) + QLatin1String(kPartEnding);
    if (!QFileInfo::exists(part) && !QFileInfo::exists(part + QLatin1String(kEngineEnding))) return part;
  }
}

namespace {

QString& journalPath() {
  static QString path;
  return path;
}

QStringList readJournal() {
  QFile file(journalPath());
  if (journalPath().isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void writeJournal(const QStringList& parts) {
  if (journalPath().isEmpty()) return;
  if (parts.isEmpty()) {
    QFile::remove(journalPath());
    return;
  }
  QSaveFile file(journalPath());
  if (!file.open(QIODevice::WriteOnly)) return;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write((parts.join(u'\n') + u'\n').toUtf8());
  file.commit();
}

// Removes `path` when it is a file of ours (not a link, not a folder).
bool removeOurs(const QString& path) {
  const QFileInfo file(path);
  return file.isFile() && !file.isSymLink() && QFile::remove(path);
}

}  // namespace

void setPartJournal(const QString& directory) {
  journalPath() = directory.isEmpty() ? QString() : directory + QStringLiteral("/parts.journal");
}

void notePartFile(const QString& part) {
  QStringList parts = readJournal();
  if (!parts.contains(part)) writeJournal(parts << part);
}

void forgetPartFile(const QString& part) {
  QStringList parts = readJournal();
  if (parts.removeAll(part) > 0) writeJournal(parts);
}

int removeLeftPartFiles() {
  int removed = 0;
  for (const QString& part : readJournal()) {
    if (!part.endsWith(QLatin1String(kPartEnding)) || !QFileInfo(part).isAbsolute()) continue;
    removed += int(removeOurs(part)) + int(removeOurs(part + QLatin1String(kEngineEnding)));
  }
  writeJournal({});
  return removed;
}

bool isWebPageType(const QString& mimeType) {
  const QString bare = mimeType.section(u';', 0, 0).trimmed().toLower();
  return bare == u"text/html" || bare == u"application/xhtml+xml";
}

PageCheck checkWebPageInstead(const QString& mimeType, const QString& fileName, const QByteArray& start) {
  static const QRegularExpression pageName(QStringLiteral(R"(\.(html?|xhtml|shtml|mhtml?)$)"),
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression password(QStringLiteral(R"(<input[^>]*type\s*=\s*["']?password)"),
                                           QRegularExpression::CaseInsensitiveOption);
  PageCheck check;
  check.webPage = isWebPageType(mimeType) && !pageName.match(fileName).hasMatch();
  check.signInPage = check.webPage && password.match(QString::fromUtf8(start)).hasMatch();
  return check;
}

std::optional<TransferOutcome> putInPlace(const QString& aside, const QString& savePath) {
  if (isSpecialFile(savePath)) return copyInto(aside, savePath);
  errno = 0;
  if (!flushToDisk(aside, false)) return writeFailure(errno, QStringLiteral("fdatasync %1").arg(aside));
  // The engine wrote it as the profile's files are written, for the owner
  // alone; in the user's own folder it gets the modes his other files get.
  tk::giveUsualFileMode(aside);
  errno = 0;
  if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(savePath).constData()) != 0) {
    const int error = errno;
    return writeFailure(error, QStringLiteral("rename %1 -> %2: %3").arg(aside, savePath, qt_error_string(error)));
  }
  flushToDisk(QFileInfo(savePath).absolutePath(), true);
  return std::nullopt;
}

}  // namespace mivra
