/*
 * Publishes a web view provider that loads the engine's library on the first createWebView, then
 * resolves the factory function by name and calls it. A missing library or symbol ends in
 * std::runtime_error.
 */
#include "host/plugins/native_plugins.h"

#include "toolkit/library_contract.h"

#include <stdexcept>

namespace mivra::host {

WebViewPlugin::WebViewPlugin(tk::PluginRegistrar* registrar) {
  registrar->publish(std::unique_ptr<tk::PlatformService>(this));
}

WebViewPlugin::~WebViewPlugin() = default;

QString WebViewPlugin::modulePath() { return tk::loadableLibraryPath(QString::fromLatin1(tk::kWebEngineLibraryName)); }

tk::WebView* WebViewPlugin::createWebView(const tk::WebViewSettings& settings, QWidget* parent) {
  // Later views skip the load; after a failed one the next call tries again.
  if (!module_.isLoaded()) {
    module_.setFileName(modulePath());
    if (!module_.load()) throw std::runtime_error("cannot load the web engine: " + module_.errorString().toStdString());
  }
  const auto create = reinterpret_cast<tk::CreateWebView>(module_.resolve(tk::kCreateWebViewSymbol));
  if (!create) throw std::runtime_error("cannot load the web engine: " + module_.errorString().toStdString());
  // Each view gets the same owner object, which belongs to this plugin.
  return create(&settings, parent, &profileOwner_);
}

}  // namespace mivra::host
