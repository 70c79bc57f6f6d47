/*
 * Gives the application its platform services: a save dialog, web views from a separately loaded
 * module, directories, screen geometry and closing. Registration comes first; it publishes the
 * plugins through registrars taken from the registry, and the file picker and window manager also
 * receive the registrar's view, which leads them to the window they act on. A cancelled dialog or
 * an absent screen yields an empty optional, while a web engine that cannot be loaded or a
 * directory that cannot be had throws std::runtime_error.
 */
#include "host/native_plugins.h"

#include "toolkit/view_controller.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <stdexcept>

namespace mivra::host {

void registerNativePlugins(tk::PluginRegistry* registry) {
  FilePickerPlugin::registerWithRegistrar(registry->registrarForPlugin(tk::kFilePickerPluginKey));
  // The pointer is not kept because the constructor publishes the object itself, so deleting it
  // here as well would free it twice.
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
  // A QPointer, because the dialog is a child of the window and can be destroyed with it while the
  // coroutine is suspended.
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
    // Deletion is left to the event loop, since the dialog may still be emitting finished when the
    // coroutine resumes.
    dialog->deleteLater();
  }
  co_return path;
}

// ---- web view

WebViewPlugin::WebViewPlugin(tk::PluginRegistrar* registrar) {
  registrar->publish(std::unique_ptr<tk::Plugin>(this));
}

WebViewPlugin::~WebViewPlugin() = default;

QString WebViewPlugin::modulePath() {
  return QFileInfo(tk::ViewController::defaultAppLibraryPath()).dir().filePath(QStringLiteral("libMivraWebView.so"));
}

tk::WebView* WebViewPlugin::createWebView(const tk::WebViewSettings& settings, QWidget* parent) {
  using Create = tk::WebView* (*)(const tk::WebViewSettings*, QWidget*, QObject*);
  // A failed load leaves the module unloaded, so the next request for a web view tries again.
  if (!module_.isLoaded()) {
    module_.setFileName(modulePath());
    if (!module_.load()) throw std::runtime_error("cannot load the web engine: " + module_.errorString().toStdString());
  }
  // The cast is unchecked: Create must match the signature of the function that the module exports
  // under this name.
  const auto create = reinterpret_cast<Create>(module_.resolve("mivra_web_view_create"));
  if (!create) throw std::runtime_error("cannot load the web engine: " + module_.errorString().toStdString());
  return create(&settings, parent, &profileOwner_);
}

// ---- path provider

namespace {

QString ensureDirectory(QStandardPaths::StandardLocation location) {
  const QString path = QStandardPaths::writableLocation(location);
  if (path.isEmpty()) throw std::runtime_error("the platform names no directory for this application");
  // mkpath creates missing parents and also succeeds when the directory already exists, so
  // repeated calls are fine.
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
  // The same location as the support directory, so a file name used for one is taken for the other
  // too.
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
    // The zero timer closes the window only once control is back in the event loop, not inside the
    // caller's own call; with the window as context, the close is dropped if the window goes
    // first.
    QTimer::singleShot(0, view_->window(), &QWidget::close);
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace mivra::host
