/*
 * Checks how MailLogic divides its values between settings.json and the credential store. Each
 * test passes file text to start(), which opens the store, registers a MailLogic and waits for its
 * password; the test then saves through the logic and compares fields, file bytes and the
 * credential entry. File and credential writes finish later than the call that asks for them, so
 * tests await whenWritten() or poll first. The default store, the registered MailLogic and the
 * credential entry outlive a test, so init() and cleanup() reset them.
 */
#include "app/settings/logic.h"
#include "app/settings/settings_store.h"
#include "tests/support/stderr_capture.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mivra;
using namespace std::chrono_literals;

namespace {

// Credential operations that fail at once, or never answer.
class BrokenBackend final : public CredentialBackend {
 public:
  // With hangs set, no job ever reports back, so only the timeout of the CredentialStore can end
  // the wait.
  explicit BrokenBackend(bool hangs) : hangs_(hangs) {}
  CredentialJob* start(CredentialJob::Kind, const QString&) override {
    auto* job = new CredentialJob;
    if (!hangs_) {
      job->error = QStringLiteral("No keychain service available");
      // The zero timer emits finished from the event loop, after start() has returned, so the
      // caller has time to connect. With the job as context, nothing fires if it is deleted first.
      QTimer::singleShot(0, job, &CredentialJob::finished);
    }
    return job;
  }

