#include "toolkit/file_modes.h"

#include <QDirIterator>
#include <QFile>
#include <QThreadPool>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace mivra::tk {

namespace {

constexpr mode_t kPrivateMask = 077;
// The user's umask as the process found it; 022 until it is known.
std::atomic<mode_t> usualMask{022};
// The variable set for this process only: its entry in the environment.
char* processOnlyEntry = nullptr;

// Clears the group's and others' bits of `path` where any is set: a folder
// of 0755 becomes 0700, a file of 0644 0600.
void narrow(const QByteArray& path) {
  struct stat status {};
  if (::lstat(path.constData(), &status) != 0 || S_ISLNK(status.st_mode)) return;
  if ((status.st_mode & 077) != 0) ::chmod(path.constData(), status.st_mode & 0700);
}

}  // namespace

void keepNewFilesPrivate() { usualMask = ::umask(kPrivateMask); }

bool giveUsualFileMode(const QString& path) {
  return ::chmod(QFile::encodeName(path).constData(), 0666 & ~usualMask.load()) == 0;
}

void setVariableForProcessOnly(char* entry) {
  if (!std::strchr(entry, '=') || ::putenv(entry) != 0) return;
  processOnlyEntry = entry;
}

// The entry leaves the environment in place, without a new array: the last
// entry takes its slot and the array ends one earlier. A program started
// meanwhile finds the variable absent, not empty (an empty value is a value:
// Qt's X11 plugin, for one, takes it for a choice). Put back at the end.
UsualModes::UsualModes() : kept_(::umask(usualMask.load())) {
  if (!processOnlyEntry) return;
  qsizetype count = 0;
  qsizetype at = -1;
  for (; environ[count]; ++count) {
    if (environ[count] == processOnlyEntry) at = count;
  }
  if (at < 0) return;
  environ[at] = environ[count - 1];
  environ[count - 1] = nullptr;
  removedAt_ = count - 1;
}
UsualModes::~UsualModes() {
  ::umask(mode_t(kept_));
  if (removedAt_ < 0) return;
  // The array as it was left: the slot is free. (Changed meanwhile: putenv.)
  if (environ[removedAt_] == nullptr && (removedAt_ == 0 || environ[removedAt_ - 1] != nullptr)) {
    environ[removedAt_] = processOnlyEntry;
  } else {
    ::putenv(processOnlyEntry);
  }
}

void mendPrivateTree(const QString& directory) {
  const QByteArray top = QFile::encodeName(directory);
  struct stat status {};
  if (::lstat(top.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  narrow(top);
  QThreadPool::globalInstance()->start([directory] {
    QDirIterator entries(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
      narrow(QFile::encodeName(entries.next()));
    }
  });
}

}  // namespace mivra::tk
