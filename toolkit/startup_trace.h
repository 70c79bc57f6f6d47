#pragma once

// Marks of the start-up's stages, for the start-up benchmark. Off unless a
// program turns them on; a mark costs one branch then.

#include "toolkit/export.h"

#include <utility>
#include <vector>

namespace mivra::tk {

// Turns the marks on; `startNanoseconds` is the process's start on
// CLOCK_REALTIME, as the program that started it took it.
MIVRA_TK_EXPORT void enableStartupTrace(long long startNanoseconds);
MIVRA_TK_EXPORT void startupMark(const char* stage);
// The stages so far, each with its milliseconds since the process started.
MIVRA_TK_EXPORT std::vector<std::pair<const char*, double>> startupMarks();

}  // namespace mivra::tk
