// Downloads a URL into a file with the application's own download code (the
// transfer and its progress lines), then prints the elapsed time, the
// throughput and the process's peak resident memory.
//
//   download_bench <url> <file>

#include "app/mailbox/download_transfer.h"
#include "app/mailbox/webview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stdout, "usage: download_bench <url> <file>\n");
    return 2;
  }
  QElapsedTimer clock;
  clock.start();
  const mivra::TransferOutcome outcome = QCoro::waitFor(mivra::downloadToFile(
      QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), {}, mivra::reportDownloadProgress));
  const double seconds = clock.nsecsElapsed() / 1e9;
  if (!outcome.succeeded()) {
    std::fprintf(stdout, "failed: %s\n", qPrintable(outcome.description));
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const qint64 bytes = QFileInfo(QString::fromLocal8Bit(argv[2])).size();
  std::fprintf(stdout, "bytes %lld seconds %.3f MiB/s %.1f peak_rss_kib %ld\n", static_cast<long long>(bytes),
               seconds, bytes / seconds / (1 << 20), usage.ru_maxrss);
  return 0;
}
