/*
 * Sends notices to the desktop's notification service over the session bus and runs a callback
 * when one is clicked. The call is asynchronous: its reply brings the notice's id, which is kept
 * under the tag, to replace the notice later, and with the callback, since the click signal names
 * only the id. One static Shown holds this state, and a single listener, connected before the
 * first call goes out, serves all notices.
 */
#include "app/ui/desktop_notice.h"

#include "toolkit/debug_print.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QHash>
#include <QVariantMap>

namespace mivra {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The notices on the screen: their ids by tag, and what a click does.
struct Shown {
  QHash<QString, uint> ids;
  QHash<uint, std::function<void()>> clicks;
  bool listening = false;
};

Shown& shown() {
  static Shown notices;
  return notices;
}

class ClickListener : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public slots:
  void invoked(uint id, const QString& action) {
    if (action != u"default") return;
    // An id that is not in clicks, or one with an empty callback, is ignored.
    if (const auto click = shown().clicks.constFind(id); click != shown().clicks.constEnd() && *click) (*click)();
  }
};

void listen(QDBusConnection& bus) {
  if (shown().listening) return;
  shown().listening = true;
  auto* listener = new ClickListener(qApp);
  // The slot is matched by its text at run time, so the signature here must stay in step with
  // invoked.
  bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), listener, SLOT(invoked(uint, QString)));
}

}  // namespace

void notifyDesktop(const QString& tag, const QString& summary, const QString& body, std::function<void()> activated) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  tk::debugPrint(QStringLiteral("桌面通知: ") + summary + QStringLiteral(" / ") + body);
  if (!bus.isConnected()) return;
  listen(bus);
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  const QString entry = QGuiApplication::desktopFileName();
  // An id of 0 asks for a new notice, a known one replaces that notice. The -1 leaves the expiry
  // time to the service.
  notify << QStringLiteral("Mivra") << shown().ids.value(tag, 0u) << QStringLiteral("mivra") << summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开")}
         << QVariantMap{{QStringLiteral("desktop-entry"), entry}} << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [tag, activated = std::move(activated)](QDBusPendingCallWatcher* call) {
                     const QDBusPendingReply<uint> reply = *call;
                     call->deleteLater();
                     // On an error the tag keeps its former id and callback.
                     if (reply.isError()) return;
                     shown().ids.insert(tag, reply.value());
                     shown().clicks.insert(reply.value(), activated);
                   });
}

}  // namespace mivra

#include "desktop_notice.moc"
