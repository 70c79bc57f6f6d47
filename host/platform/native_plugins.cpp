/*
 * Hands each plugin the registrar that the registry gives for its service key; the plugin then
 * publishes itself there.
 */
#include "host/platform/native_plugins.h"

namespace mivra::host {

void registerNativePlugins(tk::PluginRegistry* registry) {
  FilePickerPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::FilePicker::kPluginKey));
  // The constructor wraps the new object in a unique_ptr for the registrar, so the pointer is not
  // kept here.
  new WebViewPlugin(registry->registrarForPlugin(tk::WebViewProvider::kPluginKey));
  PathProviderPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::PathProvider::kPluginKey));
  ScreenRetrieverPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::ScreenRetriever::kPluginKey));
  WindowManagerPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::WindowManager::kPluginKey));
}

}  // namespace mivra::host
