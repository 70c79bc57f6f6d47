#include "host/process.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace mivra::host {

void prepareProcess() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (!qEnvironmentVariableIsSet("QT_WIDGETS_RHI")) qputenv("QT_WIDGETS_RHI", "1");
}

void prepareApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Mivra"));
  QGuiApplication::setDesktopFileName(QStringLiteral("mivra"));
  QGuiApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace mivra::host
