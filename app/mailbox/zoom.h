#pragma once

// The mailbox page's zoom level: the steps browsers use, and the level
// remembered across restarts in a file of its own beside the settings file
// (the settings file keeps only the account and server settings).

#include "toolkit/web_view.h"

#include <QString>

namespace mivra {

using tk::kZoomSteps;
using tk::nextZoom;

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
