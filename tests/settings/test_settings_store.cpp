#include "app/settings/settings_store.h"
#include "tests/support/stderr_capture.h"

#include <QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mivra;

namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

std::unique_ptr<SettingsStore> open(const QString& dir) { return QCoro::waitFor(SettingsStore::open(dir)); }

void settle(SettingsStore& store) { QCoro::waitFor(store.whenWritten()); }

constexpr char kMissing[] = "<missing>";
constexpr auto kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

}  // namespace

class SettingsStoreTest : public QObject {
  Q_OBJECT
 private slots:
  void freshStartWritesEmptyObjects() {
    QTemporaryDir dir;
    const QString nested = dir.filePath("a/b");
    auto store = open(nested);
    QCOMPARE(contents(store->mainPath()), QByteArray("{}"));
    QCOMPARE(contents(store->backupPath()), QByteArray("{}"));
    QCOMPARE(store->mainPath(), nested + "/settings.json");
    QCOMPARE(store->backupPath(), nested + "/settings.bak");
  }

  // A first start whose backup cannot be written still starts: the main file
  // holds "{}", and the failure is reported.
  void unwritableBackupAtTheFirstStart() {
    QTemporaryDir dir;
    put(dir.filePath("settings.json"), "");
    QVERIFY(QDir(dir.path()).mkdir("settings.bak"));  // a directory: no file can be written there
    StderrCapture console;
    auto store = open(dir.path());
    const QStringList lines = console.lines();
    console.restore();
    QVERIFY(store);
    QCOMPARE(contents(store->mainPath()), QByteArray("{}"));
    QCOMPARE(lines.filter(QStringLiteral("设置备份写入失败: ")).size(), 1);
  }

  // The bytes of a first save, in write order, raw UTF-8; a key written again
  // keeps its place, a removed one goes, an empty value stays present.
  void fileFormatIsExact() {
    QTemporaryDir dir;
    auto store = open(dir.path());
    QSignalSpy rewrites(store.get(), &SettingsStore::rewritten);
    store->write("port", "889");
    store->write("protocol", "http");
    store->write("user", QStringLiteral("张三@例子.cn"));
    store->write("url3", "");
    settle(*store);
    QCOMPARE(rewrites.count(), 1);  // writes without yielding share one rewrite
    const QByteArray first = "{\"port\":\"889\",\"protocol\":\"http\",\"user\":\"张三@例子.cn\",\"url3\":\"\"}";
    QCOMPARE(contents(store->mainPath()), first);
    QCOMPARE(contents(store->backupPath()), first);
    QCOMPARE(store->read("url3"), std::optional<QString>(QString("")));

    store->write("port", "8080");
    store->write("note", QStringLiteral("a\"b\\c\nd/e\x01"));
    store->remove("protocol");
    settle(*store);
    QCOMPARE(contents(store->mainPath()),
             QByteArray("{\"port\":\"8080\",\"user\":\"张三@例子.cn\",\"url3\":\"\",\"note\":"
                        "\"a\\\"b\\\\c\\nd/e\\u0001\"}"));

    // What was written reads back after a restart.
    store.reset();
    auto reopened = open(dir.path());
    QCOMPARE(reopened->read("user"), std::optional<QString>(QStringLiteral("张三@例子.cn")));
    QCOMPARE(reopened->read("note"), std::optional<QString>(QStringLiteral("a\"b\\c\nd/e\x01")));
  }

  void rewritesRunInOrderAndTheLastCarriesTheNewest() {
    QTemporaryDir dir;
    auto store = open(dir.path());
    QSignalSpy rewrites(store.get(), &SettingsStore::rewritten);
    for (int i = 0; i < 50; ++i) {
      store->write("n", QString::number(i));
      QCoreApplication::processEvents();  // yield: rewrites may start in between
    }
    settle(*store);
    QVERIFY(rewrites.count() >= 1 && rewrites.count() <= 50);
    QCOMPARE(contents(store->mainPath()), QByteArray("{\"n\":\"49\"}"));
    QCOMPARE(contents(store->backupPath()), QByteArray("{\"n\":\"49\"}"));
  }

  void nonTextValueReadsAsAbsent() {
    QTemporaryDir dir;
    put(dir.filePath("settings.json"), "{\"port\":8080,\"user\":null,\"url3\":\"h\"}");
    auto store = open(dir.path());
    QVERIFY(!store->read("port"));
    QVERIFY(!store->read("user"));
    QCOMPARE(store->read("url3"), std::optional<QString>("h"));
  }

