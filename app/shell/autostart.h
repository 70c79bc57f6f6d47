#pragma once

#include <QString>

namespace mivra {

// Mivra's XDG autostart entry (<config>/autostart/<desktop file name>.desktop):
// the installed desktop file (`installed`; a plain entry for this program
// when there is none) with `--background` added to its Exec line, so that a
// start at login signs in without a window. `configDirectory` is the user's
// configuration folder (~/.config).
bool writeAutostart(const QString& configDirectory, const QString& installed);
bool removeAutostart(const QString& configDirectory);
bool hasAutostart(const QString& configDirectory);

// The same in the user's own configuration folder, from the desktop file
// that the system has installed for Mivra.
bool setStartAtLogin(bool on);
bool startsAtLogin();

}  // namespace mivra
