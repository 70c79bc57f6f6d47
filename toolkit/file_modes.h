#pragma once

// Who may read what the process leaves on disk. The profile (settings, the
// web engine's cookies, cache and storage) is the user's alone; a file that
// the user saves for himself (a download, a printed PDF) gets the modes his
// own umask gives, as any program's would.

#include "toolkit/export.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mivra::tk {

// From now on, files and folders that the process (and the processes it
// starts) makes are its owner's alone: 0600 and 0700 (umask 077). Call once,
// first thing.
MIVRA_TK_EXPORT void keepNewFilesPrivate();

// Gives the file at `path` the modes a new file gets under the user's own
// umask (0666 less it; 0644 under the usual 022). Returns false when they
// cannot be set.
MIVRA_TK_EXPORT bool giveUsualFileMode(const QString& path);

// Puts `entry` ("NAME=value", a buffer that lives as long as the process) in
// the environment for this process alone: while a UsualModes lives, it is
// out of the environment, so that a program started then finds it absent.
// (Taken out and put back in place, the array never made anew: no other
// thread's getenv meets an environment being rebuilt.) For a variable that
// was not set; up to four such entries, with those below; call before any
// thread starts.
MIVRA_TK_EXPORT void setVariableForProcessOnly(char* entry);

// Puts `name` in the environment with room for a value of this process's own
// of up to `room` bytes, set later by setProcessOnlyValue; until then it
// keeps the value the process inherited (empty when it inherited none).
// While a UsualModes lives, the variable has the inherited value again (or
// is absent, as above), so that a program started then runs with the user's
// own.
// Call before any thread starts; the value may change later, in place.
MIVRA_TK_EXPORT void reserveVariableForProcessOnly(const char* name, int room);
// The value that `name` inherited, or nothing when it was not set; for a
// variable reserved above.
MIVRA_TK_EXPORT std::optional<QByteArray> inheritedValue(const char* name);
// Gives the reserved `name` this value for the process from now on. False,
// and nothing changes, when it was not reserved or the value does not fit.
MIVRA_TK_EXPORT bool setProcessOnlyValue(const char* name, const QByteArray& value);

// For its lifetime, files, folders and programs that the process makes or
// starts get the user's own modes (his umask) and environment (without the
// variables set for the process only): a folder of his made for a download,
// a program of his that opens a link.
class MIVRA_TK_EXPORT UsualModes {
 public:
  UsualModes();
  ~UsualModes();
  UsualModes(const UsualModes&) = delete;
  UsualModes& operator=(const UsualModes&) = delete;

 private:
  unsigned int kept_;
};

// Narrows `directory` to 0700 at once when it is wider, and then, off the
// calling thread, everything in it: folders to 0700, files to 0600 (symbolic
// links are left alone). Does nothing when it does not exist.
MIVRA_TK_EXPORT void mendPrivateTree(const QString& directory);

}  // namespace mivra::tk
