/*
 * Creates web views through functions resolved by name from a library that is loaded on first
 * need. A view can be made and warmed up ahead; the next createWebView hands that one out instead
 * of building another. Each view is created with the same profile owner.
 */
#include "host/platform/native_plugins.h"

#include <stdexcept>
#include <utility>

namespace mivra::host {

WebViewPlugin::WebViewPlugin(tk::PluginRegistrar* registrar) {
  // The unique_ptr takes this very object, so it must be created with new and never on the stack.
  registrar->publish(std::unique_ptr<tk::PlatformService>(this));
}

// The web view made ahead goes before the profile (the profile owner) does.
WebViewPlugin::~WebViewPlugin() { delete prepared_; }

QString WebViewPlugin::modulePath() { return tk::loadableLibraryPath(QString::fromLatin1(tk::kWebEngineLibraryName)); }

tk::CreateWebView WebViewPlugin::load() {
  // A failed load leaves the library unloaded, so the next call tries again.
  if (!module_.isLoaded()) {
    module_.setFileName(modulePath());
    if (!module_.load()) throw std::runtime_error("cannot load the web engine: " + module_.errorString().toStdString());
  }
  const auto create = reinterpret_cast<tk::CreateWebView>(module_.resolve(tk::kCreateWebViewSymbol));
  if (!create) throw std::runtime_error("cannot load the web engine: " + module_.errorString().toStdString());
  return create;
}

tk::WebView* WebViewPlugin::createWebView(const tk::WebViewSettings& settings, QWidget* parent) {
  if (prepared_) {
    // Emptying prepared_ keeps the destructor from deleting a view that is now in use, and lets a
    // later prepareWebView make another.
    tk::WebView* view = std::exchange(prepared_, nullptr);
    view->applySettings(settings);
    view->setParent(parent);
    return view;
  }
  return load()(&settings, parent, &profileOwner_);
}

void WebViewPlugin::forgetSite(const QUrl& origin, std::function<void()> done) {
  try {
    load();
  } catch (const std::exception&) {
    // No engine: nothing of it to remove.
    if (done) done();
    return;
  }
  const auto forget = reinterpret_cast<tk::ForgetSite>(module_.resolve(tk::kForgetSiteSymbol));
  // A module without this function counts as nothing to remove: the caller still hears that it is
  // done.
  if (!forget) {
    if (done) done();
    return;
  }
  forget(&origin, &profileOwner_, &done);
}

void WebViewPlugin::prepareWebView(const tk::WebViewSettings& settings, const QUrl& site) {
  if (prepared_) return;
  prepared_ = load()(&settings, nullptr, &profileOwner_);
  prepared_->warmUp(site);
}

}  // namespace mivra::host
