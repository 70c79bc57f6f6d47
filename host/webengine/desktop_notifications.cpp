/*
 * Carries a page's notification to the session bus and brings the user's reaction back. The Notify
 * call is asynchronous, and the id in its reply becomes the key in shown_, by which later signals
 * find the page's notification and its window. Signals with an id that is not in the map are
 * ignored, since the service also serves other applications. An entry lives until the service
 * reports its notification closed.
 */
#include "host/webengine/desktop_notifications.h"

#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QWebEngineNotification>
#include <QWidget>

namespace mivra::host {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The slots are found by their text, so their parameter types must match the signals' arguments:
  // an id and an action key here, two unsigned numbers below.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::show(std::unique_ptr<QWebEngineNotification> notification, QWidget* window) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The order and the exact types form the D-Bus signature, hence uint(0) (replaces no earlier
  // notification) and int(-1) (the service chooses how long it shows). Actions go in pairs of key
  // and label.
  call << QCoreApplication::applicationName() << uint(0) << QStringLiteral("mivra") << notification->title()
       << notification->message() << QStringList{kDefaultAction, QStringLiteral("打开")}
       << QVariantMap{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}} << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  // Owned by this object until the service answers (or never does).
  notification->setParent(this);
  QWebEngineNotification* raw = notification.release();
  // The window may be destroyed before the reply comes; the pointer is then null.
  const QPointer<QWidget> owner(window);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, raw, owner](QDBusPendingCallWatcher* done) {
    // Takes ownership back, so the error path below deletes the notification; otherwise it moves
    // into shown_.
    std::unique_ptr<QWebEngineNotification> kept(raw);
    const QDBusPendingReply<uint> reply = *done;
    done->deleteLater();
    if (reply.isError()) {
      tk::debugPrint(QStringLiteral("桌面通知不可用: ") + reply.error().message());
      return;
    }
    kept->show();
    // When the page closes it, the service is asked to close its own. The entry stays until
    // NotificationClosed comes back to onClosed.
    connect(kept.get(), &QWebEngineNotification::closed, this, [this, id = reply.value()] {
      QDBusConnection::sessionBus().asyncCall(
          QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification")) << id);
    });
    shown_[reply.value()] = Shown{std::move(kept), owner};
  });
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
  const auto it = shown_.find(id);
  if (it == shown_.end() || action != kDefaultAction) return;
  it->second.notification->click();
  // The page has had its click even when the window is gone.
  if (QWidget* window = it->second.window) {
    window->showNormal();
    window->raise();
    window->activateWindow();
  }
}

// Closed on the desktop: the page hears of it too.
void DesktopNotifications::onClosed(uint id, uint) {
  const auto it = shown_.find(id);
  if (it == shown_.end()) return;
  // The page must be told before the erase, which destroys the notification.
  it->second.notification->close();
  shown_.erase(it);
}

}  // namespace mivra::host
