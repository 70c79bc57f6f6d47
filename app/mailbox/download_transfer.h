#pragma once

// Following a download that the web engine makes inside the page's session:
// its progress, a stall, its end, and the file put in place whole.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace mivra {

namespace tk {
class EngineDownload;
}

struct DownloadTimeouts {
  // From the start, and after each piece of the body, until the next piece
  // or the end.
  std::chrono::milliseconds betweenChunks{60000};
};

struct TransferOutcome {
  enum class Failure {
    None,
    Http,       // the transfer failed, or the file could not be written
    File,       // the file could not be created
    NotAFile,   // the server answered with a web page instead of the file
    Cancelled,  // the application is quitting
    Stopped,    // the user stopped it
  };
  Failure failure = Failure::None;
  // What went wrong, for the user, in Chinese. Never holds the client token.
  QString description;
  // The engine's or the file system's own words, for the debug console.
  QString technical;
  // With NotAFile: the page holds a password field (a sign-in page).
  bool signInPage = false;
  bool succeeded() const { return failure == Failure::None; }
};

// What the user sees when the server answered with a web page instead of the file.
inline constexpr char kNotAFileMessage[] = "服务器返回了网页而不是文件，登录可能已过期";

// What the page offered, which the finished file must match.
struct TransferExpectation {
  QString mimeType;  // the type the engine received
  QString fileName;  // the name proposed for the file
};

// A way to stop one download while it runs: `stop` is set while
// saveEngineDownload follows it, and stops it when called (the outcome is
// Stopped, and what the engine wrote goes).
struct DownloadStop {
  std::function<void()> stop;
};

// Called with the bytes so far and the expected total (-1 when unknown), on
// the UI thread.
using TransferProgress = std::function<void(qint64 received, qint64 total)>;

// Follows `download`, which the engine writes aside (download->path(), beside
// `savePath`), until it ends: each piece reported, a stall longer than
// `timeouts.betweenChunks` a failure. A web page where a file was offered (an
// HTML type under a name that is not a page's) is not the file: nothing is
// written, and the first 64 KiB tell whether it is a sign-in page. Anything
// else is flushed to disk and takes `savePath`'s place in one step. Whatever
// fails, or when the application quits, the engine's file goes and what
// stood at `savePath` stays as it was. Takes `download` over.
QCoro::Task<TransferOutcome> saveEngineDownload(tk::EngineDownload* download, QString savePath,
                                                DownloadTimeouts timeouts, TransferProgress onProgress,
                                                TransferExpectation expectation,
                                                std::shared_ptr<DownloadStop> stop = {});

// Cancels every download under way; their files are gone when it returns.
// The application calls it when it quits.
void cancelAllDownloads();

}  // namespace mivra
