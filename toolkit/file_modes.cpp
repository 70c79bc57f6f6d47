#include "toolkit/file_modes.h"

#include <QDirIterator>
#include <QFile>
#include <QThreadPool>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace mivra::tk {

namespace {

constexpr mode_t kPrivateMask = 077;
// The user's umask as the process found it; 022 until it is known.
std::atomic<mode_t> usualMask{022};
// The first character of the value of the variable set for this process
// only; its entry in the environment.
char* processOnlyValue = nullptr;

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
  char* equals = std::strchr(entry, '=');
  if (!equals || ::putenv(entry) != 0) return;
  processOnlyValue = equals + 1;
}

UsualModes::UsualModes() : kept_(::umask(usualMask.load())) {
  if (processOnlyValue) std::swap(keptValue_, *processOnlyValue);
}
UsualModes::~UsualModes() {
  ::umask(mode_t(kept_));
  if (processOnlyValue && keptValue_) std::swap(keptValue_, *processOnlyValue);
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
