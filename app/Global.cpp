/*
 * Ends the application and shows short messages over the current screen. Both jobs go through
 * toolkit objects looked up at call time, so each handles their absence: quitting falls back on
 * Qt's own event loop, while a toast is simply dropped.
 */
#include "app/Global.h"

#include "toolkit/navigator.h"
#include "toolkit/platform_services.h"
#include "toolkit/screen_util.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace mivra {

namespace {

constexpr double kCardWidthFactor = 0.8;
const QColor kBarrierColor(0x5E, 0x5E, 0x5E, qRound(0.3 * 255));

QWidget* toastCard(const QString& msg) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("toast"));
  // The fixed width makes the word-wrapped label grow in height instead of width. On a screen 1000
  // pixels wide the card is 800.
  card->setFixedWidth(qRound(kCardWidthFactor * tk::ScreenUtil::size().width()));
  card->setStyleSheet(QStringLiteral("QFrame#toast { background: white; border-radius: 12px; }"));
  auto* text = new QLabel(msg, card);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  // Pixels, not points: the system's text-size setting does not scale it.
  text->setStyleSheet(QStringLiteral("color: black; font-size: 16px; font-weight: 400; background: transparent;"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(text);
  return card;
}

}  // namespace

void closeApplication() {
  tk::PluginRegistry* registry = tk::PluginRegistry::current();
  if (auto* windows = registry ? registry->lookup<tk::WindowManager>(tk::kWindowManagerPluginKey) : nullptr) {
    windows->closeApplication();
  } else {
    QCoreApplication::quit();
  }
}

void showToast(const QString& msg) {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) return;
  const QPointer<tk::Route> route = navigator->showDialog(toastCard(msg), tk::DialogOptions{kBarrierColor, false});
  // Closes this toast only, and only if it is still open.
  QTimer::singleShot(kToastDuration, navigator, [navigator, route] {
    // The navigator is also the timer's context object, so if it is destroyed first this lambda
    // never runs and its raw pointer is never used.
    if (route) navigator->removeRoute(route);
  });
}

}  // namespace mivra
