#pragma once

// The platform interfaces that the application reaches through native plugin halves.

#include "toolkit/export.h"
#include "toolkit/plugin_registry.h"

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace mivra::tk {

class WebView;

// Each interface names the key under which the host registers its native half:
// the class name of that half (kPluginKey). PluginRegistry::lookup<T>() uses it.

struct SaveFileRequest {
  QString title;
  QString fileName;          // proposed name
  QString initialDirectory;  // where the dialog opens
};

// Native file dialogs; the application uses the save dialog.
class MIVRA_TK_EXPORT FilePicker : public PlatformService {
 public:
  static constexpr char kPluginKey[] = "FilePickerPlugin";
  ~FilePicker() override;
  // The chosen full path, or nothing when the user cancels. Never blocks the event loop.
  virtual QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) = 0;
};

struct WebViewSettings {
  bool javaScriptEnabled = true;
  bool javaScriptCanOpenWindowsAutomatically = false;
  QString userAgent;                    // sent on every request; empty keeps the engine's own
  QString applicationNameForUserAgent;  // informational; `userAgent` is what is sent
  bool mediaPlaybackRequiresUserGesture = true;
  bool transparentBackground = false;
  QString defaultTextEncoding = QStringLiteral("UTF-8");
  int minimumFontSize = 0;
  double pageZoom = 1.0;
  bool developerToolsAllowed = false;
  // The origin (scheme, host, port) whose pages the view shows as its own:
  // they may show notifications (pages of any other origin are refused), and
  // they are the ones the application's page check looks at (WebView).
  QUrl homeOrigin;
  // Spelling is checked as the user writes (in English, where the engine
  // finds its dictionary; never in Chinese).
  bool spellCheck = true;
  // The engine's JavaScript JIT; off, scripts run in its interpreter. The
  // engine takes it from the first view made (it cannot change once the
  // engine runs).
  bool javaScriptJit = false;
};

// Embedded web views over one persistent profile: cookies and storage survive
// restarts; the HTTP cache lives in memory, so no page or attachment that it
// holds is written to disk.
class MIVRA_TK_EXPORT WebViewProvider : public PlatformService {
 public:
  static constexpr char kPluginKey[] = "WebViewPlugin";
  ~WebViewProvider() override;
  // Throws std::runtime_error when the web engine cannot be loaded. The web
  // view that prepareWebView() made is taken when there is one.
  virtual WebView* createWebView(const WebViewSettings& settings, QWidget* parent) = 0;
  // Makes the engine ready ahead of the first web view: loads it, makes the
  // profile, and a web view with `settings`, hidden, whose page starts the
  // engine's processes for `site` (the origin of the first page to come, when
  // known; see WebView::warmUp). The next createWebView takes it (with its
  // own settings). Does nothing when one is ready. Throws as createWebView.
  virtual void prepareWebView(const WebViewSettings& settings, const QUrl& site) = 0;
  virtual bool hasPreparedWebView() const = 0;
  // Removes what the profile keeps of an account that is gone: every
  // cookie, the cache, the visited links, and the storage (local,
  // session, IndexedDB, Cache Storage, service workers) of the pages of
  // `origin`, its mail server. `done` follows, also when the engine cannot
  // be loaded (nothing is kept then). Loads the engine when needed.
  virtual void forgetSite(const QUrl& origin, std::function<void()> done) = 0;
};

// The application's standard directories, created with missing parents.
// Both throw std::runtime_error when the directory cannot be named or created.
class MIVRA_TK_EXPORT PathProvider : public PlatformService {
 public:
  static constexpr char kPluginKey[] = "PathProviderPlugin";
  ~PathProvider() override;
  virtual QString applicationSupportDirectory() = 0;
  virtual QString applicationDocumentsDirectory() = 0;
};

class MIVRA_TK_EXPORT ScreenRetriever : public PlatformService {
 public:
  static constexpr char kPluginKey[] = "ScreenRetrieverPlugin";
  ~ScreenRetriever() override;
  // The primary screen's available area, or nothing without a screen.
  virtual std::optional<QRect> primaryScreenAvailableGeometry() const = 0;
};

class MIVRA_TK_EXPORT WindowManager : public PlatformService {
 public:
  static constexpr char kPluginKey[] = "WindowManagerPlugin";
  ~WindowManager() override;
  // Closes the application in an orderly way (the main window closes, then the event loop ends).
  virtual void closeApplication() = 0;
};

}  // namespace mivra::tk
