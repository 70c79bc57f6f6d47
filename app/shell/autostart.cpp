/*
 * Turns the installed desktop file, or a small entry made up here, into the file that starts the
 * program at login. The text is edited as a list of lines and put in place in one step. Nothing is
 * remembered between calls: whether a start at login is on is simply whether that file exists. The
 * functions that take a folder do the work, and the last two call them with the user's own
 * configuration folder.
 */
#include "app/shell/autostart.h"

#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace mivra {

namespace {

// Writing, removing and looking all take the path from here, so the application's desktop file
// name must be set before the first call and stay the same.
QString entryPath(const QString& configDirectory) {
  return configDirectory + QStringLiteral("/autostart/") + QGuiApplication::desktopFileName() +
         QStringLiteral(".desktop");
}

QString userConfigDirectory() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

}  // namespace

bool writeAutostart(const QString& configDirectory, const QString& installed) {
  QStringList lines;
  if (QFile file(installed); !installed.isEmpty() && file.open(QIODevice::ReadOnly)) {
    lines = QString::fromUtf8(file.readAll()).split(u'\n');
  } else {
    // This program, quoted and escaped as the desktop entry format wants.
    QString program = QCoreApplication::applicationFilePath();
    // The backslash goes first: done later, it would double the ones just added, and a$b would
    // become a\\$b instead of a\$b.
    for (const char* special : {"\\", "\"", "`", "$"}) {
      program.replace(QLatin1String(special), QStringLiteral("\\") + QLatin1String(special));
    }
    // A single % begins a field code in an Exec line. Doubled, it also escapes the removal of
    // field codes below.
    program.replace(u'%', QStringLiteral("%%"));
    lines = QStringList{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                        QStringLiteral("Name=Mivra"),      QStringLiteral("Exec=\"%1\"").arg(program),
                        QStringLiteral("Icon=mivra"),      QStringLiteral("Terminal=false")};
  }
  // The main group only: its Exec line without the launcher's field codes
  // (%U, %f…), which a start at login has nothing for, and with
  // --background; no launch feedback (no window comes); started at login.
  const qsizetype begin = lines.indexOf(QStringLiteral("[Desktop Entry]"));
  if (begin < 0) return false;
  // One past the group's last line. With the header at 0, Name at 1, Exec at 2, a blank line at 3
  // and another group at 4, it stops at 4.
  qsizetype end = begin + 1;
  while (end < lines.size() && !lines[end].startsWith(u'[')) ++end;
  static const QRegularExpression fieldCodes(QStringLiteral("\\s+%[fFuUdDnNickvm]"));
  bool hasExec = false;
  // Backwards, so that removing a line moves only lines already seen.
  for (qsizetype i = end - 1; i > begin; --i) {
    const QString key = lines[i].section(u'=', 0, 0).trimmed();
    if (key == u"Exec") {
      // Everything after the first '=', so later ones survive: "Exec=env A=1 mivra %U" becomes
      // "Exec=env A=1 mivra --background".
      QString command = lines[i].section(u'=', 1);
      command.remove(fieldCodes);
      command = command.trimmed();
      if (!command.split(u' ').contains(QStringLiteral("--background"))) command += QStringLiteral(" --background");
      lines[i] = QStringLiteral("Exec=") + command;
      hasExec = true;
    } else if (key == u"StartupNotify" || key == u"X-GNOME-Autostart-enabled") {
      // Dropped here because both keys are added below; a key may stand only once in a group.
      lines.removeAt(i);
      --end;
    }
  }
  if (!hasExec) return false;
  // After the group's last entry, before the blank lines that end it.
  qsizetype at = end;
  while (at > begin + 1 && lines[at - 1].trimmed().isEmpty()) --at;
  // Both go in at the same index, so StartupNotify, inserted second, ends up first.
  lines.insert(at, QStringLiteral("X-GNOME-Autostart-enabled=true"));
  lines.insert(at, QStringLiteral("StartupNotify=false"));
  QString text = lines.join(u'\n');
  if (!text.endsWith(u'\n')) text += u'\n';
  const QString path = entryPath(configDirectory);
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Not checked here: QSaveFile remembers a failed write, and commit() then returns false and
  // leaves the earlier entry as it was.
  file.write(text.toUtf8());
  // The user's own file, readable as the desktop expects.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  return file.commit();
}

// An entry that is already missing counts as removed.
bool removeAutostart(const QString& configDirectory) {
  const QString path = entryPath(configDirectory);
  return !QFile::exists(path) || QFile::remove(path);
}

bool hasAutostart(const QString& configDirectory) { return QFile::exists(entryPath(configDirectory)); }

bool setStartAtLogin(bool on) {
  const QString config = userConfigDirectory();
  // Empty when no such desktop file is installed, which makes writeAutostart build its own entry.
  const QString installed = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                   QGuiApplication::desktopFileName() + QStringLiteral(".desktop"));
  const bool done = on ? writeAutostart(config, installed) : removeAutostart(config);
  tk::debugPrint((on ? QStringLiteral("登录系统时启动: 已写入 ") : QStringLiteral("登录系统时启动: 已删除 ")) +
                 entryPath(config) + (done ? QString() : QStringLiteral("（失败）")));
  return done;
}

bool startsAtLogin() { return hasAutostart(userConfigDirectory()); }

}  // namespace mivra
