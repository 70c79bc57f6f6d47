#pragma once

// Mivra as the desktop's mail program: the handler of mail links
// (x-scheme-handler/mailto), as the XDG rules for default applications have
// it (mimeapps.list), and as `xdg-mime default` sets it. Mivra's desktop
// entry must be where the desktop looks for one ($XDG_DATA_HOME and
// $XDG_DATA_DIRS, "applications"): a copy that is not installed (a build
// tree, a copied folder) installs a user's entry of its own first, naming the
// running program.

#include <QString>

#include <functional>

class QAction;
class QObject;

namespace mivra {

// The desktop entry that the desktop opens mail links with now (the first that
// a mimeapps.list names, in the XDG order), or empty.
QString defaultMailProgram();
// Where Mivra's desktop entry is found by the desktop (the first of the
// applications folders that holds it), or empty.
QString installedMailProgramEntry();
// The Exec value of a desktop entry for `program` taking a mail link:
// the program quoted where the Desktop Entry rules want it, then "%u".
QString desktopExecFor(const QString& program);

// Whether Mivra is the desktop's mail program, as the desktop itself tells
// it (`xdg-mime query default`, else the mimeapps.list files in the XDG
// order when xdg-mime is missing or gives no answer in time), and its entry
// is where the desktop looks. `done` gets the answer, on the thread of
// `context`, unless `context` is gone by then.
void queryDefaultMailProgram(QObject* context, std::function<void(bool)> done);
// The same, waiting for the answer.
bool isDefaultMailProgram();

// Makes Mivra's desktop entry the default for mail links, in the user's own
// mimeapps.list ($XDG_CONFIG_HOME/mimeapps.list), keeping what else it
// holds, after installing the user's entry where none is found. False, with
// the reason for the user in `whyNot`, when it cannot.
bool makeDefaultMailProgram(QString* whyNot = nullptr);

// "设为默认邮件程序": checked (and not to be unchecked, as browsers have it)
// while Mivra is the default; otherwise it makes Mivra the default, only when
// chosen, and says why when it cannot. `refresh` brings it up to date (the
// user may have chosen another program since); the answer comes a moment
// later. Without `askNow` the desktop is not asked until the first refresh:
// the question is a dozen programs started (xdg-mime is a shell script),
// which a caller on a busy moment puts off.
QAction* defaultMailProgramAction(QObject* parent, bool askNow = true);
void refreshDefaultMailProgramAction(QAction* action);

}  // namespace mivra
