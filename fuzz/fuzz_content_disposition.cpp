// The server's name for a download: a Content-Disposition header, decoded and
// made a file name.
#include "app/mailbox/download_names.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray header(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<QString> named = mivra::contentDispositionFileName(header);
  const std::optional<QString> file = mivra::serverFileName(named.value_or(QString::fromUtf8(header)));
  // A name that comes out is never empty, holds no path separator and no
  // control character, and never leads with a dot.
  if (file) {
    if (file->isEmpty() || file->startsWith(u'.')) std::abort();
    for (const QChar c : *file) {
      if (c == u'/' || c == u'\\' || c.unicode() < 0x20) std::abort();
    }
  }
  return 0;
}
