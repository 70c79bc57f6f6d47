#include "app/ui/Global.h"

#include "app/ui/platform.h"
#include "app/ui/theme.h"
#include "toolkit/accessibility.h"
#include "toolkit/debug_print.h"
#include "toolkit/navigator.h"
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
  QFrame* card = theme::card();
  card->setFixedWidth(qRound(kCardWidthFactor * tk::ScreenUtil::size().width()));
  auto* text = new QLabel(msg, card);
  text->setTextFormat(Qt::PlainText);  // the message as it stands, never read as markup
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  // Pixels, not points: the system's text-size setting does not scale it.
  text->setStyleSheet(QStringLiteral("color: black; font-size: 16px; font-weight: 400; background: transparent;"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(text);
  tk::markAsAlert(card, msg);
  return card;
}

}  // namespace

void closeApplication() {
  if (auto* windows = findPlatformService<tk::WindowManager>()) {
    windows->closeApplication();
  } else {
    QCoreApplication::quit();
  }
}

void showToast(const QString& msg) {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) return;
  tk::debugPrint(QStringLiteral("提示: ") + msg);
  QWidget* card = toastCard(msg);
  const QPointer<tk::Route> route = navigator->showDialog(card, tk::DialogOptions{kBarrierColor, false});
  tk::announceAlert(card);
  // Closes this toast only, and only if it is still open.
  QTimer::singleShot(kToastDuration, navigator, [route] { tk::closeRoute(route); });
}

}  // namespace mivra
