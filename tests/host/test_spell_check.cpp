/*
 * Builds small folder trees in temporary directories and checks two lookups against them.
 * ownDictionaryFolder() gets the program's folder and must name the dictionary folder that belongs
 * to it, or none. spellCheckDictionary() takes its folder from an environment variable, which each
 * row sets before the call and cleanup() removes afterwards.
 */
#include "host/process.h"
#include "host/webengine/spell_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mivra;

// Which dictionary folder Mivra names to the engine, and which file and
// language name the engine is given from that folder: real folders and files
// in a temporary folder.
class SpellCheckTest : public QObject {
  Q_OBJECT

  static void make(const QString& root, const QStringList& paths) {
    // A path that ends in a slash becomes a folder, any other an empty file, so the lookups can go
    // by names and file types but not by contents.
    for (const QString& path : paths) {
      const QString full = root + u'/' + path;
      if (path.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(full));
      } else {
        // Opening a file for writing does not create its parent folders, so they are made first.
        QVERIFY(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly));
      }
    }
  }

 private slots:
  // Qt Test runs this after every data row, so no row sees the folder of the one before.
  void cleanup() { qunsetenv("QTWEBENGINE_DICTIONARIES_PATH"); }

  void ownFolder_data() {
    QTest::addColumn<QStringList>("paths");  // under a prefix; the program is in bin/
    QTest::addColumn<QString>("folder");     // relative to the prefix; "" for none
    QTest::newRow("installed") << QStringList{"bin/", "share/mivra/qtwebengine_dictionaries/en_US.bdic"}
                               << "share/mivra/qtwebengine_dictionaries";
    QTest::newRow("the build tree") << QStringList{"bin/qtwebengine_dictionaries/en_US.bdic"}
                                    << "bin/qtwebengine_dictionaries";
    QTest::newRow("both: the installed one")
        << QStringList{"bin/qtwebengine_dictionaries/en_US.bdic", "share/mivra/qtwebengine_dictionaries/en_US.bdic"}
        << "share/mivra/qtwebengine_dictionaries";
    QTest::newRow("none") << QStringList{"bin/", "share/mivra/"} << "";
    // Without the trailing slash make() creates a plain file here, which must not count as a
    // dictionary folder.
    QTest::newRow("a file of that name is no folder")
        << QStringList{"bin/", "share/mivra/qtwebengine_dictionaries"} << "";
    QTest::newRow("another program's share/ is not looked at")
        << QStringList{"bin/", "share/qtwebengine_dictionaries/en_US.bdic", "share/hunspell-bdic/en_US.bdic"} << "";
  }
  void ownFolder() {
    QFETCH(QStringList, paths);
    QFETCH(QString, folder);
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    make(prefix.path(), paths);
    // For "installed" this is the prefix followed by /share/mivra/qtwebengine_dictionaries; a row
    // with no folder expects an empty string.
    const QString expected = folder.isEmpty() ? QString() : prefix.path() + u'/' + folder;
    QCOMPARE(host::ownDictionaryFolder(prefix.path() + QStringLiteral("/bin")), expected);
  }

  void dictionary_data() {
    QTest::addColumn<QStringList>("files");  // in the folder that QTWEBENGINE_DICTIONARIES_PATH names
    QTest::addColumn<bool>("trailingSlash");
    QTest::addColumn<QString>("language");  // "" for none
    QTest::newRow("Qt's name") << QStringList{"en-US.bdic"} << false << "en-US";
    QTest::newRow("Hunspell's name (Mivra's, Debian's)") << QStringList{"en_US.bdic"} << false << "en_US";
    QTest::newRow("both: Hunspell's") << QStringList{"en-US.bdic", "en_US.bdic"} << false << "en_US";
    QTest::newRow("named with a trailing slash") << QStringList{"en_US.bdic"} << true << "en_US";
    // Neither another region (en-GB) nor the bare language (en) stands in for US English.
    QTest::newRow("other languages only") << QStringList{"en-GB.bdic", "de_DE.bdic", "en.bdic"} << false << "";
    QTest::newRow("the Hunspell source, not converted") << QStringList{"en_US.dic", "en_US.aff"} << false << "";
    QTest::newRow("an empty folder") << QStringList{} << false << "";
  }
  void dictionary() {
    QFETCH(QStringList, files);
    QFETCH(bool, trailingSlash);
    QFETCH(QString, language);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    make(folder.path(), files);
    // The variable holds bytes, so the path goes through the encoding that Qt uses for file names.
    qputenv("QTWEBENGINE_DICTIONARIES_PATH", QFile::encodeName(folder.path() + (trailingSlash ? "/" : "")));
    const host::SpellCheckDictionary found = host::spellCheckDictionary();
    QCOMPARE(found.language, language);
    // The expected path has a single slash before the file name, also in the row whose folder is
    // named with a trailing slash.
    QCOMPARE(found.file, language.isEmpty() ? QString() : folder.path() + u'/' + language + QStringLiteral(".bdic"));
  }
};

QTEST_GUILESS_MAIN(SpellCheckTest)
#include "test_spell_check.moc"
