#pragma once

#include "toolkit/export.h"

#include <QString>

namespace mivra::tk {

// Writes one line to the debug console (standard error), UTF-8, flushed at once.
MIVRA_TK_EXPORT void debugPrint(const QString& line);

// Writes `lines`, UTF-8 text of whole lines each ending in '\n', as they are:
// for lines written often, composed without QString.
MIVRA_TK_EXPORT void debugPrintUtf8(const char* lines, size_t size);

}  // namespace mivra::tk
