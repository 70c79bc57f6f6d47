// Start-up figures: the time from process start (T0, nanoseconds since the
// epoch, set by bench/startup.sh just before it starts the program) to the first
// painted frame of the login screen, and the resident memory at that moment.
//
//   startup_bench mivra   the host's own start-up: MainWindow running App
//   startup_bench bare    a bare Qt Widgets window, for comparison
//   startup_bench bare-gl the same with shared GL contexts, which the web engine needs

#include "host/main_window.h"
#include "host/process.h"

#include "bench/process_memory.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double millisecondsSinceStart() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const char* t0 = std::getenv("T0");
  const double start = t0 ? std::strtod(t0, nullptr) / 1e6 : 0;
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6 - start;
}

bool webEngineLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  maps.open(QIODevice::ReadOnly);
  return maps.readAll().contains("libQt6WebEngineCore");
}

// Reports the first paint inside a widget of the given class (the widget itself
// may be covered by opaque children and never painted), then quits.
class FirstFrame : public QObject {
 public:
  explicit FirstFrame(const char* className) : className_(className) {}
  bool inside(QObject* object) const {
    for (; object; object = object->parent()) {
      if (object->inherits(className_)) return true;
    }
    return false;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!done_ && event->type() == QEvent::Paint && inside(watched)) {
      done_ = true;
      const double ms = millisecondsSinceStart();
      std::printf("first_frame_ms %.1f rss_kib %ld web_engine_loaded %s\n", ms, residentKiB(),
                  webEngineLoaded() ? "yes" : "no");
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }

 private:
  const char* className_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const QByteArray mode = argc > 1 ? argv[1] : "mivra";
  if (mode == "mivra") {
    mivra::host::prepareProcess();
  } else if (mode == "bare-gl") {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  }
  QApplication app(argc, argv);
  if (mode == "mivra") {
    mivra::host::prepareApplication();
    FirstFrame probe("mivra::MacOsMailLoginPage");
    app.installEventFilter(&probe);
    mivra::host::MainWindow window;
    window.show();
    return app.exec();
  }
  FirstFrame probe("QLabel");
  app.installEventFilter(&probe);
  QLabel window(QStringLiteral("邮件系统"));
  window.resize(1152, 922);
  window.show();
  return app.exec();
}
