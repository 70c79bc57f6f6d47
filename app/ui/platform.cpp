#include "app/ui/platform.h"

#include <QHash>

namespace mivra::detail {

namespace {

// What the registration routine bound, by plugin key.
QHash<QString, tk::PlatformService*>& bound() {
  static QHash<QString, tk::PlatformService*> services;
  return services;
}

bool isBoundKey(const char* key) {
  for (const char* boundKey : kBoundKeys) {
    if (qstrcmp(boundKey, key) == 0) return true;
  }
  return false;
}

}  // namespace

void bindPlatformService(const char* key, tk::PlatformService* service) {
  const QString name = QString::fromLatin1(key);
  if (service) {
    bound().insert(name, service);
  } else {
    bound().remove(name);
  }
}

tk::PlatformService* platformService(const char* key) {
  const QString name = QString::fromLatin1(key);
  if (isBoundKey(key)) return bound().value(name);
  const tk::PluginRegistry* registry = tk::PluginRegistry::current();
  return registry ? registry->lookup(name) : nullptr;
}

}  // namespace mivra::detail
