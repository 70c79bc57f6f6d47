#include "host/accessibility.h"
#include "host/main_window.h"
#include "host/process.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  mivra::host::prepareProcess();
  QApplication app(argc, argv);
  mivra::host::prepareApplication();
  mivra::host::installAccessibilityFixes();

  mivra::host::MainWindow window;
  window.show();
  return app.exec();
}
