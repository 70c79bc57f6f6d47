#pragma once

// The settings file's format: one JSON object, members in insertion order,
// written compactly as raw UTF-8.

#include <QByteArray>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace mivra {

using SettingsMap = nlohmann::ordered_json;

// The bytes of a settings file: compact JSON, raw UTF-8, only '"', '\' and
// control characters escaped.
QByteArray encodeSettings(const SettingsMap& values);
// The object that `bytes` hold (strict UTF-8 JSON), or nothing when they hold
// anything else.
std::optional<SettingsMap> parseSettingsObject(const QByteArray& bytes);
// What a damaged main file gives way to: the backup's bytes (nothing when it
// could not be read) become the values. Appends a note when the backup is
// neither empty, null nor an object.
SettingsMap settingsFromBackup(const std::optional<QByteArray>& backup, QStringList* notes);

}  // namespace mivra
