#pragma once

#include "toolkit/export.h"

#include <QString>

namespace mivra::tk {

// Writes one line to the debug console (standard error), UTF-8, flushed at once.
MIVRA_TK_EXPORT void debugPrint(const QString& line);

}  // namespace mivra::tk
