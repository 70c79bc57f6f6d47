#pragma once

#include <optional>

namespace mivra {

// Shows `count` on Mivra's icon in the launcher (the dock's or the task
// manager's badge), through the com.canonical.Unity.LauncherEntry signal that
// KDE Plasma's task manager and GNOME's docks read, for Mivra's desktop file
// (application://<desktop file name>.desktop). Nothing (or 0) hides it.
void showLauncherCount(std::optional<int> count);

}  // namespace mivra
