#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace mivra::test {

// Makes `window` the active window, as the user's click on it would, and
// waits until it is. Qt 6.5 and later have only the window's own request
// for it (QApplication::setActiveWindow is deprecated there).
inline bool activate(QWidget* window) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
#else
  QApplication::setActiveWindow(window);
  return true;
#endif
}

}  // namespace mivra::test
