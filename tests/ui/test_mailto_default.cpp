#include "app/ui/default_mail_program.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace mivra;

namespace {

constexpr char kEntry[] = "io.github.mivra.Mivra.desktop";

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the desktop's own tool names for mail links.
QString xdgMimeDefault() {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("xdg-mime")),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
  process.waitForFinished(10000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The text of the message box showing, or empty.
QString shownReason() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
      return box->text() + u'\n' + box->informativeText();
    }
  }
  return {};
}

}  // namespace

// Mivra as the desktop's mail program from where it is not installed (this
// test's program stands for a build tree's): a user's entry of its own,
// named by mimeapps.list, as the real xdg-mime reads them in the test's own
// XDG folders; and the reason, with no check mark, where it cannot.
class MailtoDefaultTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.mivra.Mivra"));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty(), "xdg-utils is not installed");
  }

  void init() {
    home_.emplace();
    QVERIFY(home_->isValid());
    // Nothing of the machine's: its own applications folders hold none.
    qputenv("HOME", home_->path().toUtf8());
    qputenv("XDG_DATA_HOME", (home_->path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_->path() + "/config").toUtf8());
    qputenv("XDG_DATA_DIRS", (home_->path() + "/system").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home_->path() + "/system-config").toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    QDir().mkpath(home_->path() + "/system/applications");
  }
  void cleanup() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(window)) delete window;
    }
    home_.reset();
  }

  // The program named as the Desktop Entry rules want it: quoted where it
  // holds a reserved character, the quoting's escapes, then the string's.
  void exec_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/work/build/bin/Mivra"
                           << "/work/build/bin/Mivra %u";
    QTest::newRow("a space") << "/opt/my mail/Mivra"
                             << "\"/opt/my mail/Mivra\" %u";
    QTest::newRow("quote, dollar, backquote") << "/tmp/a\"b$c`d/Mivra"
                                              << "\"/tmp/a\\\\\"b\\\\$c\\\\`d/Mivra\" %u";
    QTest::newRow("a backslash") << R"(/tmp/a\b/Mivra)"
                                 << R"("/tmp/a\\\\b/Mivra" %u)";
    QTest::newRow("a percent sign") << "/tmp/100%/Mivra"
                                    << "/tmp/100%%/Mivra %u";
    QTest::newRow("Chinese") << QString::fromUtf8("/home/王/程序/Mivra") << QString::fromUtf8("/home/王/程序/Mivra %u");
  }
  void exec() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(desktopExecFor(program), exec);
  }

  void fromWhereItIsNotInstalled() {
    const QString applications = home_->path() + "/data/applications";
    QVERIFY(installedMailProgramEntry().isEmpty());
    QVERIFY(!isDefaultMailProgram());
    QAction* action = defaultMailProgramAction(this);
    QTest::qWait(1500);  // the first answer
    QVERIFY(!action->isChecked());
    QVERIFY(action->isEnabled());
    action->trigger();
    const QString entry = applications + u'/' + QLatin1String(kEntry);
    QCOMPARE(installedMailProgramEntry(), entry);
    const QString text = readAll(entry);
    const QStringList lines = text.split(u'\n');
    QVERIFY2(lines.contains("Exec=" + desktopExecFor(QCoreApplication::applicationFilePath())), qPrintable(text));
    QVERIFY2(lines.contains("MimeType=x-scheme-handler/mailto;"), qPrintable(text));
    QVERIFY2(lines.contains("Name=Mivra"), qPrintable(text));
    QCOMPARE(xdgMimeDefault(), QLatin1String(kEntry));
    QTRY_VERIFY_WITH_TIMEOUT(action->isChecked(), 10000);
    QVERIFY(!action->isEnabled());
    QVERIFY(isDefaultMailProgram());
    QVERIFY(shownReason().isEmpty());
    // The entry gone (another copy removed it): no longer the default, though
    // mimeapps.list still names it.
    QVERIFY(QFile::remove(entry));
    QVERIFY(!isDefaultMailProgram());
    refreshDefaultMailProgramAction(action);
    QTRY_VERIFY_WITH_TIMEOUT(!action->isChecked(), 10000);
    QVERIFY(action->isEnabled());
  }

  // Without xdg-mime on the PATH: the mimeapps.list files in the XDG order,
  // and the entry where the desktop looks.
  void withoutXdgMime() {
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([path] { qputenv("PATH", path); });
    qputenv("PATH", (home_->path() + "/no-programs").toUtf8());
    QVERIFY(QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty());
    QVERIFY(!isDefaultMailProgram());
    QVERIFY(makeDefaultMailProgram());
    QVERIFY(isDefaultMailProgram());
    QAction* action = defaultMailProgramAction(this);
    QTRY_VERIFY(action->isChecked());
    // The system's list names another: the user's own is read first.
    QDir().mkpath(home_->path() + "/system-config");
    QFile system(home_->path() + "/system-config/mimeapps.list");
    QVERIFY(system.open(QIODevice::WriteOnly));
    system.write("[Default Applications]\nx-scheme-handler/mailto=other.desktop;\n");
    system.close();
    QVERIFY(isDefaultMailProgram());
    // The user's names another: not the default.
    QFile user(home_->path() + "/config/mimeapps.list");
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.write("[Default Applications]\nx-scheme-handler/mailto=other.desktop;\n");
    user.close();
    QVERIFY(!isDefaultMailProgram());
    QVERIFY(makeDefaultMailProgram());
    QVERIFY(isDefaultMailProgram());
    // The entry gone: not the default, though the list names it.
    QVERIFY(QFile::remove(installedMailProgramEntry()));
    QVERIFY(!isDefaultMailProgram());
  }

  void cannotBeInstalled() {
    // A file where the user's applications folder would be: no folder can
    // be made there, whoever runs the test.
    QDir().mkpath(home_->path() + "/data");
    QFile blocker(home_->path() + "/data/applications");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QAction* action = defaultMailProgramAction(this);
    QTest::qWait(1500);
    action->trigger();
    QTRY_VERIFY(!shownReason().isEmpty());
    QVERIFY2(shownReason().contains(QStringLiteral("无法设为默认邮件程序")), qPrintable(shownReason()));
    QVERIFY2(shownReason().contains(QStringLiteral("无法写入")), qPrintable(shownReason()));
    QVERIFY2(shownReason().contains(home_->path() + "/data/applications"), qPrintable(shownReason()));
    QVERIFY(!QFile::exists(home_->path() + "/config/mimeapps.list"));
    QTest::qWait(1500);
    QVERIFY(!action->isChecked());
    QVERIFY(action->isEnabled());
    QVERIFY(!isDefaultMailProgram());
  }

 private:
  std::optional<QTemporaryDir> home_;
};

QTEST_MAIN(MailtoDefaultTest)
#include "test_mailto_default.moc"
