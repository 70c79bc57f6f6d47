#include "app/ui/default_mail_program.h"

#include "toolkit/debug_print.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <optional>

namespace mivra {

namespace {

constexpr char kMailLinks[] = "x-scheme-handler/mailto";
constexpr char kDefaults[] = "[Default Applications]";
constexpr char kMainGroup[] = "[Desktop Entry]";
// Marks the user's entry that Mivra installed itself, to be brought up to
// date when another copy of Mivra runs.
constexpr char kOwnCopyKey[] = "X-Mivra-User-Entry";
constexpr int kQueryMilliseconds = 5000;
constexpr int kDatabaseMilliseconds = 5000;

QString ownEntry() { return QGuiApplication::desktopFileName() + QStringLiteral(".desktop"); }

QString dataHome() {
  const QString set = qEnvironmentVariable("XDG_DATA_HOME");
  return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.local/share");
}

QStringList dataDirs() {
  QStringList dirs;
  for (const QString& dir : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) dirs << dir;
  }
  if (dirs.isEmpty()) dirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
  return dirs;
}

// The folders where the desktop looks for applications' entries, in its
// order: the user's, then the system's.
QStringList applicationFolders() {
  QStringList folders{dataHome() + QStringLiteral("/applications")};
  for (const QString& dir : dataDirs()) folders << dir + QStringLiteral("/applications");
  return folders;
}

QString userApplications() { return dataHome() + QStringLiteral("/applications"); }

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
  folders << applicationFolders();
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

// The program (the first argument) of an Exec value and what follows it.
std::pair<QString, QString> splitExec(const QString& value) {
  const QString exec = value.trimmed();
  qsizetype end = 0;
  if (exec.startsWith(u'"')) {
    // Up to the closing quote, past the escaped characters.
    end = 1;
    while (end < exec.size() && exec[end] != u'"') end += exec[end] == u'\\' ? 2 : 1;
    end = std::min(end + 1, exec.size());
  } else {
    while (end < exec.size() && exec[end] != u' ' && exec[end] != u'\t') ++end;
  }
  return {exec.left(end), exec.mid(end).trimmed()};
}

// The desktop entry to copy: Mivra's own installed beside the program (a
// copied install folder), else the one built into the program, else the
// keys that every entry of Mivra's holds.
QStringList sourceEntryLines() {
  const QString id = ownEntry();
  for (const QString& path :
       {QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/applications/") + id),
        QStringLiteral(":/desktop/") + id}) {
    if (QFile file(path); file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
      if (lines.contains(QLatin1String(kMainGroup))) return lines;
    }
  }
  return {QLatin1String(kMainGroup),
          QStringLiteral("Type=Application"),
          QStringLiteral("Name=Mivra"),
          QStringLiteral("Exec=Mivra %u"),
          QStringLiteral("Icon=mivra"),
          QStringLiteral("Terminal=false"),
          QStringLiteral("Categories=Network;Email;"),
          QStringLiteral("MimeType=x-scheme-handler/mailto;")};
}

// The user's entry for this program: the source's keys, each Exec naming
// this program (the main group's taking a mail link), no TryExec, and the
// mark of Mivra's own copy.
QString userEntryText() {
  QStringList lines = sourceEntryLines();
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  const QString program = QCoreApplication::applicationFilePath();
  bool inMain = false;
  qsizetype mainEnd = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.startsWith(u'[')) {
      if (inMain) mainEnd = i;
      inMain = line == QLatin1String(kMainGroup);
      continue;
    }
    const QString key = line.section(u'=', 0, 0).trimmed();
    if (key == u"TryExec" || key == QLatin1String(kOwnCopyKey)) {
      lines.removeAt(i--);
    } else if (key == u"Exec") {
      const QString arguments = splitExec(line.section(u'=', 1)).second;
      lines[i] = QStringLiteral("Exec=") +
                 (inMain ? desktopExecFor(program)
                         : desktopExecFor(program).chopped(3) + (arguments.isEmpty() ? QString() : u' ' + arguments));
    }
  }
  if (inMain) mainEnd = lines.size();
  // After the main group's last entry, before the blank lines that end it.
  while (mainEnd > 1 && lines[mainEnd - 1].trimmed().isEmpty()) --mainEnd;
  if (mainEnd > 0) lines.insert(mainEnd, QLatin1String(kOwnCopyKey) + QStringLiteral("=true"));
  return lines.join(u'\n') + u'\n';
}

