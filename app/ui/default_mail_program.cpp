#include "app/ui/default_mail_program.h"

#include "toolkit/debug_print.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace mivra {

namespace {

constexpr char kMailLinks[] = "x-scheme-handler/mailto";
constexpr char kDefaults[] = "[Default Applications]";

QString ownEntry() { return QGuiApplication::desktopFileName() + QStringLiteral(".desktop"); }

// The desktops named in XDG_CURRENT_DESKTOP, as their own lists are named
// ("gnome" for gnome-mimeapps.list).
QStringList currentDesktops() {
  QStringList desktops;
  for (const QString& name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts)) {
    desktops << name.toLower();
  }
  return desktops;
}

// The lists in the order the XDG rules read them: the user's configuration,
// the system's, then the applications' folders; the desktop's own list of
// each folder before the common one.
QStringList mimeappsLists() {
  QStringList folders{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
  const QString configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
  folders << configDirs.split(u':', Qt::SkipEmptyParts);
  folders << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
  const QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
  for (const QString& folder : dataDirs.split(u':', Qt::SkipEmptyParts))
    folders << folder + QStringLiteral("/applications");
  QStringList lists;
  for (const QString& folder : folders) {
    for (const QString& desktop : currentDesktops())
      lists << folder + u'/' + desktop + QStringLiteral("-mimeapps.list");
    lists << folder + QStringLiteral("/mimeapps.list");
  }
  return lists;
}

// The entries that `list` names for mail links as the default, or nothing
// when it names none.
std::optional<QStringList> defaultsIn(const QString& list) {
  QFile file(list);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  bool inDefaults = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      inDefaults = line == QLatin1String(kDefaults);
    } else if (inDefaults && line.section(u'=', 0, 0).trimmed() == QLatin1String(kMailLinks)) {
      return line.section(u'=', 1).split(u';', Qt::SkipEmptyParts);
    }
  }
  return std::nullopt;
}

}  // namespace

QString defaultMailProgram() {
  for (const QString& list : mimeappsLists()) {
    if (const std::optional<QStringList> entries = defaultsIn(list); entries && !entries->isEmpty()) {
      return entries->first().trimmed();
    }
  }
  return {};
}

bool isDefaultMailProgram() { return defaultMailProgram() == ownEntry(); }

bool makeDefaultMailProgram() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString path = folder + QStringLiteral("/mimeapps.list");
  QStringList lines;
  if (QFile file(path); file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  }
  const QString entry = QLatin1String(kMailLinks) + u'=' + ownEntry() + u';';
  // In place of the one there, else at the head of the section, else in a
  // section of its own.
  qsizetype section = -1;
  bool done = false;
  for (qsizetype i = 0; i < lines.size() && !done; ++i) {
    const QString line = lines[i].trimmed();
    if (line.startsWith(u'[')) {
      section = line == QLatin1String(kDefaults) ? i : -1;
    } else if (section >= 0 && line.section(u'=', 0, 0).trimmed() == QLatin1String(kMailLinks)) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    const qsizetype header = lines.indexOf(QLatin1String(kDefaults));
    if (header >= 0) {
      lines.insert(header + 1, entry);
    } else {
      lines << QLatin1String(kDefaults) << entry;
    }
  }
  QDir().mkpath(folder);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write((lines.join(u'\n') + u'\n').toUtf8());
  const bool written = file.commit();
  tk::debugPrint((written ? QStringLiteral("已设为默认邮件程序: ") : QStringLiteral("无法设为默认邮件程序: ")) + path);
  return written && isDefaultMailProgram();
}

QAction* defaultMailProgramAction(QObject* parent) {
  auto* action = new QAction(QStringLiteral("设为默认邮件程序"), parent);
  action->setCheckable(true);
  refreshDefaultMailProgramAction(action);
  QObject::connect(action, &QAction::triggered, action, [action] {
    // Only ever set from here, never unset: another program is chosen in
    // the desktop's settings.
    if (!isDefaultMailProgram()) makeDefaultMailProgram();
    refreshDefaultMailProgramAction(action);
  });
  return action;
}

void refreshDefaultMailProgramAction(QAction* action) {
  const bool isDefault = isDefaultMailProgram();
  action->setChecked(isDefault);
  action->setEnabled(!isDefault);
}

}  // namespace mivra
