#include "host/accessibility.h"
#include "host/main_window.h"
#include "host/process.h"
#include "host/single_instance.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  mivra::host::prepareProcess();
  QApplication app(argc, argv);
  mivra::host::prepareApplication();
  mivra::host::installAccessibilityFixes();

  // A second start raises the running copy's window and ends here.
  mivra::host::SingleInstance instance(mivra::host::SingleInstance::instanceKey());
  if (instance.handOver()) return 0;

  mivra::host::MainWindow window;
  instance.listen([&window] {
    window.showNormal();
    window.raise();
    window.activateWindow();
  });
  window.show();
  return app.exec();
}
