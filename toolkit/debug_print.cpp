#include "toolkit/debug_print.h"

#include <cstdio>

namespace mivra::tk {

void debugPrint(const QString& line) {
  QByteArray bytes = line.toUtf8();
  bytes.append('\n');
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

void debugPrintUtf8(const char* lines, size_t size) {
  std::fwrite(lines, 1, size, stderr);
  std::fflush(stderr);
}

}  // namespace mivra::tk
