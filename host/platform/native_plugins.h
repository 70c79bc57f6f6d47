#pragma once

#include "toolkit/library_contract.h"
#include "toolkit/platform_services.h"
#include "toolkit/web_view.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace mivra::host {

// Registers the five native plugin halves with `registry`, each once under its
// class name, in the order file picker, web view, path provider, screen
// retriever, window manager.
void registerNativePlugins(tk::PluginRegistry* registry);

// Save dialog: QFileDialog, native where the platform has one, window-modal,
// opened without blocking the event loop.
class FilePickerPlugin final : public tk::FilePicker {
 public:
  static void registerWithRegistrar(tk::PluginRegistrar* registrar);
  explicit FilePickerPlugin(QWidget* view) : view_(view) {}
  QCoro::Task<std::optional<QString>> saveFile(tk::SaveFileRequest request) override;

 private:
  QPointer<QWidget> view_;
};

// Web views over Qt WebEngine and one named, disk-backed profile. The web engine
// is large: its module (MivraWebEngine, beside the application library) is
// loaded on the first web view, so that start-up does not pay for it.
class WebViewPlugin final : public tk::WebViewProvider {
 public:
  // Publishes itself through `registrar`, which owns it from then on.
  explicit WebViewPlugin(tk::PluginRegistrar* registrar);
  ~WebViewPlugin() override;
  tk::WebView* createWebView(const tk::WebViewSettings& settings, QWidget* parent) override;
  void prepareWebView(const tk::WebViewSettings& settings, const QUrl& site) override;
  bool hasPreparedWebView() const override { return prepared_ != nullptr; }
  void forgetSite(const QUrl& origin, std::function<void()> done) override;

  static QString modulePath();

 private:
  tk::CreateWebView load();

  QLibrary module_;
  QObject profileOwner_;            // the profile goes with the plugin, after every web view
  QPointer<tk::WebView> prepared_;  // made ahead, hidden, without a parent
};

// Support and documents directories: Application Support and Documents on macOS,
// the application data directory (~/.local/share/Mivra) for both elsewhere.
class PathProviderPlugin final : public tk::PathProvider {
 public:
  static void registerWithRegistrar(tk::PluginRegistrar* registrar);
  QString applicationSupportDirectory() override;
  QString applicationDocumentsDirectory() override;
};

class ScreenRetrieverPlugin final : public tk::ScreenRetriever {
 public:
  static void registerWithRegistrar(tk::PluginRegistrar* registrar);
  std::optional<QRect> primaryScreenAvailableGeometry() const override;
};

class WindowManagerPlugin final : public tk::WindowManager {
 public:
  static void registerWithRegistrar(tk::PluginRegistrar* registrar);
  explicit WindowManagerPlugin(QWidget* view) : view_(view) {}
  void closeApplication() override;

 private:
  QPointer<QWidget> view_;
};

}  // namespace mivra::host
