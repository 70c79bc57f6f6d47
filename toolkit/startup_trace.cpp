/*
 * Appends stage times to a process-wide list, measured from the start that enableStartupTrace()
 * sets.
 */
#include "toolkit/startup_trace.h"

#include <ctime>

namespace mivra::tk {

namespace {

bool enabled = false;
long long start = 0;
std::vector<std::pair<const char*, double>> marks;

long long now() {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  return time.tv_sec * 1000000000LL + time.tv_nsec;
}

}  // namespace

void enableStartupTrace(long long startNanoseconds) {
  enabled = true;
  start = startNanoseconds;
}

void startupMark(const char* stage) {
  // Only the pointer is stored, so `stage` must outlive the list, as a string literal does.
  if (enabled) marks.emplace_back(stage, double(now() - start) / 1e6);
}

std::vector<std::pair<const char*, double>> startupMarks() { return marks; }

}  // namespace mivra::tk
