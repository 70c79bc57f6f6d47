#pragma once

#include <QString>

#include <chrono>

namespace mivra {

inline constexpr std::chrono::milliseconds kToastDuration{1000};

// Asks the platform to close the application, in an orderly way.
void closeApplication();

// Shows `msg` for one second in a small white card over the current screen; the
// screen below takes no input meanwhile. Returns at once.
void showToast(const QString& msg);

}  // namespace mivra
