/*
 * Turns text into lines on standard error: debugPrint escapes and encodes a line, then hands the
 * bytes to debugPrintUtf8, which writes them unchanged.
 */
#include "toolkit/debug_print.h"

#include <cstdio>

namespace mivra::tk {

namespace {

// A control character (C0, DEL, C1): what a terminal or a log reader acts on.
bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

QString escapeControls(const QString& line) {
  qsizetype first = 0;
  while (first < line.size() && !isControl(line[first].unicode())) ++first;
  // Nothing to escape, an empty line included: the copy returned shares the string's data.
  if (first == line.size()) return line;
  QString escaped = line.left(first);
  for (qsizetype i = first; i < line.size(); ++i) {
    const char16_t c = line[i].unicode();
    if (!isControl(c)) {
      escaped += QChar(c);
    } else if (c == u'\n') {
      escaped += QLatin1String("\\n");
    } else if (c == u'\r') {
      escaped += QLatin1String("\\r");
    } else if (c == u'\t') {
      escaped += QLatin1String("\\t");
    } else if (c < 0x80) {
      // Zero-padded to two hex digits: a NUL gives \x00, DEL \x7f.
      escaped += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
    } else {
      escaped += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
    }
  }
  return escaped;
}

void debugPrint(const QString& line) {
  QByteArray bytes = escapeControls(line).toUtf8();
  // Added after escaping, which would otherwise turn this line end into a visible \n too.
  bytes.append('\n');
  debugPrintUtf8(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void debugPrintUtf8(const char* lines, size_t size) {
  // The length comes from `size`, so no terminating NUL is needed.
  std::fwrite(lines, 1, size, stderr);
  std::fflush(stderr);
}

}  // namespace mivra::tk
