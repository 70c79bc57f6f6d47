// Start-up from inside, stage by stage, and the reference programs.
//
//   startup_bench mivra     the host's own start-up (MainWindow running App),
//                           with the time of each stage since the process began
//                           (T0, nanoseconds on CLOCK_REALTIME, set by the caller)
//   startup_bench bare      a bare Qt Widgets window with a field and a button
//   startup_bench bare-gl   the same with shared GL contexts, as the web engine needs
//   startup_bench bare-rhi  the same, its window made for GL content from the
//                           start (composed through Qt's RHI), as a window that
//                           a web view joins without a new native window must be
//
// The references show their window where Mivra's goes (90 % of the screen,
// centred) with their purple button on the same row of the screen as Mivra's
// sign-in button, so that bench/frame_probe.py times all three alike.

#include "host/main_window.h"
#include "host/process.h"
#include "toolkit/startup_trace.h"

#include "bench/process_memory.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Prints the stages when the login screen first paints, then quits.
class FirstFrame : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!done_ && event->type() == QEvent::Paint && inside(watched)) {
      done_ = true;
      mivra::tk::startupMark("first paint");
      for (const auto& [stage, ms] : mivra::tk::startupMarks()) std::printf("%s\t%.1f\n", stage, ms);
      std::printf("rss_kib\t%ld\n", residentKiB());
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }

 private:
  static bool inside(QObject* object) {
    for (; object; object = object->parent()) {
      if (object->inherits("mivra::MacOsMailLoginPage")) return true;
    }
    return false;
  }
  bool done_ = false;
};

int reference(int argc, char** argv, bool sharedContexts, bool composed) {
  if (sharedContexts) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWidget window;
  if (composed) (new QOpenGLWidget(&window))->hide();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize size(available.width() * 9 / 10, available.height() * 9 / 10);
  window.setGeometry(QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size));
  auto* field = new QLineEdit(&window);
  field->setPlaceholderText(QStringLiteral("请输入账号"));
  field->setGeometry(629, 231, 414, 38);
  auto* button = new QPushButton(QStringLiteral("登录"), &window);
  button->setStyleSheet(QStringLiteral("QPushButton { background: #673ab7; color: white; border: none; }"));
  button->setGeometry(629, 281, 414, 40);
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* t0 = std::getenv("T0")) mivra::tk::enableStartupTrace(std::atoll(t0));
  mivra::tk::startupMark("main");
  const QByteArray mode = argc > 1 ? argv[1] : "mivra";
  if (mode == "bare") return reference(argc, argv, false, false);
  if (mode == "bare-gl") return reference(argc, argv, true, false);
  if (mode == "bare-rhi") return reference(argc, argv, true, true);
  mivra::host::prepareProcess();
  QApplication app(argc, argv);
  mivra::host::prepareApplication();
  mivra::tk::startupMark("QApplication ready");
  FirstFrame probe;
  app.installEventFilter(&probe);
  mivra::host::MainWindow window;
  window.show();
  return app.exec();
}
