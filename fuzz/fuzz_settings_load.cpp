// The settings file loader: main file bytes and backup bytes in. The first byte
// chooses where the input splits into the two.
#include "app/settings/settings_format.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = 1 + (size > 1 ? data[0] % (size - 1) : 0);
  const QByteArray main(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(split - 1));
  const QByteArray backup(reinterpret_cast<const char*>(data) + split, static_cast<qsizetype>(size - split));

  QStringList notes;
  const std::optional<mivra::SettingsMap> loaded = mivra::parseSettingsObject(main);
  const mivra::SettingsMap values = loaded ? *loaded : mivra::settingsFromBackup(backup, &notes);
  if (!values.is_object()) std::abort();
  // What is written reads back as the same object.
  const QByteArray written = mivra::encodeSettings(values);
  const std::optional<mivra::SettingsMap> reread = mivra::parseSettingsObject(written);
  if (!reread || mivra::encodeSettings(*reread) != written) std::abort();
  return 0;
}
