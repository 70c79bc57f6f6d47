// Saves one download through the mailbox's own code and the web engine, as a
// whole process: a page of bench_server offers the file, the save dialog is
// answered with <file>, the engine writes it beside that place and the
// mailbox puts it in place, with its progress lines. Prints the transfer's
// time (from the save dialog's answer to the file in place), its throughput
// and the process's peak resident memory.
//
//   download_bench <server base URL> <bytes> <file>

#include "app/mailbox/webview.h"
#include "app/shell/plugins.h"
#include "host/platform/native_plugins.h"
#include "host/process.h"
#include "toolkit/app_root.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace mivra;

namespace {

struct SavePicker final : tk::FilePicker {
  QString path;
  QElapsedTimer* answered = nullptr;
  QCoro::Task<std::optional<QString>> saveFile(tk::SaveFileRequest) override {
    answered->start();
    co_return std::optional<QString>(path);
  }
};

// The title of the outcome dialog, once one shows.
QString outcome() {
  for (tk::Route* route : tk::Navigator::root()->dialogs()) {
    for (auto* label : route->widget()->findChildren<QLabel*>()) {
      if (label->text() == u"下载成功" || label->text() == u"下载失败") return label->text();
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Drawn as Mivra draws (GL where a graphics card draws it, else software).
  mivra::host::prepareProcess();
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stdout, "usage: download_bench <server base URL> <bytes> <file>\n");
    return 2;
  }
  QElapsedTimer clock;
  tk::PluginRegistry registry;
  auto picker = std::make_unique<SavePicker>();
  picker->path = QString::fromLocal8Bit(argv[3]);
  picker->answered = &clock;
  registry.registrarForPlugin(tk::FilePicker::kPluginKey)->publish(std::move(picker));
  new host::WebViewPlugin(registry.registrarForPlugin(tk::WebViewProvider::kPluginKey));
  tk::PluginRegistry::setCurrent(&registry);
  registerPlugins();

  tk::ViewController view(QString(), nullptr);
  tk::PluginRegistry::setCurrent(&registry);
  view.resize(800, 600);
  view.show();
  const QString page =
      QStringLiteral("%1/offer/%2").arg(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  tk::AppConfig config;
  config.home = [page] { return new WebViewPage(page, QString(), QString()); };
  tk::runApp(config);

  QString ended;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    ended = outcome();
    if (!ended.isEmpty()) app.quit();
  });
  poll.start(2);
  app.exec();
  const double seconds = clock.nsecsElapsed() / 1e9;
  if (ended != u"下载成功") {
    std::fprintf(stdout, "failed: %s\n", qPrintable(ended));
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const qint64 bytes = QFileInfo(QString::fromLocal8Bit(argv[3])).size();
  std::fprintf(stdout, "bytes %lld seconds %.3f MiB/s %.1f peak_rss_kib %ld\n", static_cast<long long>(bytes), seconds,
               bytes / seconds / (1 << 20), usage.ru_maxrss);
  return 0;
}
