/*
 * Builds the root navigator inside the view controller, which must exist before the call. Style
 * and palette apply to the whole application, direction and locale to the view, the title to its
 * window.
 */
#include "toolkit/app_root.h"

#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <stdexcept>

namespace mivra::tk {

Navigator* runApp(const AppConfig& config) {
  ViewController* view = ViewController::instance();
  if (!view) throw std::logic_error("runApp: no view controller to attach the application to");
  if (!config.style.isEmpty()) {
    // create() returns null for a style name it does not know; the current style then stays.
    if (QStyle* style = QStyleFactory::create(config.style)) QApplication::setStyle(style);
  }
  if (config.palette) QApplication::setPalette(*config.palette);
  view->setLayoutDirection(config.direction);
  view->setLocale(config.locale);
  if (!config.title.isEmpty()) view->window()->setWindowTitle(config.title);

  // Without a home builder an empty widget serves as the first screen.
  auto* navigator = new Navigator(config.home ? config.home() : new QWidget);
  navigator->setAutoFillBackground(true);
  // On the navigator, not the application: Qt's own windows (the save dialog)
  // keep their platform look.
  if (!config.styleSheet.isEmpty()) navigator->setStyleSheet(config.styleSheet);
  view->setRootWidget(navigator);
  Navigator::setRoot(navigator);
  return navigator;
}

}  // namespace mivra::tk
