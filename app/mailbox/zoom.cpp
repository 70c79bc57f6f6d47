/*
 * Stores one zoom level as a small JSON file and words it for the user. Reading answers 1.0
 * whenever the file gives no usable level, while writing reports failure to its caller.
 */
#include "app/mailbox/zoom.h"

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cmath>

namespace mivra {

namespace {

constexpr char kFileName[] = "/view.json";

}  // namespace

// In a double, 1.1 * 100 comes out slightly above 110; rounding gives a clean "110".
QString describeZoom(double zoom) { return QStringLiteral("缩放: %1%").arg(std::lround(zoom * 100)); }

double readZoom(const QString& directory) {
  QFile file(directory + QLatin1String(kFileName));
  if (!file.open(QIODevice::ReadOnly)) return 1.0;
  const QByteArray bytes = file.read(4096);
  // The false turns exceptions off: malformed text yields a discarded value, which is_object()
  // then refuses.
  const nlohmann::json stored = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!stored.is_object() || !stored.contains("zoom") || !stored["zoom"].is_number()) return 1.0;
  const double zoom = stored["zoom"].get<double>();
  if (!(zoom >= kZoomSteps[0] && zoom <= std::prev(std::end(kZoomSteps))[0])) return 1.0;
  return zoom;
}

bool writeZoom(const QString& directory, double zoom) {
  QSaveFile file(directory + QLatin1String(kFileName));
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string bytes = nlohmann::json{{"zoom", zoom}}.dump();
  file.write(bytes.data(), qint64(bytes.size()));
  // An earlier failed write makes this false too, and the old file stays as it was.
  return file.commit();
}

void forgetZoom(const QString& directory) { QFile::remove(directory + QLatin1String(kFileName)); }

}  // namespace mivra
