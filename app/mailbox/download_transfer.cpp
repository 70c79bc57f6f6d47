#include "app/mailbox/download_transfer.h"

#include "app/mailbox/download_file.h"
#include "toolkit/completer.h"
#include "toolkit/web_view.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

namespace mivra {

namespace {

// How much of a web page that came instead of the file is read to tell a
// sign-in page.
constexpr qint64 kPageSniff = 64 * 1024;

// One download being followed.
struct Follow {
  std::unique_ptr<tk::EngineDownload> download;
  tk::Completer<TransferOutcome> waited;  // the engine's end, a stall, or the quit
};

QSet<Follow*>& follows() {
  static QSet<Follow*> running;
  return running;
}

void cancelWhenQuitting() {
  static const bool connected = [] {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, &cancelAllDownloads);
    }
    return true;
  }();
  Q_UNUSED(connected);
}

QString stallWords(std::chrono::milliseconds limit) {
  const qint64 ms = limit.count();
  const QString span = ms % 1000 == 0 ? QStringLiteral("%1 秒").arg(ms / 1000) : QStringLiteral("%1 毫秒").arg(ms);
  return QStringLiteral("接收数据超时（%1内没有收到新的数据）").arg(span);
}

// The finished file at `aside`: refused when it is a web page where a file
// was offered, else put in `savePath`'s place. For a thread of its own.
TransferOutcome finishFile(const QString& aside, const QString& savePath, const TransferExpectation& expectation) {
  if (isWebPageType(expectation.mimeType)) {
    QFile page(aside);
    const QByteArray start = page.open(QIODevice::ReadOnly) ? page.read(kPageSniff) : QByteArray();
    if (const PageCheck check = checkWebPageInstead(expectation.mimeType, expectation.fileName, start); check.webPage) {
      TransferOutcome outcome{TransferOutcome::Failure::NotAFile, QString::fromUtf8(kNotAFileMessage),
                              QStringLiteral("网页而不是文件: %1").arg(expectation.mimeType)};
      outcome.signInPage = check.signInPage;
      return outcome;
    }
  }
  if (std::optional<TransferOutcome> failed = putInPlace(aside, savePath)) return *failed;
  return {};
}

}  // namespace

QCoro::Task<TransferOutcome> saveEngineDownload(tk::EngineDownload* download, QString savePath,
                                                DownloadTimeouts timeouts, TransferProgress onProgress,
                                                TransferExpectation expectation, std::shared_ptr<DownloadStop> stop) {
  Follow run;
  run.download.reset(download);
  follows().insert(&run);
  if (stop) {
    stop->stop = [&run] {
      // Said first: the engine's end, which stopping it brings, is not the outcome.
      run.waited.complete(
          {TransferOutcome::Failure::Stopped, QStringLiteral("下载已取消"), QStringLiteral("用户取消了下载")});
      run.download.reset();  // the engine stops, and what it wrote goes
    };
  }
  const auto forget = qScopeGuard([&run, stop] {
    follows().remove(&run);
    if (stop) stop->stop = nullptr;
  });
  cancelWhenQuitting();
  if (!download) co_return TransferOutcome{TransferOutcome::Failure::Cancelled, {}, {}};

  std::pair<qint64, qint64> reported{-1, -1};
  const auto report = [&onProgress, &reported](qint64 received, qint64 total) {
    if (std::pair(received, total) == reported) return;
    reported = {received, total};
    if (onProgress) onProgress(received, total);
  };
  {
    QObject context;  // the connections below end with the wait
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(timeouts.betweenChunks);
    QObject::connect(&stall, &QTimer::timeout, &context, [&run, &timeouts] {
      const QString words = stallWords(timeouts.betweenChunks);
      run.waited.complete({TransferOutcome::Failure::Http, words, words});
    });
    QObject::connect(download, &tk::EngineDownload::progressed, &context,
                     [&stall, &report](qint64 received, qint64 total) {
                       stall.start();
                       report(received, total);
                     });
    QObject::connect(download, &tk::EngineDownload::finished, &context, [&run] { run.waited.complete({}); });
    stall.start();
    if (download->isFinished()) run.waited.complete({});
    const TransferOutcome waited = co_await run.waited.future();
    if (stop) stop->stop = nullptr;  // the engine is done: what remains is quick
    if (waited.failure != TransferOutcome::Failure::None) {
      run.download.reset();  // cancelled, and what it wrote removed
      co_return waited;
    }
  }
  if (!run.download) co_return TransferOutcome{TransferOutcome::Failure::Cancelled, {}, {}};
  if (!download->succeeded()) {
    TransferOutcome failed{TransferOutcome::Failure::Http, download->failure(), download->technicalFailure()};
    run.download.reset();
    co_return failed;
  }
  // The engine may learn the total only at the end.
  report(download->received(), download->total());
  const QString aside = download->path();
  const TransferOutcome finished = co_await QtConcurrent::run(finishFile, aside, savePath, expectation);
  if (!run.download) co_return TransferOutcome{TransferOutcome::Failure::Cancelled, {}, {}};
  run.download.reset();  // whatever was not put in place goes
  co_return finished;
}

void cancelAllDownloads() {
  const QSet<Follow*> running = follows();
  for (Follow* run : running) {
    run->download.reset();
    run->waited.complete({TransferOutcome::Failure::Cancelled, {}, {}});
  }
}

}  // namespace mivra
