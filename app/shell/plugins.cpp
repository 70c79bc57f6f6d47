#include "app/shell/plugins.h"

#include "toolkit/debug_print.h"
#include "toolkit/library_contract.h"

#include <QHash>

namespace mivra {

namespace {

// What the registration routine bound, by plugin key.
QHash<QString, tk::PlatformService*>& bound() {
  static QHash<QString, tk::PlatformService*> services;
  return services;
}

constexpr const char* kBoundKeys[] = {tk::FilePicker::kPluginKey, tk::WebViewProvider::kPluginKey,
                                      tk::PathProvider::kPluginKey};

tk::PlatformService* published(const QString& key) {
  const tk::PluginRegistry* registry = tk::PluginRegistry::current();
  return registry ? registry->lookup(key) : nullptr;
}

}  // namespace

namespace detail {

tk::PlatformService* platformService(const char* key) {
  const QString name = QString::fromLatin1(key);
  for (const char* boundKey : kBoundKeys) {
    if (qstrcmp(boundKey, key) == 0) return bound().value(name);
  }
  return published(name);
}

}  // namespace detail

void registerPlugins() {
  for (const char* key : kBoundKeys) {
    const QString name = QString::fromLatin1(key);
    bound().remove(name);
    try {
      tk::PlatformService* service = published(name);
      if (!service) throw std::runtime_error(std::string("the host registered no native half under ") + key);
      bound().insert(name, service);
    } catch (const std::exception& error) {
      tk::debugPrint(QStringLiteral("Plugin %1 failed to register: %2. The application may not work as expected "
                                    "until this plugin is removed from the package manifest.")
                         .arg(name, QString::fromUtf8(error.what())));
    }
  }
}

}  // namespace mivra

void mivra_app_register_plugins() { mivra::registerPlugins(); }
