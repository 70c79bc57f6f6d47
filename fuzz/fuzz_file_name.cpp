// The download file name from a whole URL: extraction, decoding, cleaning.
#include "app/mailbox/download_names.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString name = mivra::_getFileNameFromUrl(url);
  // A name is always proposed, and never holds a character a file name must not.
  if (name.isEmpty()) std::abort();
  for (const QChar c : name) {
    if (QStringLiteral("<>:\"/\\|?*").contains(c)) std::abort();
  }
  // Whatever the stages make of it, decoding is total.
  (void)mivra::_safeDecodeFilename(url);
  return 0;
}
