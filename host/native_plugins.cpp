#include "host/native_plugins.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <stdexcept>

namespace mivra::host {

void registerNativePlugins(tk::PluginRegistry* registry) {
  FilePickerPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::kFilePickerPluginKey));
  new WebViewPlugin(registry->registrarForPlugin(tk::kWebViewPluginKey));
  PathProviderPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::kPathProviderPluginKey));
  ScreenRetrieverPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::kScreenRetrieverPluginKey));
  WindowManagerPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::kWindowManagerPluginKey));
}

// ---- file picker

void FilePickerPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<FilePickerPlugin>(registrar->view()));
}

QCoro::Task<std::optional<QString>> FilePickerPlugin::saveFile(tk::SaveFileRequest request) {
  QPointer<QFileDialog> dialog =
      new QFileDialog(view_ ? view_->window() : nullptr, request.title, request.initialDirectory);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(request.fileName);
  dialog->open();
  const int outcome = co_await qCoro(dialog.data(), &QDialog::finished);
  std::optional<QString> path;
  if (dialog) {
    const QStringList chosen = dialog->selectedFiles();
    if (outcome == QDialog::Accepted && !chosen.isEmpty()) path = chosen.first();
    dialog->deleteLater();
  }
  co_return path;
}

// ---- web view

WebViewPlugin::WebViewPlugin(tk::PluginRegistrar* registrar) {
  registrar->publish(std::unique_ptr<tk::Plugin>(this));
}

WebViewPlugin::~WebViewPlugin() { delete profile_; }

QWebEngineProfile* WebViewPlugin::profile() {
  if (!profile_) {
    profile_ = new QWebEngineProfile(QString::fromLatin1(kProfileName));
    profile_->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  }
  return profile_;
}

QWebEngineView* WebViewPlugin::createWebView(const tk::WebViewSettings& settings, QWidget* parent) {
  QWebEngineProfile* store = profile();
  if (!settings.userAgent.isEmpty()) store->setHttpUserAgent(settings.userAgent);

  auto* view = new QWebEngineView(parent);
  auto* page = new QWebEnginePage(store, view);
  QWebEngineSettings* web = page->settings();
  web->setAttribute(QWebEngineSettings::JavascriptEnabled, settings.javaScriptEnabled);
  web->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, settings.javaScriptCanOpenWindowsAutomatically);
  web->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, settings.mediaPlaybackRequiresUserGesture);
  web->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  web->setDefaultTextEncoding(settings.defaultTextEncoding);
  web->setFontSize(QWebEngineSettings::MinimumFontSize, settings.minimumFontSize);
  if (settings.transparentBackground) page->setBackgroundColor(Qt::transparent);
  view->setPage(page);
  view->setZoomFactor(settings.pageZoom);
  return view;
}

// ---- path provider

namespace {

QString ensureDirectory(QStandardPaths::StandardLocation location) {
  const QString path = QStandardPaths::writableLocation(location);
  if (path.isEmpty()) throw std::runtime_error("the platform names no directory for this application");
  if (!QDir().mkpath(path)) throw std::runtime_error("cannot create the directory " + path.toStdString());
  return path;
}

}  // namespace

void PathProviderPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<PathProviderPlugin>());
}

QString PathProviderPlugin::applicationSupportDirectory() {
  return ensureDirectory(QStandardPaths::AppDataLocation);
}

QString PathProviderPlugin::applicationDocumentsDirectory() {
#if defined(Q_OS_MACOS)
  return ensureDirectory(QStandardPaths::DocumentsLocation);
#else
  return ensureDirectory(QStandardPaths::AppDataLocation);
#endif
}

// ---- screen retriever

void ScreenRetrieverPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<ScreenRetrieverPlugin>());
}

std::optional<QRect> ScreenRetrieverPlugin::primaryScreenAvailableGeometry() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->availableGeometry();
}

// ---- window manager

void WindowManagerPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<WindowManagerPlugin>(registrar->view()));
}

void WindowManagerPlugin::closeApplication() {
  // Closing the main window ends the program; without one, end the event loop.
  if (view_) {
    QTimer::singleShot(0, view_->window(), &QWidget::close);
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace mivra::host