  // Each kind of main file against a good, a damaged and a missing backup:
  // what is read, what both files hold afterwards, and the copy kept of a
  // damaged main file. An empty main file is what a cut write leaves: a good
  // backup stands in for it; without one it is a first start.
  void mainFileAgainstBackups_data() {
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<QByteArray>("backup");  // kMissing: no backup file
    QTest::addColumn<bool>("fromBackup");    // the values are the backup's
    QTest::addColumn<bool>("keptDamaged");   // settings.json.damaged holds the main file
    const QByteArray good = "{\"port\":\"995\",\"user\":\"a@b.cn\"}";
    QByteArray large = "{\"user\":\"x@y.cn\",\"junk\":\"" + QByteArray(2 << 20, 'j') + "\"}";
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i) random[i] = char((i * 7919 + 13) % 251);
    const std::pair<const char*, QByteArray> mains[] = {{"empty", ""},
                                                        {"truncated", "{\"port\":\"99"},
                                                        {"random bytes", random},
                                                        {"array", "[1,2]"},
                                                        {"number", "42"},
                                                        {"null", "null"},
                                                        {"invalid UTF-8", "{\"user\":\"\xff\xfe\"}"},
                                                        {"overlong UTF-8", "{\"user\":\"\xc0\xaf\"}"},
                                                        {"very large", large}};
    const std::pair<const char*, QByteArray> backups[] = {
        {"good", good}, {"damaged", "{\"a\":"}, {"an array", "[1]"}, {"empty", ""}, {"missing", kMissing}};
    for (const auto& [mainName, main] : mains) {
      for (const auto& [backupName, backup] : backups) {
        QTest::newRow(qPrintable(QStringLiteral("%1 / backup %2").arg(mainName, backupName)))
            << main << backup << (backup == good) << !main.isEmpty();
      }
    }
  }
  void mainFileAgainstBackups() {
    QFETCH(QByteArray, main);
    QFETCH(QByteArray, backup);
    QFETCH(bool, fromBackup);
    QFETCH(bool, keptDamaged);
    QTemporaryDir dir;
    put(dir.filePath("settings.json"), main);
    if (backup != kMissing) put(dir.filePath("settings.bak"), backup);

    StderrCapture console;
    auto store = open(dir.path());
    settle(*store);  // the one rewrite that recovery asks for
    console.restore();

    const QByteArray expected = fromBackup ? backup : QByteArray("{}");
    QCOMPARE(store->read("port"), fromBackup ? std::optional<QString>("995") : std::nullopt);
    QCOMPARE(store->read("user"), fromBackup ? std::optional<QString>("a@b.cn") : std::nullopt);
    QCOMPARE(contents(store->mainPath()), expected);
    QCOMPARE(contents(store->backupPath()), expected);
    QCOMPARE(contents(store->mainPath() + ".damaged"), keptDamaged ? main : QByteArray(kMissing));
    // A recovery is noted for the developer; a first start is not.
    QCOMPARE(console.lines().isEmpty(), main.isEmpty() && !fromBackup);
    // Nothing else is left in the folder (no temporary file).
    QStringList names = QDir(dir.path()).entryList(QDir::Files);
    names.removeAll("settings.json.damaged");
    QCOMPARE(names, (QStringList{"settings.bak", "settings.json"}));
  }

  // A later damage keeps the latest copy only.
  void onlyTheLatestDamagedCopyIsKept() {
    QTemporaryDir dir;
    put(dir.filePath("settings.json"), "[first]");
    open(dir.path()).reset();
    put(dir.filePath("settings.json"), "[second]");
    StderrCapture quiet;
    auto store = open(dir.path());
    settle(*store);
    QCOMPARE(contents(dir.filePath("settings.json.damaged")), QByteArray("[second]"));
  }

  // The files are the owner's alone, when written and when found wider.
  void filesAreTheOwnersAlone() {
    QTemporaryDir dir;
    put(dir.filePath("settings.json"), "{\"user\":\"a@b.cn\"}");
    put(dir.filePath("settings.bak"), "{\"user\":\"a@b.cn\"}");
    const auto wide = QFileDevice::Permissions(0x6644);  // rw-r--r--
    QFile::setPermissions(dir.filePath("settings.json"), wide);
    QFile::setPermissions(dir.filePath("settings.bak"), wide);
    auto store = open(dir.path());
    QCOMPARE(QFile::permissions(store->mainPath()), kOwnerOnly);
    store->write("port", "25");
    settle(*store);
    for (const QString& path : {store->mainPath(), store->backupPath()}) {
      QCOMPARE(QFile::permissions(path), kOwnerOnly);
    }
  }

  void goodMainFileIgnoresADamagedBackup() {
    QTemporaryDir dir;
    put(dir.filePath("settings.json"), "{\"user\":\"a@b.cn\"}");
    put(dir.filePath("settings.bak"), "[broken");
    auto store = open(dir.path());
    QCOMPARE(store->read("user"), std::optional<QString>("a@b.cn"));
    QCOMPARE(contents(store->backupPath()), QByteArray("[broken"));
    store->write("port", "25");
    settle(*store);
    QCOMPARE(contents(store->backupPath()), QByteArray("{\"user\":\"a@b.cn\",\"port\":\"25\"}"));
  }

  // A failed rewrite is reported; memory keeps the value and a later rewrite carries it.
  void failedRewriteKeepsValuesInMemory() {
    QTemporaryDir dir;
    auto store = open(dir.path());
    QFile::remove(store->mainPath());
    QDir().mkdir(store->mainPath());  // a directory where the file should be

    StderrCapture console;
    store->write("user", "a@b.cn");
    settle(*store);
    console.restore();
    QCOMPARE(console.lines().size(), 1);
    QVERIFY(console.lines().first().startsWith(QStringLiteral("设置文件写入失败: ")));
    QCOMPARE(store->read("user"), std::optional<QString>("a@b.cn"));

    QDir().rmdir(store->mainPath());
    store->write("port", "25");
    settle(*store);
    QCOMPARE(contents(store->mainPath()), QByteArray("{\"user\":\"a@b.cn\",\"port\":\"25\"}"));
  }

  void openingFailsWhenTheFileCannotBeCreated() {
    QTemporaryDir dir;
    put(dir.filePath("plain"), "x");
    // (QCoro::waitFor cannot carry an exception out; it is caught inside.)
    const auto failure = [](QString path) -> QCoro::Task<QString> {
      try {
        co_await SettingsStore::open(path);
      } catch (const std::runtime_error& error) {
        co_return QString::fromUtf8(error.what());
      }
      co_return QString();
    };
    QVERIFY(QCoro::waitFor(failure(dir.filePath("plain/settings"))).contains("plain/settings"));
  }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "test_settings_store.moc"
