#pragma once

// What the separately loaded libraries agree on: the names under which each
// exports its entry points and the types those entry points have. The loader
// resolves them by these names; the library that defines them includes this
// header too, so a definition of another type does not compile.

#include "toolkit/export.h"

#include <QString>

#include <functional>

class QObject;
class QUrl;
class QWidget;

namespace mivra::tk {

class WebView;
struct WebViewSettings;

// The application library (App): its plugin registration routine, then its entry.
inline constexpr char kAppLibraryName[] = "App";
inline constexpr char kAppRegisterPluginsSymbol[] = "mivra_app_register_plugins";
inline constexpr char kAppEntrySymbol[] = "mivra_app_main";
using AppRoutine = void (*)();
// Prints the administrator's policy in force on standard output (Mivra
// --show-policy), without a window; returns the exit status.
inline constexpr char kAppShowPolicySymbol[] = "mivra_app_show_policy";
using AppReport = int (*)();

// The web engine module: makes a web view over the application's persistent
// profile, which it creates on the first call as a child of `profileOwner`.
inline constexpr char kWebEngineLibraryName[] = "MivraWebEngine";
inline constexpr char kCreateWebViewSymbol[] = "mivra_web_view_create";
using CreateWebView = WebView* (*)(const WebViewSettings* settings, QWidget* parent, QObject* profileOwner);
// Removes what that profile keeps of the account that used `origin` (see
// WebViewProvider::forgetSite); takes `done` (moved from), which follows.
inline constexpr char kForgetSiteSymbol[] = "mivra_web_view_forget_site";
using ForgetSite = void (*)(const QUrl* origin, QObject* profileOwner, std::function<void()>* done);
// The engine's Chromium version and the Chromium version whose security fixes
// it carries (Mivra --version), as the module's engine library reports them;
// it starts no engine.
inline constexpr char kEngineVersionSymbol[] = "mivra_web_view_engine_version";
using EngineVersion = void (*)(const char** chromium, const char** securityPatch);

// The file name of the loadable library `name` on this platform: libApp.so,
// libApp.dylib, App.dll.
MIVRA_TK_EXPORT QString loadableLibraryFileName(const QString& name);

// Where the executable's loadable libraries live: its lib directory beside
// bin/ (the same relative place in the build tree and in an installed tree), or
// the bundle's Frameworks directory on macOS.
MIVRA_TK_EXPORT QString libraryDirectory();

// The full path of the loadable library `name` in libraryDirectory().
MIVRA_TK_EXPORT QString loadableLibraryPath(const QString& name);

}  // namespace mivra::tk

// The entry points themselves, with C linkage, as their libraries define them.
extern "C" {
Q_DECL_EXPORT void mivra_app_register_plugins();
Q_DECL_EXPORT void mivra_app_main();
Q_DECL_EXPORT int mivra_app_show_policy();
Q_DECL_EXPORT mivra::tk::WebView* mivra_web_view_create(const mivra::tk::WebViewSettings* settings, QWidget* parent,
                                                        QObject* profileOwner);
Q_DECL_EXPORT void mivra_web_view_forget_site(const QUrl* origin, QObject* profileOwner, std::function<void()>* done);
Q_DECL_EXPORT void mivra_web_view_engine_version(const char** chromium, const char** securityPatch);
}
