// The login form body encoder: only the unreserved characters, "+" and escapes
// come out, and decoding gives the UTF-8 bytes back.
#include "app/session/login_request.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QByteArray encoded = mivra::encodeFormComponent(text);
  QByteArray decoded;
  for (qsizetype i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      decoded += c;
    } else if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < encoded.size()) {
      const QByteArray hex = encoded.mid(i + 1, 2);
      if (hex.toUpper() != hex) std::abort();  // upper-case digits only
      bool ok = false;
      decoded += static_cast<char>(hex.toInt(&ok, 16));
      if (!ok) std::abort();
      i += 2;
    } else {
      std::abort();
    }
  }
  if (decoded != text.toUtf8()) std::abort();
  return 0;
}
