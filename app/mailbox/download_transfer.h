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
  enum class Failure {
    None,
    Http,       // the exchange failed, or the body could not be written
    File,       // the file could not be created
    Cancelled,  // the application is quitting
  };
  Failure failure = Failure::None;
  // What went wrong, for the user: the HTTP client's description, or the file
  // system's. Never holds the client token.
  QString description;
  bool succeeded() const { return failure == Failure::None; }
};

// Called after each chunk is written, with the bytes so far and the expected
// total (-1 when unknown or compressed). It runs on the transfer's own thread.
using TransferProgress = std::function<void(qint64 received, qint64 total)>;

// Fetches `url` with a new HTTP client (GET, redirects followed, at most 5) on a
// thread of its own, so that neither the exchange nor the writes wait for the
// window's drawing. A 2xx body is streamed into a temporary file beside
// `savePath` (created with its parent directories once the status is known to
// be good), which replaces `savePath` in one step when the whole body has
// arrived. On any failure, or when the application quits, the temporary file
// goes and whatever stood at `savePath` stays as it was. Memory stays flat: the
// client reads ahead a bounded amount, and each chunk is written before the
// next is read.
QCoro::Task<TransferOutcome> downloadToFile(QString url, QString savePath, DownloadTimeouts timeouts,
                                            TransferProgress onProgress);

// Cancels every download under way and waits until their temporary files are
// gone. The application calls it when it quits.
void cancelAllDownloads();

}  // namespace mivra
