#pragma once

#include "toolkit/export.h"

#include <QString>

namespace mivra::tk {

// Writes one line to the debug console (standard error), UTF-8, flushed at once.
// Control characters in it (a NUL, an end of line, an escape sequence's ESC:
// from a mail link, a page, a server) are written as escapes (escapeControls).
MIVRA_TK_EXPORT void debugPrint(const QString& line);

// `line` with each control character (U+0000-U+001F, U+007F-U+009F) as an
// escape: "\n", "\r", "\t", else "\x1b" or "\u0085".
MIVRA_TK_EXPORT QString escapeControls(const QString& line);

// Writes `lines`, UTF-8 text of whole lines each ending in '\n', as they are:
// for lines written often, composed without QString.
MIVRA_TK_EXPORT void debugPrintUtf8(const char* lines, size_t size);

}  // namespace mivra::tk
