#include "app/plugins.h"

#include "toolkit/debug_print.h"

#include <stdexcept>
#include <string>

namespace mivra {

namespace {

template <class T>
void bind(T*& slot, const char* key) {
  tk::PluginRegistry* registry = tk::PluginRegistry::current();
  T* plugin = registry ? registry->lookup<T>(QString::fromLatin1(key)) : nullptr;
  if (!plugin) throw std::runtime_error(std::string("the host registered no native half under ") + key);
  slot = plugin;
}

}  // namespace

PlatformPlugins& platformPlugins() {
  static PlatformPlugins plugins;
  return plugins;
}

void registerPlugins() {
  PlatformPlugins& plugins = platformPlugins();
  const struct {
    const char* key;
    void (*bind)(PlatformPlugins&);
  } steps[] = {
      {tk::kFilePickerPluginKey, [](PlatformPlugins& p) { bind(p.filePicker, tk::kFilePickerPluginKey); }},
      {tk::kWebViewPluginKey, [](PlatformPlugins& p) { bind(p.webView, tk::kWebViewPluginKey); }},
      {tk::kPathProviderPluginKey, [](PlatformPlugins& p) { bind(p.pathProvider, tk::kPathProviderPluginKey); }},
  };
  for (const auto& step : steps) {
    try {
      step.bind(plugins);
    } catch (const std::exception& error) {
      tk::debugPrint(QStringLiteral("Plugin %1 failed to register: %2. The application may not work as expected "
                                    "until this plugin is removed from the package manifest.")
                         .arg(QString::fromLatin1(step.key), QString::fromUtf8(error.what())));
    }
  }
}

}  // namespace mivra

void mivra_app_register_plugins() { mivra::registerPlugins(); }
