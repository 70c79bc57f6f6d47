#pragma once

#include "toolkit/platform_services.h"

namespace mivra {

// The application-side halves of the native plugins: the services that the
// registration routine found in the host's plugin registry.
struct PlatformPlugins {
  tk::FilePicker* filePicker = nullptr;
  tk::WebViewProvider* webView = nullptr;
  tk::PathProvider* pathProvider = nullptr;
};

PlatformPlugins& platformPlugins();

// The plugin registration routine: binds the save dialog, web view and
// directories halves, in this order. A half that fails to bind prints one line
// and the others still bind.
void registerPlugins();

}  // namespace mivra

extern "C" Q_DECL_EXPORT void mivra_app_register_plugins();
