#include "host/platform/native_plugins.h"
#include "toolkit/view_controller.h"

#include <QCoreApplication>
#include <QTimer>

namespace mivra::host {

void WindowManagerPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<WindowManagerPlugin>(registrar->view()));
}

void WindowManagerPlugin::closeApplication() {
  // Closing the main window ends the program; without one, end the event loop.
  if (view_) {
    // A quit, never only hiding the window.
    if (auto* controller = qobject_cast<tk::ViewController*>(view_)) controller->setQuitting();
    QTimer::singleShot(0, view_->window(), &QWidget::close);
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace mivra::host
