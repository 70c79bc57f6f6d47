/*
 * Writes UTF-8 to standard error; debugPrint() adds the newline first, so that text and newline go
 * out together.
 */
#include "toolkit/debug_print.h"

#include <cstdio>

namespace mivra::tk {

void debugPrint(const QString& line) {
  QByteArray bytes = line.toUtf8();
  bytes.append('\n');
  debugPrintUtf8(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void debugPrintUtf8(const char* lines, size_t size) {
  std::fwrite(lines, 1, size, stderr);
  std::fflush(stderr);
}

}  // namespace mivra::tk
