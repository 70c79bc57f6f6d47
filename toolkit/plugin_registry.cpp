/*
 * Keeps one registrar per plugin key and finds published services by that key. A plugin first
 * obtains its registrar, then publishes its service into it; until then lookup() gives null for
 * the key. The registry owns the registrars and they own the services, so pointers handed out here
 * die with releaseServices() or the registry.
 */
#include "toolkit/plugin_registry.h"

#include <stdexcept>

namespace mivra::tk {

namespace {
PluginRegistry* currentRegistry = nullptr;
}

PlatformService::~PlatformService() = default;

PluginRegistrar::PluginRegistrar(QString key, QWidget* view) : key_(std::move(key)), view_(view) {}

PluginRegistry::PluginRegistry(QWidget* view) : view_(view) {}

PluginRegistry::~PluginRegistry() {
  if (currentRegistry == this) currentRegistry = nullptr;
}

PluginRegistrar* PluginRegistry::registrarForPlugin(const QString& key) {
  for (const auto& registrar : registrars_) {
    if (registrar->key() == key) throw std::logic_error("plugin key registered twice: " + key.toStdString());
  }
  registrars_.push_back(std::make_unique<PluginRegistrar>(key, view_));
  return registrars_.back().get();
}

PlatformService* PluginRegistry::lookup(const QString& key) const {
  for (const auto& registrar : registrars_) {
    if (registrar->key() == key) return registrar->service();
  }
  return nullptr;
}

QStringList PluginRegistry::keys() const {
  QStringList result;
  for (const auto& registrar : registrars_) result << registrar->key();
  return result;
}

// Drops the registrars too, so keys() becomes empty and a key can be registered again.
void PluginRegistry::releaseServices() { registrars_.clear(); }

PluginRegistry* PluginRegistry::current() { return currentRegistry; }
void PluginRegistry::setCurrent(PluginRegistry* registry) { currentRegistry = registry; }

}  // namespace mivra::tk
