#include "host/main_window.h"

#include "host/plugins/native_plugins.h"
#include "host/reveal_geometry.h"
#include "toolkit/easing.h"
#include "toolkit/view_controller.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace mivra::host {

MainWindow::MainWindow() : viewController_(new tk::ViewController(this)) { setUp(); }

MainWindow::MainWindow(const QString& appLibraryPath)
    : viewController_(new tk::ViewController(appLibraryPath, this)) {
  setUp();
}

void MainWindow::setUp() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(viewController_);
  registerNativePlugins(viewController_);

  setWindowTitle(QStringLiteral("Mivra"));
  setWindowFlags(kWindowFlags);
  setWindowOpacity(0.0);
  setGeometry(0, 0, 0, 0);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center());
  }

  // The title bar has no close button: the platform's Quit shortcut ends the program.
  auto* quit = new QAction(this);
  quit->setShortcuts(QKeySequence::Quit);
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, &QWidget::close);
  addAction(quit);

  QTimer::singleShot(kRevealDelay, this, &MainWindow::revealWindow);
}

void MainWindow::revealWindow() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const RevealGeometry geometry = revealGeometry(
      Rect{double(available.x()), double(available.y()), double(available.width()), double(available.height())});
  setMinimumSize(QSizeF(geometry.minimumSize.width, geometry.minimumSize.height).toSize());
  setMaximumSize(QSizeF(geometry.maximumSize.width, geometry.maximumSize.height).toSize());

  const QRect target =
      QRectF(geometry.frame.x, geometry.frame.y, geometry.frame.width, geometry.frame.height).toRect();
  // The window grows about the target's centre from the smallest size it may have.
  QRect start(QPoint(0, 0), size());
  start.moveCenter(target.center());

  auto* group = new QParallelAnimationGroup(this);
  auto* frame = new QPropertyAnimation(this, "geometry");
  frame->setStartValue(start);
  frame->setEndValue(target);
  auto* alpha = new QPropertyAnimation(this, "windowOpacity");
  alpha->setStartValue(0.0);
  alpha->setEndValue(1.0);
  for (QPropertyAnimation* animation : {frame, alpha}) {
    animation->setDuration(static_cast<int>(kRevealDuration.count()));
    animation->setEasingCurve(tk::easeOutCurve());
    group->addAnimation(animation);
  }
  group->start(QAbstractAnimation::DeleteWhenStopped);
  emit revealStarted();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The program ends with its main window, whatever other windows are open.
  event->accept();
  QCoreApplication::quit();
}

}  // namespace mivra::host