// Whether `path` is an entry that Mivra installed itself, naming another
// program than this one (another build, a copy moved since).
bool isStaleOwnCopy(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  const QString text = QString::fromUtf8(file.readAll());
  return text.contains(QLatin1String(kOwnCopyKey) + QStringLiteral("=true")) && text != userEntryText();
}

// Installs the user's entry where none of Mivra's is found (or Mivra's own
// copy names another program); the desktop's database of that folder is
// brought up to date where its tool is. False, with the reason, when the
// folder cannot be written.
bool installUserEntry(QString* whyNot) {
  const QString found = installedMailProgramEntry();
  const QString folder = userApplications();
  const QString path = folder + u'/' + ownEntry();
  if (!found.isEmpty() && !(found == path && isStaleOwnCopy(found))) return true;
  QSaveFile file(path);
  const bool written = QDir().mkpath(folder) && file.open(QIODevice::WriteOnly | QIODevice::Text) &&
                       file.write(userEntryText().toUtf8()) >= 0 &&
                       file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ReadOther) &&
                       file.commit();
  if (!written) {
    tk::debugPrint(QStringLiteral("无法设为默认邮件程序: ") + path);
    if (whyNot) {
      *whyNot = QStringLiteral("桌面找不到 Mivra 的桌面文件（%1），而文件夹 %2 无法写入。"
                               "请让这个文件夹可以写入，或者安装 Mivra 的软件包，然后再试一次。")
                    .arg(ownEntry(), folder);
    }
    return false;
  }
  tk::debugPrint(QStringLiteral("已安装桌面文件: ") + path);
  const QString database = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  if (!database.isEmpty()) {
    QProcess update;
    update.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    update.setStandardOutputFile(QProcess::nullDevice());
    update.start(database, {folder});
    if (!update.waitForFinished(kDatabaseMilliseconds)) update.kill();
    update.waitForFinished(1000);
  }
  return true;
}

// Whether the desktop's answer for mail links names Mivra's entry, found.
bool isOwnAnswer(const QString& answer) {
  return answer.trimmed() == ownEntry() && !installedMailProgramEntry().isEmpty();
}

bool listsNameOwnEntry() { return isOwnAnswer(defaultMailProgram()); }

QStringList queryArguments() { return {QStringLiteral("query"), QStringLiteral("default"), QLatin1String(kMailLinks)}; }

void showWhyNot(const QString& reason) {
  QWidget* window = QApplication::activeWindow();
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Mivra"), QStringLiteral("无法设为默认邮件程序"),
                              QMessageBox::NoButton, window);
  box->setInformativeText(reason);
  box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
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

QString installedMailProgramEntry() {
  for (const QString& folder : applicationFolders()) {
    const QString path = folder + u'/' + ownEntry();
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

QString desktopExecFor(const QString& program) {
  // The quoting rules, then the string's own escapes (read first), then the
  // launcher's field code.
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  QString argument = program;
  argument.replace(u'%', QStringLiteral("%%"));
  if (std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); })) {
    for (const char* special : {"\\", "\"", "`", "$"}) {
      argument.replace(QLatin1String(special), QStringLiteral("\\") + QLatin1String(special));
    }
    argument = u'"' + argument + u'"';
  }
  argument.replace(u'\\', QStringLiteral("\\\\"));
  argument.replace(u'\n', QStringLiteral("\\n"));
  argument.replace(u'\t', QStringLiteral("\\t"));
  argument.replace(u'\r', QStringLiteral("\\r"));
  return argument + QStringLiteral(" %u");
}