 private:
  bool hangs_;
};

// A file that cannot be opened yields empty bytes, which none of the expected texts equal.
QByteArray contents(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

}  // namespace

// MailLogic over real files and the session's real secret service.
class MailLogicTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // The entry lies outside the temporary folder, so a password left by an earlier test would
    // otherwise win over the one under test.
    QVERIFY(QCoro::waitFor(keychain_.remove()));
  }
  void cleanup() {
    // MailLogic goes before the store because it works on it through its storage member.
    tk::Dependencies::remove<MailLogic>();
    SettingsStore::setDefaultStore(nullptr);
  }

  void firstStartTakesTheDefaults() {
    // Empty text makes start() write no file at all.
    MailLogic& logic = start("");
    QCOMPARE(logic.port.value(), QStringLiteral("889"));
    QCOMPARE(logic.protocol.value(), QStringLiteral("http"));
    QCOMPARE(logic.user.value(), QString());
    QCOMPARE(logic.url3.value(), QString());
    QCOMPARE(logic.pwd.value(), QString());
  }

  void presentEmptyKeyIsNotReplacedByItsDefault() {
    MailLogic& logic = start("{\"port\":\"\",\"protocol\":\"https\"}");
    // An empty string counts as a present value, so port stays "" and does not become 889.
    QCOMPARE(logic.port.value(), QString());
    QCOMPARE(logic.protocol.value(), QStringLiteral("https"));
  }

  void oldPasswordKeyMovesToTheCredentialStore() {
    MailLogic& logic = start("{\"user\":\"a@b.cn\",\"pwd\":\"s3cret\"}");
    QCOMPARE(logic.pwd.value(), QStringLiteral("s3cret"));
    QCOMPARE(QCoro::waitFor(keychain_.read()), std::optional<QString>("s3cret"));
    // Dropping "pwd" from the file is itself a rewrite, so the bytes are final only after this
    // wait.
    QCoro::waitFor(logic.storage->whenWritten());
    QCOMPARE(contents(settingsPath()), QByteArray("{\"user\":\"a@b.cn\"}"));
  }

  void credentialEntryWinsOverTheOldKey() {
    QVERIFY(QCoro::waitFor(keychain_.write("from-keychain")));
    MailLogic& logic = start("{\"pwd\":\"from-file\",\"user\":\"a@b.cn\"}");
    QCOMPARE(logic.pwd.value(), QStringLiteral("from-keychain"));
    // The file's "from-file" must not overwrite the entry, yet it still has to leave the file.
    QCOMPARE(QCoro::waitFor(keychain_.read()), std::optional<QString>("from-keychain"));
    QCoro::waitFor(logic.storage->whenWritten());
    QCOMPARE(contents(settingsPath()), QByteArray("{\"user\":\"a@b.cn\"}"));
  }

  void saveInfoStoresAllFiveThenSaveUserPwdClearsTheAccount() {
    MailLogic& logic = start("");
    logic.saveInfo("995", "https", "pw 1", "", "a@b.cn");
    QCoro::waitFor(logic.storage->whenWritten());
    QCOMPARE(contents(settingsPath()),
             QByteArray("{\"port\":\"995\",\"protocol\":\"https\",\"user\":\"a@b.cn\",\"url3\":\"\"}"));
    // saveInfo() does not wait for the credential store, so the entry is polled until it matches.
    QTRY_COMPARE(QCoro::waitFor(keychain_.read()), std::optional<QString>("pw 1"));
    QCOMPARE(logic.url3.value(), QString());

    logic.saveUserPwd("", "");
    QCOMPARE(logic.user.value(), QString());
    QCOMPARE(logic.pwd.value(), QString());
    QCoro::waitFor(logic.storage->whenWritten());
    // The two stores clear differently: "user" stays in the file as an empty string, while the
    // password entry is removed altogether.
    QCOMPARE(contents(settingsPath()),
             QByteArray("{\"port\":\"995\",\"protocol\":\"https\",\"user\":\"\",\"url3\":\"\"}"));
    QTRY_COMPARE(QCoro::waitFor(keychain_.read()), std::nullopt);
  }

  // The saved account that gives way to another, or to none, is named, with
  // its server, before the new values are kept; the same account again, or a
  // first account, names none. The screen may have emptied the fields first.
  void theAccountThatLeavesIsNamed() {
    MailLogic& logic = start("{\"port\":\"995\",\"protocol\":\"https\",\"user\":\"a@b.cn\",\"url3\":\"mail.b.cn\"}");
    QList<QStringList> left;
    logic.accountLeft = [&left](const SavedAccount& account) {
      left << QStringList{account.account, account.protocol, account.host, account.port};
    };
    logic.saveUserPwd("a@b.cn", "pw");
    QVERIFY(left.isEmpty());
    logic.saveUserPwd("c@d.cn", "pw");
    QCOMPARE(left, (QList<QStringList>{{"a@b.cn", "https", "mail.b.cn", "995"}}));
    logic.saveInfo("25", "http", "", "", "e@f.cn");
    QCOMPARE(left.last(), (QStringList{"c@d.cn", "https", "mail.b.cn", "995"}));
    logic.user = QString();  // as 删除 does, before it saves
    logic.saveUserPwd("", "");
    QCOMPARE(left.last(), (QStringList{"e@f.cn", "http", "", "25"}));
    // The previous save left no account, so this one counts as a first account and the list stays
    // at three.
    logic.saveUserPwd("g@h.cn", "pw");
    QCOMPARE(left.size(), 3);
  }

  // Saving the values already held tells no observer, but still rewrites the file.
  void observersHearOnlyRealChanges() {
    MailLogic& logic = start("{\"user\":\"a@b.cn\"}");
    QObject context;
    int userNotes = 0;
    int pwdNotes = 0;
    logic.user.observe(&context, [&] { ++userNotes; });
    logic.pwd.observe(&context, [&] { ++pwdNotes; });
    logic.saveUserPwd("a@b.cn", "");
    QCOMPARE(userNotes, 0);
    QCOMPARE(pwdNotes, 0);
    // The rewrite would produce the same bytes as before, so the file is deleted to prove that it
    // is written again.
    QFile::remove(settingsPath());
    QCoro::waitFor(logic.storage->whenWritten());
    QCOMPARE(contents(settingsPath()), QByteArray("{\"user\":\"a@b.cn\"}"));
    logic.saveUserPwd("c@d.cn", "x");
    QCOMPARE(userNotes, 1);
    QCOMPARE(pwdNotes, 1);
  }

  // Without a usable credential store the application still starts: an old
  // password stays in the file for the next start; failures name themselves,
  // never the password.
  void unavailableOrHangingCredentialStore_data() {
    QTest::addColumn<bool>("hangs");
    QTest::newRow("unavailable") << false;
    QTest::newRow("hanging") << true;
  }
  void unavailableOrHangingCredentialStore() {
    QFETCH(bool, hangs);
    StderrCapture console;
    // The 100ms limit lets the hanging case fail quickly, so both rows go through the same checks.
    MailLogic& logic = start("{\"user\":\"a@b.cn\",\"pwd\":\"old-secret\"}",
                             std::make_unique<CredentialStore>(std::make_unique<BrokenBackend>(hangs), 100ms));
    QCOMPARE(logic.pwd.value(), QStringLiteral("old-secret"));
    logic.saveUserPwd("a@b.cn", "new-secret");
    QCOMPARE(logic.pwd.value(), QStringLiteral("new-secret"));
    // Two saves fail: moving "old-secret" out of the file during start(), then storing
    // "new-secret".
    QTRY_COMPARE(console.lines().filter(QStringLiteral("密码保存失败: ")).size(), 2);
    QCoro::waitFor(logic.storage->whenWritten());
    console.restore();
    // The move failed, so the old password stays in the file; the new one is held in memory only
    // and never falls back to the file.
    QCOMPARE(contents(settingsPath()), QByteArray("{\"user\":\"a@b.cn\",\"pwd\":\"old-secret\"}"));
    QVERIFY(console.lines().filter(QStringLiteral("密码读取失败: ")).size() == 1);
    for (const QString& line : console.lines()) QVERIFY2(!line.contains("secret"), qPrintable(line));
  }

 private:
  QString settingsPath() const { return dir_->filePath("settings.json"); }

  MailLogic& start(const QByteArray& file,
                   std::unique_ptr<CredentialStore> credentials = std::make_unique<CredentialStore>()) {
    if (!file.isEmpty()) {
      QFile out(settingsPath());
      out.open(QIODevice::WriteOnly);
      out.write(file);
    }
    // The default store must be in place before MailLogic is constructed. The returned reference
    // stays valid until cleanup() removes the registered object.
    SettingsStore::setDefaultStore(QCoro::waitFor(SettingsStore::open(dir_->path())));
    MailLogic& logic = tk::Dependencies::put(std::make_unique<MailLogic>(std::move(credentials)));
    // The password arrives asynchronously; without this wait a test could see pwd before it is
    // loaded.
    QCoro::waitFor(logic.passwordLoaded());
    return logic;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  CredentialStore keychain_;  // the same entry that MailLogic uses
};

// No widgets are used, so a core application is enough to run the timers and coroutines.
QTEST_GUILESS_MAIN(MailLogicTest)
#include "test_mail_logic.moc"
