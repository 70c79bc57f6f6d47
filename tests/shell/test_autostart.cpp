/*
 * Takes writeAutostart, hasAutostart and removeAutostart through one full cycle for each table
 * row: no entry, written, present, removed, and removed a second time. A row supplies the text of
 * an installed desktop file, or none, and the Exec line expected in the result. The configuration
 * and applications folders are temporary, so a row starts without an entry. The written file is
 * read back as text, which lets the checks cover where the keys stand as well as their values.
 */
#include "app/shell/autostart.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace mivra;

namespace {

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// The autostart entry, written from the installed desktop file with
// --background and removed again, in a configuration folder of the test's.
class AutostartTest : public QObject {
  Q_OBJECT
 private slots:
  // The entry that entries() reads back carries this name plus .desktop, so it has to be set
  // before the first row runs.
  void initTestCase() { QGuiApplication::setDesktopFileName(QStringLiteral("io.github.mivra.Mivra")); }

  void entries_data() {
    QTest::addColumn<QString>("installed");  // empty: no installed file
    QTest::addColumn<QString>("exec");       // the entry's Exec line
    QTest::newRow("plain") << "[Desktop Entry]\nType=Application\nName=Mivra\nExec=Mivra\nIcon=mivra\n"
                           << "Exec=Mivra --background";
    QTest::newRow("with field codes and an action")
        << "[Desktop Entry]\nName=Mivra\nExec=/usr/bin/Mivra %U\n\n[Desktop Action new]\nName=New\nExec=Mivra --new\n"
        << "Exec=/usr/bin/Mivra --background";
    QTest::newRow("already in the background") << "[Desktop Entry]\nName=Mivra\nExec=Mivra --background\n"
                                               << "Exec=Mivra --background";
    QTest::newRow("a comment first, autostart off, launch feedback")
        << "# made by hand\n[Desktop Entry]\nName=Mivra\nExec=Mivra\nStartupNotify=true\n"
           "X-GNOME-Autostart-enabled=false\n"
        << "Exec=Mivra --background";
    // The expected command is this test program's own path, in double quotes.
    // applicationFilePath() needs the application object, which exists by the time the rows are
    // built.
    QTest::newRow("none installed") << ""
                                    << "Exec=\"" + QCoreApplication::applicationFilePath() + "\" --background";
  }
  void entries() {
    QFETCH(QString, installed);
    QFETCH(QString, exec);
    QTemporaryDir config;
    QTemporaryDir applications;
    QString desktopFile;
    if (!installed.isEmpty()) {
      desktopFile = applications.filePath("io.github.mivra.Mivra.desktop");
      QFile file(desktopFile);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(installed.toUtf8());
    }
    QVERIFY(!hasAutostart(config.path()));
    QVERIFY(writeAutostart(config.path(), desktopFile));
    QVERIFY(hasAutostart(config.path()));
    const QString entry = readAll(config.filePath("autostart/io.github.mivra.Mivra.desktop"));
    const QStringList lines = entry.split(u'\n');
    // The text is split first, so ^ anchors at each line. first() takes the main group's Exec; in
    // the action row the second match, Exec=Mivra --new, stands further down.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Exec="))).first(), exec);
    // The keys stand once, in the main group: after its header, before any
    // other group.
    const qsizetype header = entry.indexOf(QStringLiteral("[Desktop Entry]"));
    const qsizetype action = entry.indexOf(QStringLiteral("[Desktop Action"));
    for (const QString& key :
         {QStringLiteral("X-GNOME-Autostart-enabled=true"), QStringLiteral("StartupNotify=false")}) {
      const qsizetype at = entry.indexOf(key);
      // Without an action group indexOf() gives -1, and only the lower bound applies.
      QVERIFY2(at > header && (action < 0 || at < action), qPrintable(entry));
      // section() cuts the key before its equals sign, so an old X-GNOME-Autostart-enabled=false
      // left beside the new true would count as 2 and fail.
      QCOMPARE(entry.count(key.section(u'=', 0, 0) + u'='), 1);
    }
    if (installed.contains(QStringLiteral("--new"))) QVERIFY(entry.contains(QStringLiteral("Exec=Mivra --new\n")));
    QVERIFY(removeAutostart(config.path()));
    QVERIFY(!hasAutostart(config.path()));
    QVERIFY(removeAutostart(config.path()));  // nothing to remove is no failure
  }
};

QTEST_GUILESS_MAIN(AutostartTest)
#include "test_autostart.moc"
