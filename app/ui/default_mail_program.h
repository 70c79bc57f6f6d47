#pragma once

// Mivra as the desktop's mail program: the handler of mail links
// (x-scheme-handler/mailto), as the XDG rules for default applications have
// it (mimeapps.list), and as `xdg-mime default` sets it.

#include <QString>

class QAction;
class QObject;

namespace mivra {

// The desktop entry that the desktop opens mail links with now (the first that
// a mimeapps.list names, in the XDG order), or empty.
QString defaultMailProgram();
// True when it is Mivra's own.
bool isDefaultMailProgram();
// Makes Mivra's desktop entry the default for mail links, in the user's own
// mimeapps.list ($XDG_CONFIG_HOME/mimeapps.list), keeping what else it
// holds. False when it cannot be written.
bool makeDefaultMailProgram();

// "设为默认邮件程序": checked (and not to be unchecked, as browsers have it)
// while Mivra is the default; otherwise it makes Mivra the default, only when
// chosen. `refresh` brings it up to date (the user may have chosen another
// program since).
QAction* defaultMailProgramAction(QObject* parent);
void refreshDefaultMailProgramAction(QAction* action);

}  // namespace mivra
