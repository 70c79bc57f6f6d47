// Soak: sign-ins and downloads, successes and failures, in one process against
// the development mail server, with the resident memory sampled every 50 runs.
//
//   soak <port> <account> <password> [runs=400]
//
// A run is one sign-in (every fourth with a wrong password) or one download
// through the mailbox page and the web engine (an attachment, a gzip one, one
// behind a redirect, a missing one), alternating.

#include "app/mailbox/webview.h"
#include "app/settings/logic.h"
#include "app/settings/settings_store.h"
#include "app/shell/plugins.h"
#include "app/shell/screens.h"
#include "app/signin/macos_login_page.h"
#include "host/platform/native_plugins.h"
#include "host/process.h"
#include "toolkit/app_root.h"
#include "toolkit/navigator.h"
#include "toolkit/platform_services.h"
#include "toolkit/view_controller.h"

#include "bench/process_memory.h"

#include <QApplication>
#include <QCoroTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

using namespace mivra;
using namespace std::chrono_literals;

namespace {

struct SavePicker final : tk::FilePicker {
  QString path;
  QCoro::Task<std::optional<QString>> saveFile(tk::SaveFileRequest) override { co_return std::optional<QString>(path); }
};

// Whether an outcome dialog of a download shows.
bool downloadEnded(tk::Navigator* navigator) {
  for (tk::Route* route : navigator->dialogs()) {
    for (auto* label : route->widget()->findChildren<QLabel*>()) {
      if (label->text() == u"下载成功" || label->text() == u"下载失败") return true;
    }
  }
  return false;
}

void settle() {
  // Let deferred deletions and queued resumptions run.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<int> soak(int port, QString account, QString password, int runs, QString dir) {
  SettingsStore::setDefaultStore(co_await SettingsStore::open(dir));
  MailLogic& logic = tk::Dependencies::put(std::make_unique<MailLogic>());
  co_await logic.passwordLoaded();
  logic.saveInfo(QString::number(port), "http", "", "127.0.0.1", "");

  auto* picker = new SavePicker;
  picker->path = dir + "/download.bin";
  tk::ViewController::instance()
      ->registrarForPlugin(tk::FilePicker::kPluginKey)
      ->publish(std::unique_ptr<tk::FilePicker>(picker));
  new host::WebViewPlugin(tk::ViewController::instance()->registrarForPlugin(tk::WebViewProvider::kPluginKey));
  registerPlugins();
  registerScreens();
  tk::AppConfig config;
  config.home = [] { return new MacOsMailLoginPage; };
  tk::Navigator* navigator = tk::runApp(config);

  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
  const int attachments[] = {1, 5, 6, 7};
  long baseline = 0;
  QString token;  // from the last sign-in that succeeded
  std::printf("%6s %10s %8s\n", "runs", "RSS KiB", "vs 50");
  for (int run = 1; run <= runs; ++run) {
    if (run % 2 == 1) {
      // A sign-in from a fresh login screen; every fourth with a wrong password.
      navigator->replaceTop(new MacOsMailLoginPage);
      logic.saveUserPwd(QString(), QString());
      settle();
      auto* page = qobject_cast<MacOsMailLoginPage*>(navigator->topScreen()->widget());
      page->_userController->setText(account);
      page->_passwordController->setText((run / 2) % 4 == 3 ? password + "-wrong" : password);
      const bool refused = page->_passwordController->text() != password;
      co_await page->_handleMacOsLogin();
      // The mailbox takes the screen once its first page has loaded.
      for (int wait = 0; !refused && wait < 600; ++wait) {
        if (auto* mailbox = qobject_cast<WebViewPage*>(navigator->topScreen()->widget())) {
          token = mailbox->clientToken();
          break;
        }
        co_await QCoro::sleepFor(5ms);
      }
    } else {
      // A download from a mailbox screen: its attachment link clicked, the
      // engine's download saved.
      auto* mailbox =
          new WebViewPage(base + "/src/boxList.php?ClientToken=" + token + "&username=" + account, token, account);
      navigator->replaceTop(mailbox);
      while (mailbox->progress() < 1.0) co_await QCoro::sleepFor(10ms);
      mailbox->webViewController()->load(
          QUrl(QStringLiteral("javascript:document.getElementById('attachment%1').click()")
                   .arg(attachments[(run / 2) % 4])));
      for (int wait = 0; wait < 3000 && !downloadEnded(navigator); ++wait) co_await QCoro::sleepFor(5ms);
      QFile::remove(picker->path);
    }
    while (!navigator->dialogs().empty()) navigator->removeRoute(navigator->dialogs().back());
    co_await QCoro::sleepFor(5ms);
    settle();
    if (run % 50 == 0) {
      const long rss = residentKiB();
      if (run == 50) baseline = rss;
      std::printf("%6d %10ld %7.1f%%\n", run, rss, 100.0 * (rss - baseline) / baseline);
      std::fflush(stdout);
    }
  }
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Drawn as Mivra draws (GL where a graphics card draws it, else software).
  mivra::host::prepareProcess();
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: soak <port> <account> <password> [runs]\n");
    return 2;
  }
  QTemporaryDir dir;
  tk::ViewController view(QString(), nullptr);
  view.resize(1000, 700);
  view.show();
  const int runs = argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : 400;
  int status = 0;
  QCoro::Task<int> task = soak(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]),
                               QString::fromLocal8Bit(argv[3]), runs, dir.path());
  status = QCoro::waitFor(task);
  tk::Dependencies::remove<MailLogic>();
  return status;
}
