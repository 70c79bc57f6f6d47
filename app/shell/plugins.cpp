/*
 * Ties each key in detail::kBoundKeys to the service that the current tk::PluginRegistry holds
 * under it, with one try block per key so that a failure is logged and the loop goes on.
 */
#include "app/shell/plugins.h"

#include "toolkit/debug_print.h"
#include "toolkit/library_contract.h"

namespace mivra {

void registerPlugins() {
  for (const char* key : detail::kBoundKeys) {
    // Unbinds first, so a lookup that fails leaves this key on null, not on a service from an
    // earlier call.
    detail::bindPlatformService(key, nullptr);
    try {
      const tk::PluginRegistry* registry = tk::PluginRegistry::current();
      tk::PlatformService* service = registry ? registry->lookup(QString::fromLatin1(key)) : nullptr;
      if (!service) throw std::runtime_error(std::string("the host registered no native half under ") + key);
      detail::bindPlatformService(key, service);
    } catch (const std::exception& error) {
      tk::debugPrint(QStringLiteral("Plugin %1 failed to register: %2. The application may not work as expected "
                                    "until this plugin is removed from the package manifest.")
                         .arg(QString::fromLatin1(key), QString::fromUtf8(error.what())));
    }
  }
}

}  // namespace mivra

void mivra_app_register_plugins() { mivra::registerPlugins(); }
