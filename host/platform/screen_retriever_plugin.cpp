/*
 * Answers with the primary screen's geometry less what the window system reserves, such as panels
 * or a dock, and with no value when there is no screen.
 */
#include "host/platform/native_plugins.h"

#include <QGuiApplication>
#include <QScreen>

namespace mivra::host {

void ScreenRetrieverPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<ScreenRetrieverPlugin>());
}

std::optional<QRect> ScreenRetrieverPlugin::primaryScreenAvailableGeometry() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->availableGeometry();
}

}  // namespace mivra::host