void queryDefaultMailProgram(QObject* context, std::function<void(bool)> done) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) {
    done(listsNameOwnEntry());
    return;
  }
  auto* process = new QProcess(context);
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // (A process ended as its context goes may still report: no answer then.)
  auto answered = std::make_shared<bool>(false);
  const auto answer = [process, answered, done, alive = QPointer<QObject>(context)](std::optional<bool> named) {
    if (*answered || !alive) return;
    *answered = true;
    process->deleteLater();
    done(named ? *named : listsNameOwnEntry());
  };
  QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit) {
      answer(std::nullopt);  // killed at the end of its time: no answer
      return;
    }
    // (It ends with a failure when it knows of no default.)
    answer(code == 0 && isOwnAnswer(QString::fromUtf8(process->readAllStandardOutput())));
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [answer](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) answer(std::nullopt);
  });
  QTimer::singleShot(kQueryMilliseconds, process, [process] { process->kill(); });
  process->start(xdgMime, queryArguments());
}

bool isDefaultMailProgram() {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return listsNameOwnEntry();
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(xdgMime, queryArguments());
  if (!process.waitForFinished(kQueryMilliseconds)) {
    process.kill();
    process.waitForFinished(1000);
    return listsNameOwnEntry();
  }
  if (process.exitStatus() != QProcess::NormalExit) return listsNameOwnEntry();
  return process.exitCode() == 0 && isOwnAnswer(QString::fromUtf8(process.readAllStandardOutput()));
}

bool makeDefaultMailProgram(QString* whyNot) {
  // Never a list naming an entry that the desktop does not find.
  if (!installUserEntry(whyNot)) return false;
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
  QSaveFile file(path);
  const bool written = QDir().mkpath(folder) && file.open(QIODevice::WriteOnly | QIODevice::Text) &&
                       file.write((lines.join(u'\n') + u'\n').toUtf8()) >= 0 && file.commit();
  tk::debugPrint((written ? QStringLiteral("已设为默认邮件程序: ") : QStringLiteral("无法设为默认邮件程序: ")) + path);
  if (!written && whyNot) {
    *whyNot = QStringLiteral("无法写入 %1。请让这个文件可以写入，然后再试一次。").arg(path);
  }
  return written;
}

QAction* defaultMailProgramAction(QObject* parent, bool askNow) {
  auto* action = new QAction(QStringLiteral("设为默认邮件程序"), parent);
  action->setCheckable(true);
  if (askNow) refreshDefaultMailProgramAction(action);
  QObject::connect(action, &QAction::triggered, action, [action] {
    // Only ever set from here, never unset: another program is chosen in
    // the desktop's settings. Checked only once the desktop says so.
    action->setChecked(false);
    QString whyNot;
    if (!makeDefaultMailProgram(&whyNot)) {
      showWhyNot(whyNot);
      refreshDefaultMailProgramAction(action);
      return;
    }
    action->setEnabled(false);  // until the desktop has answered
    queryDefaultMailProgram(action, [action](bool isDefault) {
      action->setChecked(isDefault);
      action->setEnabled(!isDefault);
      if (isDefault) return;
      const QString other = defaultMailProgram();
      tk::debugPrint(QStringLiteral("无法设为默认邮件程序: ") + QStringLiteral("桌面仍然使用 ") + other);
      showWhyNot(QStringLiteral("Mivra 已写入桌面的设置，但桌面打开邮件链接时仍然使用%1。"
                                "请在桌面的“默认应用程序”设置中选择 Mivra。")
                     .arg(other.isEmpty() || other == ownEntry() ? QStringLiteral("其他程序") : u' ' + other));
    });
  });
  return action;
}

void refreshDefaultMailProgramAction(QAction* action) {
  // One question at a time; the answer applies to the action as it is then.
  if (action->property("mivraAsking").toBool()) return;
  action->setProperty("mivraAsking", true);
  queryDefaultMailProgram(action, [action](bool isDefault) {
    action->setProperty("mivraAsking", false);
    action->setChecked(isDefault);
    action->setEnabled(!isDefault);
  });
}

}  // namespace mivra
