#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace mivra {

struct DownloadTimeouts {
  // From the end of sending the request until the response headers.
  std::chrono::milliseconds headers{60000};
  // After each chunk of the body, until the next chunk or the end.
  std::chrono::milliseconds betweenChunks{60000};
};

struct TransferOutcome {
  enum class Failure { None, Http, File };
  Failure failure = Failure::None;
  // What went wrong, for the user: the HTTP client's description, or the file
  // system's. Never holds the client token.
  QString description;
  bool succeeded() const { return failure == Failure::None; }
};

// Fetches `url` with a new HTTP client (GET, redirects followed, at most 5) and
// streams a 2xx body into `savePath`, created (with its parent directories) only
// once the status is known to be good. Memory stays flat: at most 64 KiB is read
// ahead, and each chunk is written before the next is read. Reports
// (received, total) after each written chunk; total is -1 when the length is
// unknown or the body is compressed. A failure after the file was created
// deletes it.
QCoro::Task<TransferOutcome> downloadToFile(QString url, QString savePath, DownloadTimeouts timeouts,
                                            std::function<void(qint64 received, qint64 total)> onProgress);

}  // namespace mivra
