#pragma once

// The file half of a download: where its bytes go, and the words for what
// the file system refused.

#include "app/mailbox/download_transfer.h"

#include <QFileDevice>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace mivra {

// A file system failure in plain words, by its errno.
QString describeFileError(int error);

// The chosen path, written aside: a regular file (or a new one) goes to a
// temporary file beside it, which takes the path's place in one step at
// commit(); a device or a pipe that the user chose is written as it is.
// Destroyed without a commit, it discards what it wrote, and whatever stood
// at the path stays as it was.
class SaveTarget {
 public:
  explicit SaveTarget(QString path);
  ~SaveTarget();

  // Creates the missing folders and opens the file; what went wrong when it
  // cannot. Unbuffered: each write goes to the system as it is made, and a
  // short write shows at once (a buffered QSaveFile can let one pass at commit).
  std::optional<TransferOutcome> open();
  // Writes all of `data`; what went wrong when it cannot.
  std::optional<TransferOutcome> write(const char* data, qint64 size);
  // Puts the whole file in place; what went wrong when it cannot.
  std::optional<TransferOutcome> commit();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::optional<TransferOutcome> writeFailure() const;

  QString path_;
  std::unique_ptr<QFileDevice> file_;
};

// Copies the finished file at `from` to `to` through a SaveTarget, until
// `cancelled` is set. For a thread of its own.
TransferOutcome moveIntoPlace(const QString& from, const QString& to, std::shared_ptr<std::atomic<bool>> cancelled);

}  // namespace mivra
