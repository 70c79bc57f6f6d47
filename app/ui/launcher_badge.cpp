#include "app/ui/launcher_badge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace mivra {

namespace {

void showLauncherCount(std::optional<int> count) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  const bool visible = count && *count > 0;
  QDBusMessage update =
      QDBusMessage::createSignal(QStringLiteral("/io/github/mivra/Mivra/LauncherEntry"),
                                 QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  update << QStringLiteral("application://%1.desktop").arg(QGuiApplication::desktopFileName())
         << QVariantMap{{QStringLiteral("count"), qint64(visible ? *count : 0)},
                        {QStringLiteral("count-visible"), visible}};
  bus.send(update);
}

}  // namespace

UnreadBadge& UnreadBadge::instance() {
  static UnreadBadge badge;
  return badge;
}

void UnreadBadge::publish(std::optional<int> count, bool firstReading) {
  if (count && *count <= 0) count.reset();
  if (count == count_) return;
  count_ = count;
  showLauncherCount(count);
  emit changed(count, firstReading);
}

}  // namespace mivra
