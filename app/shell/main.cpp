#include "app/shell/main.h"

#include "app/mailbox/download_file.h"
#include "app/mailbox/forget_account.h"
#include "app/settings/credential_store.h"
#include "app/settings/logic.h"
#include "app/settings/policy.h"
#include "app/settings/settings_store.h"
#include "app/shell/desktop_tray.h"
#include "app/shell/plugins.h"
#include "app/shell/screens.h"
#include "app/shell/warm_up.h"
#include "app/signin/macos_login_page.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "toolkit/debug_print.h"
#include "toolkit/dependency_container.h"
#include "toolkit/library_contract.h"
#include "toolkit/navigator.h"
#include "toolkit/screen_util.h"
#include "toolkit/startup_trace.h"
#include "toolkit/view_controller.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <stdexcept>

namespace mivra {

namespace {

// A mail address that the desktop asked for (Mivra mailto:…) at the login
// screen: with a saved account and password, the sign-in goes ahead, and the
// mailbox writes the mail once it shows; without, the address waits for the
// user's sign-in.
void signInForMailAddress(MailLogic& logic) {
  const tk::ViewController* view = tk::ViewController::instance();
  tk::Navigator* navigator = tk::Navigator::root();
  const tk::Route* top = navigator ? navigator->topScreen() : nullptr;
  auto* login = top ? qobject_cast<MacOsMailLoginPage*>(top->widget()) : nullptr;
  if (!view || !view->hasMailAddress() || !login || login->isBusy()) return;
  if (logic.user.value().isEmpty() || logic.pwd.value().isEmpty()) {
    tk::debugPrint(QStringLiteral("写邮件: 登录后写"));
    return;
  }
  tk::debugPrint(QStringLiteral("写邮件: 自动登录"));
  login->_handleMacOsLogin();
}

QCoro::Task<> startup() {
  tk::PathProvider& paths = platformService<tk::PathProvider>();
  // The password is read when MailLogic starts (step 6); asking the platform's
  // store now lets its answer arrive while the settings load and the window is
  // revealed.
  policy();  // the administrator's, read once: what it ignores is said first
  CredentialStore::prefetch();
  co_await SettingsStore::openDefault(paths.applicationDocumentsDirectory());
  tk::startupMark("settings read");
  // What downloads cut short by a crash left in the user's folders goes.
  setPartJournal(paths.applicationDocumentsDirectory());
  if (const int removed = removeLeftPartFiles()) {
    tk::debugPrint(QStringLiteral("已删除未完成的下载留下的文件: %1 个").arg(removed));
  }
  tk::debugPrint(QStringLiteral("存储目录: ") + paths.applicationSupportDirectory());

  const QPointer<tk::ViewController> view = tk::ViewController::instance();
  if (!view) throw std::runtime_error("no view to show the application in");
  view->deferFirstFrame();
  // While the window waits for its reveal, the login screen's slow parts.
  QTimer::singleShot(0, [] { prepareSignInScreen(); });
  co_await tk::ScreenUtil::ensureScreenSize(view);
  tk::startupMark("view has a size");
  if (!view) throw std::runtime_error("the view went away before it had a size");
  view->allowFirstFrame();

  MailLogic& logic = tk::Dependencies::put(std::make_unique<MailLogic>());
  logic.accountLeft = forgetAccount;
  co_await logic.passwordLoaded();
  tk::startupMark("password read");

  co_await showStatusBarOnly();
  registerScreens();
  tk::runApp(MyApp().build());
  tk::startupMark("screen built");
  DesktopTray::install();
  if (view && view->startedInBackground()) DesktopTray::startInBackground(logic);
  if (view) {
    QObject::connect(view, &tk::ViewController::mailAddressRequested, view, [&logic] { signInForMailAddress(logic); });
    if (!view->startedInBackground()) signInForMailAddress(logic);
  }
  // With the login screen up, the mailbox's web view is made ready in a quiet
  // moment: the sign-in then only posts the login and loads the page.
  (new MailboxWarmUp(qApp))->start();
}

}  // namespace

tk::AppConfig MyApp::build() const {
  tk::AppConfig config;
  config.home = [] { return new MacOsMailLoginPage; };
  config.palette = theme::lightPalette();
  config.styleSheet = theme::styleSheet();
  config.style = QStringLiteral("Fusion");
  config.direction = Qt::LeftToRight;
  config.locale = QLocale(QLocale::English, QLocale::UnitedStates);
  return config;
}

QCoro::Task<> showStatusBarOnly() { co_return; }

namespace {

// A start that cannot go on says why, in a message box, and the program ends
// with status 1: without it, no window would ever show.
void explainFailedStart(const QString& why) {
  tk::debugPrint(QStringLiteral("启动失败: ") + why);
  QString folder;
  if (tk::PathProvider* paths = findPlatformService<tk::PathProvider>()) {
    try {
      folder = paths->applicationDocumentsDirectory();
    } catch (const std::exception&) {
    }
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Mivra"), QStringLiteral("Mivra 无法启动"),
                  QMessageBox::NoButton,
                  tk::ViewController::instance() ? tk::ViewController::instance()->window() : nullptr);
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText((folder.isEmpty()
                              ? QStringLiteral("无法读写 Mivra 的设置文件。")
                              : QStringLiteral("无法读写 Mivra 的设置文件，它在文件夹 %1 中。").arg(folder)) +
                         QStringLiteral("\n\n请确认这个文件夹可以写入、磁盘还有空间，然后再启动 Mivra。"));
  box.setDetailedText(why);
  box.addButton(QStringLiteral("退出"), QMessageBox::AcceptRole);
  box.exec();
  QCoreApplication::exit(1);
}

}  // namespace

QCoro::Task<> main() {
  try {
    co_await startup();
  } catch (const std::exception& error) {
    explainFailedStart(QString::fromUtf8(error.what()));
  } catch (...) {
    explainFailedStart(QStringLiteral("未知错误"));
  }
}

}  // namespace mivra

void mivra_app_main() { mivra::main(); }

int mivra_app_show_policy() {
  const mivra::PolicySource source = mivra::policySource();
  const mivra::Policy policy = mivra::readPolicyFile(source.path, source.testFile);
  std::fputs(mivra::describePolicy(policy, source).toUtf8().constData(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
