#pragma once

#include <QCoroTask>
#include <QList>
#include <QNetworkCookie>
#include <QString>

#include <chrono>
#include <functional>

namespace mivra {

namespace tk {
class EngineDownload;
}

struct DownloadTimeouts {
  // From the end of sending the request until the response headers.
  std::chrono::milliseconds headers{60000};
  // After each chunk of the body, until the next chunk or the end.
  std::chrono::milliseconds betweenChunks{60000};
};

// What the page was given, which the application's own fetch must match.
struct TransferExpectation {
  // The type the engine received; a page (text/html) where the engine was
  // given something else is not the file.
  QString mimeType;
  // The cookies of the mail server's origin, which the request carries
  // (where they apply, and nowhere else).
  QList<QNetworkCookie> cookies;
};

struct TransferOutcome {
  enum class Failure {
    None,
    Http,       // the exchange failed, or the body could not be written
    File,       // the file could not be created
    NotAFile,   // the server answered with a web page instead of the file
    Cancelled,  // the application is quitting
  };
  Failure failure = Failure::None;
  // What went wrong, for the user, in Chinese. Never holds the client token.
  QString description;
  // The HTTP client's or the file system's own words, for the debug console.
  QString technical;
  // With NotAFile: the page holds a password field (a sign-in page).
  bool signInPage = false;
  bool succeeded() const { return failure == Failure::None; }
};

// What the user sees when the server answered with a web page instead of the file.
inline constexpr char kNotAFileMessage[] = "服务器返回了网页而不是文件，登录可能已过期";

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
//
// A 2xx answer that is a web page (text/html without an attachment
// disposition) where the engine was given something else, or one that a
// redirect led to, is not the file: nothing is written, and the first 64 KiB
// of the page tell whether it is a sign-in page.
QCoro::Task<TransferOutcome> downloadToFile(QString url, QString savePath, DownloadTimeouts timeouts,
                                            TransferProgress onProgress, TransferExpectation expectation = {});

// Takes the file of a download that the engine saved itself (a posted form's
// answer) to `savePath` once the engine has finished: written aside and
// moved into place whole, on a thread of its own, so that whatever stood at
// `savePath` stays unless the whole file arrives. Progress is reported on
// the UI thread. Cancelled when the application quits.
QCoro::Task<TransferOutcome> saveEngineDownload(tk::EngineDownload* download, QString savePath,
                                                TransferProgress onProgress);

// Cancels every download under way and waits until their temporary files are
// gone. The application calls it when it quits.
void cancelAllDownloads();

}  // namespace mivra
