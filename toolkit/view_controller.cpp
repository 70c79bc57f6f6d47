#include "toolkit/view_controller.h"

#include "toolkit/debug_print.h"
#include "toolkit/library_contract.h"
#include "toolkit/startup_trace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace mivra::tk {

namespace {
ViewController* runningInstance = nullptr;
}

ViewController::ViewController(QWidget* parent) : ViewController(defaultAppLibraryPath(), parent) {}

ViewController::ViewController(const QString& appLibraryPath, QWidget* parent)
    : QWidget(parent), PluginRegistry(this), appLibraryPath_(appLibraryPath) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  runningInstance = this;
  PluginRegistry::setCurrent(this);
  // The host registers its plugin halves right after creating the view; the
  // application starts on the first turn of the event loop, after that.
  if (!appLibraryPath_.isEmpty()) QTimer::singleShot(0, this, &ViewController::runEngine);
}

ViewController::~ViewController() {
  // The application's widgets (web views among them) go before the plugins that serve them.
  delete root_;
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  releaseServices();
  if (runningInstance == this) runningInstance = nullptr;
}

QString ViewController::defaultAppLibraryPath() { return loadableLibraryPath(QString::fromLatin1(kAppLibraryName)); }

ViewController* ViewController::instance() { return runningInstance; }

void ViewController::setRootWidget(QWidget* root) {
  if (root_ == root) return;
  delete root_;
  root_ = root;
  if (root) {
    layout()->addWidget(root);
    emit rootAttached();
  }
}

void ViewController::setCloseGuard(QObject* owner, CloseGuard guard) {
  closeGuardOwner_ = owner;
  closeGuard_ = std::move(guard);
}

void ViewController::askToClose(std::function<void(bool close)> answer) {
  if (!hasCloseGuard()) return answer(true);
  closeGuard_(std::move(answer));
}

void ViewController::deferFirstFrame() { setUpdatesEnabled(false); }
void ViewController::allowFirstFrame() { setUpdatesEnabled(true); }

void ViewController::runEngine() {
  const auto fail = [this](const QString& reason) {
    debugPrint(QStringLiteral("无法运行应用程序库 %1: %2").arg(appLibraryPath_, reason));
    QCoreApplication::exit(1);
  };
  // QLibrary reports the last of the names it tried; a missing file deserves a plain reason.
  if (!QFileInfo::exists(appLibraryPath_)) return fail(QStringLiteral("文件不存在"));
  appLibrary_.setFileName(appLibraryPath_);
  if (!appLibrary_.load()) return fail(appLibrary_.errorString());
  const auto registerPlugins = reinterpret_cast<AppRoutine>(appLibrary_.resolve(kAppRegisterPluginsSymbol));
  const auto entry = reinterpret_cast<AppRoutine>(appLibrary_.resolve(kAppEntrySymbol));
  if (!registerPlugins || !entry) return fail(appLibrary_.errorString());
  startupMark("App loaded");
  registerPlugins();
  entry();
}

}  // namespace mivra::tk
