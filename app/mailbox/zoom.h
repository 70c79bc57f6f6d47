#pragma once

// The mailbox page's zoom level: the steps browsers use, and the level
// remembered across restarts in a file of its own beside the settings file
// (the settings file keeps only the account and server settings).

#include <QString>

namespace mivra {

inline constexpr double kZoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                        1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};

// The next step up (`direction` 1) or down (-1) from `current`; `current` at
// either end stays.
double nextZoom(double current, int direction);

// The level as the notice shows it: "缩放: 110%".
QString describeZoom(double zoom);

// The level kept in <directory>/view.json ({"zoom":1.1}); 1.0 when there is
// none, or none that is readable and within the steps' range.
double readZoom(const QString& directory);
// Keeps `zoom` there, replacing the file in one step. False when it cannot.
bool writeZoom(const QString& directory, double zoom);
// Forgets the level kept there.
void forgetZoom(const QString& directory);

}  // namespace mivra
