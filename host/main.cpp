#include "host/main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  // A web view created from a library loaded at run time needs shared GL contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Mivra"));
  QGuiApplication::setDesktopFileName(QStringLiteral("mivra"));
  QGuiApplication::setQuitOnLastWindowClosed(true);

  mivra::host::MainWindow window;
  window.show();
  return app.exec();
}
