#include "app/ui/launcher_badge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace mivra {

void showLauncherCount(std::optional<int> count) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  const bool visible = count && *count > 0;
  QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/io/github/mivra/Mivra/LauncherEntry"),
                                                   QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                   QStringLiteral("Update"));
  update << QStringLiteral("application://%1.desktop").arg(QGuiApplication::desktopFileName())
         << QVariantMap{{QStringLiteral("count"), qint64(visible ? *count : 0)},
                        {QStringLiteral("count-visible"), visible}};
  bus.send(update);
}

}  // namespace mivra
