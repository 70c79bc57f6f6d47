/*
 * Looks up the application's directories with QStandardPaths and creates them where they are
 * missing, so that callers can write there at once. Failure comes out as std::runtime_error, not
 * as an empty path.
 */
#include "host/platform/native_plugins.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace mivra::host {

namespace {

QString ensureDirectory(QStandardPaths::StandardLocation location) {
  const QString path = QStandardPaths::writableLocation(location);
  if (path.isEmpty()) throw std::runtime_error("the platform names no directory for this application");
  // mkpath also succeeds when the directory already exists, so repeated calls do no harm.
  if (!QDir().mkpath(path)) throw std::runtime_error("cannot create the directory " + path.toStdString());
  return path;
}

}  // namespace

void PathProviderPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<PathProviderPlugin>());
}

QString PathProviderPlugin::applicationSupportDirectory() { return ensureDirectory(QStandardPaths::AppDataLocation); }

QString PathProviderPlugin::applicationDocumentsDirectory() {
#if defined(Q_OS_MACOS)
  return ensureDirectory(QStandardPaths::DocumentsLocation);
#else
  // The same directory as for support files here, so the two kinds of file must not share names.
  return ensureDirectory(QStandardPaths::AppDataLocation);
#endif
}

}  // namespace mivra::host
