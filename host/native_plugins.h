#pragma once

#include "toolkit/platform_services.h"

#include <QPointer>
#include <QWidget>

class QWebEngineProfile;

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

// Web views over one named, disk-backed profile, created on first use.
class WebViewPlugin final : public tk::WebViewProvider {
 public:
  static constexpr const char* kProfileName = "Mivra";
  // Publishes itself through `registrar`, which owns it from then on.
  explicit WebViewPlugin(tk::PluginRegistrar* registrar);
  ~WebViewPlugin() override;
  QWebEngineView* createWebView(const tk::WebViewSettings& settings, QWidget* parent) override;

 private:
  QWebEngineProfile* profile();
  QWebEngineProfile* profile_ = nullptr;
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
