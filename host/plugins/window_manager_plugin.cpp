#include "host/plugins/native_plugins.h"

#include <QCoreApplication>
#include <QTimer>

namespace mivra::host {

void WindowManagerPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<WindowManagerPlugin>(registrar->view()));
}

void WindowManagerPlugin::closeApplication() {
  // Closing the main window ends the program; without one, end the event loop.
  if (view_) {
    QTimer::singleShot(0, view_->window(), &QWidget::close);
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace mivra::host
