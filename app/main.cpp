/*
 * Brings the application up in one coroutine: it opens the settings store, waits until the view
 * has a size, registers the mail logic, and only then runs the app with the login page as its
 * home. Each step waits for the one before it. A missing plugin or view is thrown as an exception,
 * which ends in one place as a logged message and a request to exit with 1.
 */
#include "app/main.h"

#include "app/logic.h"
#include "app/macos_login_page.h"
#include "app/plugins.h"
#include "app/settings_store.h"
#include "toolkit/debug_print.h"
#include "toolkit/dependency_container.h"
#include "toolkit/screen_util.h"
#include "toolkit/view_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace mivra {

namespace {

const QColor kSeedPrimary(0x67, 0x3A, 0xB7);  // deep purple

// A light palette from the deep purple seed, on a white background. It is used
// whatever the system's light or dark setting.
QPalette lightPalette() {
  QPalette palette;
  const QColor white(Qt::white);
  const QColor ink(0x1D, 0x1B, 0x20);
  const QColor surface(0xF3, 0xED, 0xF7);
  palette.setColor(QPalette::Window, white);
  palette.setColor(QPalette::Base, white);
  palette.setColor(QPalette::AlternateBase, surface);
  palette.setColor(QPalette::WindowText, ink);
  palette.setColor(QPalette::Text, ink);
  palette.setColor(QPalette::Button, surface);
  // darker(120) divides the brightness by 1.2, here from 183 to about 152, so button text stands
  // out more on the pale surface.
  palette.setColor(QPalette::ButtonText, kSeedPrimary.darker(120));
  palette.setColor(QPalette::Highlight, kSeedPrimary);
  palette.setColor(QPalette::HighlightedText, white);
  palette.setColor(QPalette::Link, kSeedPrimary);
  palette.setColor(QPalette::PlaceholderText, QColor(0x79, 0x74, 0x7E));
  palette.setColor(QPalette::ToolTipBase, white);
  palette.setColor(QPalette::ToolTipText, ink);
  // The calls above name no colour group and so set the disabled colours as well; these three must
  // come after them or they would be overwritten.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9E, 0x9A, 0xA2));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9E, 0x9A, 0xA2));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9E, 0x9A, 0xA2));
  return palette;
}

// Turns a null plugin into an exception, such as "no directories plugin", so that startup() can
// use the reference without further checks.
template <class T>
T& require(T* plugin, const char* what) {
  if (!plugin) throw std::runtime_error(std::string("no ") + what + " plugin");
  return *plugin;
}

QCoro::Task<> startup() {
  tk::PathProvider& paths = require(platformPlugins().pathProvider, "directories");
  co_await SettingsStore::openDefault(paths.applicationDocumentsDirectory());
  tk::debugPrint(QStringLiteral("存储目录: ") + paths.applicationSupportDirectory());

  const QPointer<tk::ViewController> view = tk::ViewController::instance();
  if (!view) throw std::runtime_error("no view to show the application in");
  // Holds back drawing until the size is known; allowFirstFrame() below must follow, or nothing
  // would be let through.
  view->deferFirstFrame();
  co_await tk::ScreenUtil::ensureScreenSize(view);
  // The view can be destroyed while the coroutine is suspended; the QPointer is then null and has
  // to be tested again before use.
  if (!view) throw std::runtime_error("the view went away before it had a size");
  view->allowFirstFrame();

  MailLogic& logic = tk::Dependencies::put(std::make_unique<MailLogic>());
  // Finishes before runApp(), so the home page is not made until this wait is over.
  co_await logic.passwordLoaded();

  co_await showStatusBarOnly();
  tk::runApp(MyApp().build());
}

}  // namespace

tk::AppConfig MyApp::build() const {
  tk::AppConfig config;
  config.home = [] { return new MacOsMailLoginPage; };
  config.palette = lightPalette();
  config.style = QStringLiteral("Fusion");
  config.direction = Qt::LeftToRight;
  config.locale = QLocale(QLocale::English, QLocale::UnitedStates);
  return config;
}

QCoro::Task<> showStatusBarOnly() { co_return; }

QCoro::Task<> main() {
  // The caller drops the task, so an exception that left this coroutine would go unnoticed; both
  // handlers therefore log it and ask the event loop to end.
  try {
    co_await startup();
  } catch (const std::exception& error) {
    tk::debugPrint(QStringLiteral("启动失败: ") + QString::fromUtf8(error.what()));
    QCoreApplication::exit(1);
  } catch (...) {
    tk::debugPrint(QStringLiteral("启动失败: 未知错误"));
    QCoreApplication::exit(1);
  }
}

}  // namespace mivra

// A QCoro task starts at once and keeps running after its Task object is dropped, so this returns
// at the first suspension while startup goes on in the event loop.
void mivra_app_main() { mivra::main(); }
