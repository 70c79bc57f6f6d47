#include "toolkit/file_modes.h"

#include <QDirIterator>
#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <sys/stat.h>

extern char** environ;

namespace mivra::tk {

namespace {

constexpr mode_t kPrivateMask = 077;
// The user's umask as the process found it; 022 until it is known.
std::atomic<mode_t> usualMask{022};
// A variable in the environment whose value is this process's alone: where
// its value lies in the entry (which lives as long as the process), how much
// room it has, what the process gives it and what it inherited.
struct ProcessOnly {
  QByteArray name;
  char* entry = nullptr;  // "NAME=value"
  char* value = nullptr;
  qsizetype room = 0;
  QByteArray own;
  std::optional<QByteArray> inherited;
};
constexpr int kProcessOnlyMost = 4;
ProcessOnly processOnly[kProcessOnlyMost];
int processOnlyCount = 0;
// How many UsualModes live: only the outermost puts the values back.
std::atomic<int> usualDepth{0};
// The entries of variables that the process did not inherit, taken out of
// the environment while a UsualModes lives.
char* takenOut[kProcessOnlyMost] = {};
int takenOutCount = 0;
qsizetype takenOutFrom = -1;  // where the array ended once they were out

ProcessOnly* processOnlyNamed(const char* name) {
  for (int i = 0; i < processOnlyCount; ++i) {
    if (processOnly[i].name == name) return &processOnly[i];
  }
  return nullptr;
}

// Writes `value` (which fits) into the entry in place, ending it there.
void putInPlace(const ProcessOnly& entry, const QByteArray& value) {
  std::memcpy(entry.value, value.constData(), size_t(value.size()));
  entry.value[value.size()] = '\0';
}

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
  if (!equals || processOnlyCount == kProcessOnlyMost || ::putenv(entry) != 0) return;
  ProcessOnly& added = processOnly[processOnlyCount++];
  added.name = QByteArray(entry, equals - entry);
  added.entry = entry;
  added.value = equals + 1;
  added.own = QByteArray(equals + 1);
  added.room = added.own.size();
}

void reserveVariableForProcessOnly(const char* name, int room) {
  if (processOnlyCount == kProcessOnlyMost || processOnlyNamed(name)) return;
  std::optional<QByteArray> inherited;
  if (const char* value = std::getenv(name)) inherited = QByteArray(value);
  const QByteArray kept = inherited.value_or(QByteArray());
  const qsizetype size = std::max<qsizetype>(room, kept.size());
  const auto nameSize = qsizetype(std::strlen(name));
  // Lives as long as the process: the environment holds it.
  char* entry = new char[size_t(nameSize + 1 + size + 1)];
  std::memcpy(entry, name, size_t(nameSize));
  entry[nameSize] = '=';
  ProcessOnly& added = processOnly[processOnlyCount];
  added.name = name;
  added.entry = entry;
  added.value = entry + nameSize + 1;
  added.room = size;
  added.own = kept;
  added.inherited = inherited;
  putInPlace(added, kept);
  if (::putenv(entry) != 0) {
    delete[] entry;
    added = ProcessOnly();
    return;
  }
  ++processOnlyCount;
}

std::optional<QByteArray> inheritedValue(const char* name) {
  const ProcessOnly* entry = processOnlyNamed(name);
  return entry ? entry->inherited : std::nullopt;
}

bool setProcessOnlyValue(const char* name, const QByteArray& value) {
  ProcessOnly* entry = processOnlyNamed(name);
  if (!entry || value.size() > entry->room || value.contains('\0')) return false;
  entry->own = value;
  if (usualDepth.load() == 0) putInPlace(*entry, value);
  return true;
}

// A variable that the process inherited gets that value back in place. One
// that it did not leaves the environment, without a new array: the last entry
// takes its slot and the array ends one earlier, so that a program started
// meanwhile finds it absent, not empty (an empty value is a value: Qt's X11
// plugin, for one, takes it for a choice). All are put back at the end.
UsualModes::UsualModes() : kept_(::umask(usualMask.load())) {
  if (usualDepth.fetch_add(1) != 0) return;
  qsizetype count = 0;
  while (environ[count]) ++count;
  takenOutCount = 0;
  for (int i = 0; i < processOnlyCount; ++i) {
    ProcessOnly& each = processOnly[i];
    if (each.inherited) {
      putInPlace(each, *each.inherited);
      continue;
    }
    for (qsizetype at = 0; at < count; ++at) {
      if (environ[at] != each.entry) continue;
      environ[at] = environ[count - 1];
      environ[--count] = nullptr;
      takenOut[takenOutCount++] = each.entry;
      break;
    }
  }
  takenOutFrom = count;
}
UsualModes::~UsualModes() {
  ::umask(mode_t(kept_));
  if (usualDepth.fetch_sub(1) != 1) return;
  for (int i = 0; i < processOnlyCount; ++i) putInPlace(processOnly[i], processOnly[i].own);
  // The array as it was left: the slots are free. (Changed meanwhile: putenv.)
  const bool asLeft = environ[takenOutFrom] == nullptr && (takenOutFrom == 0 || environ[takenOutFrom - 1] != nullptr);
  for (int i = 0; i < takenOutCount; ++i) {
    if (asLeft) {
      environ[takenOutFrom + i] = takenOut[i];
    } else {
      ::putenv(takenOut[i]);
    }
  }
  takenOutCount = 0;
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
