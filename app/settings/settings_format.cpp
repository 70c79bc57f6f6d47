/*
 * Converts between settings values and JSON bytes without throwing on malformed text: failures
 * come back as nothing or as an empty object.
 */
#include "app/settings/settings_format.h"

namespace mivra {

QByteArray encodeSettings(const SettingsMap& values) {
  // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
  const std::string text = values.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<SettingsMap> parseSettingsObject(const QByteArray& bytes) {
  // nlohmann checks that every string is well-formed UTF-8; anything outside
  // strings must be JSON syntax anyway.
  SettingsMap parsed = SettingsMap::parse(bytes.begin(), bytes.end(), nullptr, false);
  // Valid JSON such as [] or null is refused too.
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

SettingsMap settingsFromBackup(const std::optional<QByteArray>& backup, QStringList* notes) {
  if (!backup || backup->isEmpty()) return SettingsMap::object();
  SettingsMap parsed = SettingsMap::parse(backup->begin(), backup->end(), nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) return parsed;
  // A backup holding null counts as empty settings, so no note is added.
  if (!parsed.is_discarded() && parsed.is_null()) return SettingsMap::object();
  if (notes) *notes << QStringLiteral("设置备份不可用，以空设置启动");
  return SettingsMap::object();
}

}  // namespace mivra
