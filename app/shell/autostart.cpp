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

QString entryPath(const QString& configDirectory) {
  return configDirectory + QStringLiteral("/autostart/") + QGuiApplication::desktopFileName() +
         QStringLiteral(".desktop");
}

QString userConfigDirectory() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

}  // namespace

bool writeAutostart(const QString& configDirectory, const QString& installed) {
  QString text;
  if (QFile file(installed); !installed.isEmpty() && file.open(QIODevice::ReadOnly)) {
    text = QString::fromUtf8(file.readAll());
  } else {
    text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Mivra\nExec=%1\nIcon=mivra\nTerminal=false\n")
               .arg(QCoreApplication::applicationFilePath());
  }
  // The Exec line of the main group, without the launcher's field codes
  // (%U, %f…), which a start at login has nothing for, and with --background.
  static const QRegularExpression exec(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption);
  static const QRegularExpression fieldCodes(QStringLiteral("\\s+%[fFuUdDnNickvm]"));
  const QRegularExpressionMatch found = exec.match(text);
  if (!found.hasMatch()) return false;
  QString command = found.captured(1).trimmed();
  command.remove(fieldCodes);
  if (!command.split(u' ').contains(QStringLiteral("--background"))) command += QStringLiteral(" --background");
  text.replace(found.capturedStart(0), found.capturedLength(0), QStringLiteral("Exec=") + command);
  if (!text.contains(QStringLiteral("X-GNOME-Autostart-enabled="))) {
    if (!text.endsWith(u'\n')) text += u'\n';
    // The key belongs to the main group: before any other group.
    const qsizetype next = text.indexOf(QStringLiteral("\n["), 1);
    const QString key = QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    if (next < 0) {
      text += key;
    } else {
      text.insert(next + 1, key);
    }
  }
  const QString path = entryPath(configDirectory);
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  // The user's own file, readable as the desktop expects.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  return file.commit();
}

bool removeAutostart(const QString& configDirectory) {
  const QString path = entryPath(configDirectory);
  return !QFile::exists(path) || QFile::remove(path);
}

bool hasAutostart(const QString& configDirectory) { return QFile::exists(entryPath(configDirectory)); }

bool setStartAtLogin(bool on) {
  const QString config = userConfigDirectory();
  const QString installed = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                   QGuiApplication::desktopFileName() + QStringLiteral(".desktop"));
  const bool done = on ? writeAutostart(config, installed) : removeAutostart(config);
  tk::debugPrint((on ? QStringLiteral("登录系统时启动: 已写入 ") : QStringLiteral("登录系统时启动: 已删除 ")) +
                 entryPath(config) + (done ? QString() : QStringLiteral("（失败）")));
  return done;
}

bool startsAtLogin() { return hasAutostart(userConfigDirectory()); }

}  // namespace mivra
