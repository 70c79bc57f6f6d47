/*
 * Follows an administrator's policy from JSON text to its effect on settings, web view options,
 * download folder, sign-on hosts and sign-in pages. putPolicy() writes the text to
 * etc/policies.json, reads it back through the real parser and installs the result for the whole
 * process; start() then opens the person's own settings from the separate profile folder. The
 * policy has to be set before start(), because MailLogic takes its values while starting.
 * restartWith() imitates a new launch by tearing down that shared state while keeping the files on
 * disk.
 */
#include "app/mailbox/webview.h"
#include "app/settings/logic.h"
#include "app/settings/policy.h"
#include "app/settings/settings_store.h"
#include "app/signin/macos_login_info_page.h"
#include "app/signin/macos_login_page.h"
#include "tests/support/stderr_capture.h"
#include "toolkit/dependency_container.h"
#include "toolkit/platform_services.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace mivra;

namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// A policy written to a real file and read back as Mivra reads it.
Policy policyFrom(const QString& folder, const QByteArray& text, QFile::Permissions permissions = {}) {
  const QString path = folder + QStringLiteral("/policies.json");
  QFile file(path);
  // Truncating lets one test replace its policy with a shorter one without leaving old bytes
  // behind.
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(text);
  // Closing flushes the text before the permissions change and before the file is read back.
  file.close();
  // An empty set means the caller does not care, and the file keeps the permissions it was created
  // with.
  if (permissions) file.setPermissions(permissions);
  return readPolicyFile(path, true);
}

}  // namespace

// The administrator's policy file, from the file to what the settings logic
// and the screens then show.
class PolicyTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("etc")));
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("profile")));
    // A policy in a folder that others can write is ignored whole, so the folder is narrowed here
    // whatever the umask of the session is.
    QFile::setPermissions(dir_->filePath("etc"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  void cleanup() {
    // Some tests never start a MailLogic, and restartWith() calls this in the middle of a test, so
    // it has to work with or without one.
    if (tk::Dependencies::isRegistered<MailLogic>()) {
      // Pending writes must reach the disk before the store goes away, since the next start() may
      // read the same file.
      QCoro::waitFor(tk::Dependencies::find<MailLogic>().storage->whenWritten());
      tk::Dependencies::remove<MailLogic>();
    }
    SettingsStore::setDefaultStore(nullptr);
    // The policy is shared by the whole process; left in place, it would change the defaults the
    // next test expects.
    setPolicy({});
  }

  // Each key, and each kind of bad file: what is used, in --show-policy's
  // words, and what is named as ignored.
  void files_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("ignored");
    // Qt Test runs the data function before init() creates the row's folder, so the real path is
    // not known yet. files() fills in this placeholder and $HOME.
    const QString file = QStringLiteral("$FILE");
    // Host names come out in lower case: "SSO.Example.com" is shown as sso.example.com. A plain
    // value for a choice such as newMailNotices acts as an unlocked default, while the object form
    // can lock it.
    QTest::newRow("every key") << QByteArray(R"({
        "server": {"protocol": "https", "host": "mail.example.com", "port": 443, "locked": true},
        "developerTools": false, "javaScriptJit": true, "savePassword": "never", "downloadFolder": "~/附件",
        "runInBackground": {"value": false, "locked": true}, "newMailNotices": false,
        "startAtLogin": {"value": true, "locked": false},
        "allowedSignOnHosts": ["SSO.Example.com", "mail-sso.example.cn"]})")
                               << QStringList{"server.protocol: https（策略文件，已锁定）",
                                              "server.host: mail.example.com（策略文件，已锁定）",
                                              "server.port: 443（策略文件，已锁定）",
                                              "developerTools: false（策略文件）",
                                              "javaScriptJit: true（策略文件）",
                                              "savePassword: never（策略文件）",
                                              "downloadFolder: $HOME/附件（策略文件）",
                                              "runInBackground: false（策略文件，已锁定）",
                                              "newMailNotices: false（策略文件的默认值，用户自己的选择优先）",
                                              "startAtLogin: true（策略文件的默认值，用户自己的选择优先）",
                                              "allowedSignOnHosts: sso.example.com, mail-sso.example.cn（策略文件）"}
                               << QStringList();
    // A port may be a number or a string of digits. Without "locked" it is only a default, and
    // keys the file leaves out keep Mivra's own values.
    QTest::newRow("a port as text, a server default")
        << QByteArray(R"({"server": {"port": "8443"}})")
        << QStringList{"server.protocol: http（Mivra 的默认值）",
                       "server.port: 8443（策略文件的默认值，用户自己的选择优先）",
                       "developerTools: true（Mivra 的默认值）", "javaScriptJit: false（Mivra 的默认值）"}
        << QStringList();
    // A file holding only a line break is reported as empty, not as broken JSON.
    QTest::newRow("empty") << QByteArray("\n") << QStringList{"策略文件: $FILE（没有使用：以下都是 Mivra 的默认值）"}
                           << QStringList{"策略文件: 忽略 $FILE（文件是空的）"};
    QTest::newRow("not JSON") << QByteArray("{\"server\": {") << QStringList{"server.port: 889（Mivra 的默认值）"}
                              << QStringList{"策略文件: 忽略 $FILE（不是 JSON）"};
    QTest::newRow("not an object") << QByteArray("[{\"developerTools\": false}]")
                                   << QStringList{"developerTools: true（Mivra 的默认值）"}
                                   << QStringList{"策略文件: 忽略 $FILE（不是 JSON 对象）"};
    // A bad entry costs only itself: port 70000 is above 65535 and falls back to 889, while the
    // host beside it still applies. List positions count from zero, so in allowedSignOnHosts the
    // number 7 is [1] and "a b" is [2], and the valid first name is kept.
    QTest::newRow("wrong types and unknown keys: the rest is used")
        << QByteArray(R"({"server": {"protocol": "ftp", "port": 70000, "host": "mail.example.com", "locked": "yes",
                          "path": "/"},
                         "developerTools": "no", "javaScriptJit": 1, "savePassword": "sometimes", "downloadFolder": "Downloads",
                         "runInBackground": "yes", "newMailNotices": {"locked": true},
                         "startAtLogin": {"value": false, "locked": true},
                         "allowedSignOnHosts": ["sso.example.com", 7, "a b"], "homepage": "x"})")
        << QStringList{"server.protocol: http（Mivra 的默认值）",
                       "server.host: mail.example.com（策略文件的默认值，用户自己的选择优先）",
                       "server.port: 889（Mivra 的默认值）",
                       "developerTools: true（Mivra 的默认值）",
                       "javaScriptJit: false（Mivra 的默认值）",
                       "startAtLogin: false（策略文件，已锁定）",
                       "allowedSignOnHosts: sso.example.com（策略文件）"}
        << QStringList{"策略文件: 忽略 server.protocol（应为 \"http\" 或 \"https\"）",
                       "策略文件: 忽略 server.port（应为 1 到 65535 的端口号）",
                       "策略文件: 忽略 server.locked（应为 true 或 false）",
                       "策略文件: 忽略 server.path（未知的键）",
                       "策略文件: 忽略 developerTools（应为 true 或 false）",
                       "策略文件: 忽略 javaScriptJit（应为 true 或 false）",
                       "策略文件: 忽略 savePassword（应为 \"keychain\" 或 \"never\"）",
                       "策略文件: 忽略 downloadFolder（应为文件夹的完整路径，可以用 ~ 或 $HOME 开头）",
                       "策略文件: 忽略 runInBackground（应为 true、false 或 {\"value\": …, \"locked\": …}）",
                       "策略文件: 忽略 newMailNotices（缺少 value）",
                       "策略文件: 忽略 allowedSignOnHosts[1]（应为主机名）",
                       "策略文件: 忽略 allowedSignOnHosts[2]（应为主机名）",
                       "策略文件: 忽略 homepage（未知的键）"};
  }
  void files() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, ignored);
    const QString path = dir_->filePath("etc/policies.json");
    const Policy policy = policyFrom(dir_->filePath("etc"), text);
    // The line is taken by value because replace() edits it in place; the row's own data stays
    // untouched.
    const auto fill = [&path](QString line) {
      return line.replace(QStringLiteral("$FILE"), path).replace(QStringLiteral("$HOME/"), QDir::homePath() + u'/');
    };
    const QStringList described = describePolicy(policy, {path, true}).split(u'\n');
    // Only the listed lines have to appear, so a row can name just the ones it is about.
    for (const QString& line : shown) QVERIFY2(described.contains(fill(line)), qPrintable(fill(line)));
    QStringList expected;
    for (const QString& line : ignored) expected << fill(line);
    // The ignored entries are compared as a whole list, so an extra, missing or reordered message
    // fails the row.
    QCOMPARE(policy.ignored, expected);
    for (const QString& line : expected) QVERIFY(described.contains(line));
  }

  // Whoever else can write the file, or its folder, does not set the policy.
  void writableByOthersIsIgnoredWhole_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("the file") << false;
    QTest::newRow("its folder") << true;
  }
  void writableByOthersIsIgnoredWhole() {
    QFETCH(bool, folder);
    const QString etc = dir_->filePath("etc");
    const auto mine = QFile::ReadOwner | QFile::WriteOwner;
    const auto everyone = mine | QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup;
    // In this row the file itself stays private and only its folder is open to others. The execute
    // bits keep the file reachable, so the refusal comes from the permission check and not from a
    // failed open.
    if (folder) QFile::setPermissions(etc, everyone | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const Policy policy = policyFrom(etc, R"({"developerTools": false})", folder ? mine : everyone);
    QVERIFY(!policy.developerTools);
    QVERIFY(policy.file.isEmpty());
    // One message stands for the whole file; its keys are not reported one by one.
    QCOMPARE(policy.ignored.size(), 1);
    QVERIFY2(policy.ignored.first().startsWith(QStringLiteral("策略文件: 忽略 ") + etc +
                                               "/policies.json（除 root 以外的用户可以修改它"),
             qPrintable(policy.ignored.first()));
    // A missing file is no policy, and says nothing.
    const Policy none = readPolicyFile(dir_->filePath("etc/none.json"), true);
    QVERIFY(none.ignored.isEmpty() && none.file.isEmpty());
  }

  // A locked server: its values are the policy's whatever the person's file
  // holds, 手动设置 shows them read-only, a save does not write them, and
  // without the policy the person's own come back.
  void lockedServer() {
    putPolicy(R"({"server": {"protocol": "https", "port": 443, "locked": true}})");
    // Port and protocol differ from the policy's on purpose, so each check shows which side
    // supplied the value.
    const QByteArray own = R"({"port":"889","protocol":"http","user":"a@b.cn","url3":"mail.b.cn"})";
    MailLogic& logic = start(own);
    QCOMPARE(logic.protocol.value(), QStringLiteral("https"));
    QCOMPARE(logic.port.value(), QStringLiteral("443"));
    QCOMPARE(logic.url3.value(), QStringLiteral("mail.b.cn"));  // not in the policy: the person's

    MacOsLoginInfoPage page;
    QVERIFY(!page.protocolChoice->isEnabled());
    QCOMPARE(page.protocol(), QStringLiteral("https"));
    QVERIFY(page.portField->isReadOnly());
    QCOMPARE(page.portField->text(), QStringLiteral("443"));
    QVERIFY(!page.hostField->isReadOnly());
    // Protocol and port cannot be edited, so the focus goes to the host field.
    QCOMPARE(page.focusProxy(), page.hostField);
    const QList<QLabel*> labels = page.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) { return label->text() == u"由管理员设置"; }));
    page.hostField->setText(QStringLiteral("mail.c.cn"));
    page.accountField->setText(QStringLiteral("c@c.cn"));
    page.passwordField->setText(QStringLiteral("pw"));
    QVERIFY(page.saveInfo());
    QCOMPARE(logic.port.value(), QStringLiteral("443"));
    QCoro::waitFor(logic.storage->whenWritten());
    // The account and host are saved, but the file keeps the person's 889 and http, not the 443
    // and https that were on the page. The password is not written here.
    QCOMPARE(contents(settingsPath()),
             QByteArray(R"({"port":"889","protocol":"http","user":"c@c.cn","url3":"mail.c.cn"})"));

    restartWith({});
    // Empty text leaves the file from the previous run in place, so 889 and http come from what
    // the person had saved.
    MailLogic& mine = start({});
    QCOMPARE(mine.protocol.value(), QStringLiteral("http"));
    QCOMPARE(mine.port.value(), QStringLiteral("889"));
    MacOsLoginInfoPage free;
    QVERIFY(free.protocolChoice->isEnabled() && !free.portField->isReadOnly() && !free.hostField->isReadOnly());
    const QList<QLabel*> none = free.findChildren<QLabel*>();
    QVERIFY(std::none_of(none.begin(), none.end(), [](QLabel* label) { return label->text() == u"由管理员设置"; }));
  }

  // Unlocked, the policy's server is only the default: the person's saved
  // values win, and a save of the defaults does not write them.
  void serverDefaults() {
    putPolicy(R"({"server": {"protocol": "https", "host": "mail.example.com", "port": "8443"}})");
    MailLogic& logic = start(R"({"port":"995"})");
    QCOMPARE(logic.port.value(), QStringLiteral("995"));
    QCOMPARE(logic.protocol.value(), QStringLiteral("https"));
    QCOMPARE(logic.url3.value(), QStringLiteral("mail.example.com"));
    MacOsLoginInfoPage page;
    QVERIFY(page.protocolChoice->isEnabled() && !page.portField->isReadOnly());
    // Protocol and host equal the policy's defaults and were not in the file, so neither is
    // written; only the account is added to the existing port.
    logic.saveInfo("995", "https", "", "mail.example.com", "a@b.cn");
    QCoro::waitFor(logic.storage->whenWritten());
    QCOMPARE(contents(settingsPath()), QByteArray(R"({"port":"995","user":"a@b.cn"})"));
    // "http" is Mivra's built-in default, but the comparison is with the policy's "https", so it
    // counts as the person's choice and is stored. As a new key it goes to the end of the file.
    logic.saveInfo("995", "http", "", "mail.example.com", "a@b.cn");
    QCoro::waitFor(logic.storage->whenWritten());
    QCOMPARE(contents(settingsPath()), QByteArray(R"({"port":"995","user":"a@b.cn","protocol":"http"})"));
  }

  // The tray's choices: a default the person may change, or locked.
  void choices() {
    putPolicy(R"({"runInBackground": {"value": false, "locked": true}, "newMailNotices": false})");
    start(R"({"runInBackground":"true","newMailNotices":"true","startAtLogin":"true"})");
    // The file says "true" and so does the fallback argument, yet the locked policy value wins
    // over both.
    QCOMPARE(readChoice("runInBackground", true), false);
    QVERIFY(choiceLocked("runInBackground"));
    writeChoice("runInBackground", true);
    // Writing a locked choice does not change what is read.
    QCOMPARE(readChoice("runInBackground", true), false);
    QCOMPARE(readChoice("newMailNotices", true), true);  // the person's own
    QVERIFY(!choiceLocked("newMailNotices"));
    QCOMPARE(policyChoice("newMailNotices"), std::optional<bool>(false));
    // policyChoice() answers for the policy alone: the person's file has startAtLogin, but the
    // policy does not.
    QCOMPARE(policyChoice("startAtLogin"), std::nullopt);
    QCoro::waitFor(SettingsStore::defaultStore()->whenWritten());
    QCOMPARE(contents(settingsPath()),
             QByteArray(R"({"runInBackground":"true","newMailNotices":"true","startAtLogin":"true"})"));

    restartWith(R"({"newMailNotices": false})");
    // Unlike empty text, "{}" replaces the file, so the choices saved by the first run are gone.
    start("{}");
    // The second argument is only the last resort: the policy's false comes before the caller's
    // true.
    QCOMPARE(readChoice("newMailNotices", true), false);  // nothing of the person's: the policy's default
    writeChoice("newMailNotices", true);
    QCOMPARE(readChoice("newMailNotices", true), true);
  }

  // savePassword "never": nothing is read from or written to the credential
  // store, the saved account is still offered, and its 登录 asks.
  void neverSavePasswords() {
    CredentialStore keychain;
    // The entry has to be stored before the policy is set, because under "never" a write is
    // refused, as checked further down.
    QVERIFY(QCoro::waitFor(keychain.write(QStringLiteral("kept-before"))));
    putPolicy(R"({"savePassword": "never"})");
    MailLogic& logic = start(R"({"user":"a@b.cn","pwd":"old-in-file"})");
    // Both sources hold a password, one in the credential store and one in the file, and neither
    // is used.
    QCOMPARE(logic.pwd.value(), QString());
    QCoro::waitFor(logic.storage->whenWritten());
    // The old key is dropped from the file even though it is not moved to the credential store.
    QCOMPARE(contents(settingsPath()), QByteArray(R"({"user":"a@b.cn"})"));

    MacOsMailLoginPage login;
    QWidget* form = login.findChild<QStackedWidget*>()->currentWidget();
    // The parent of _userController is the form for typing an account; the page must not begin
    // there while an account is saved.
    QVERIFY(form != login._userController->parentWidget());  // the saved account's form
    login._handleMacOsLogin();
    // With no password to sign in with, the button switches to the typing form, fills in the
    // account and puts the focus on the password.
    QCOMPARE(login.findChild<QStackedWidget*>()->currentWidget(), login._userController->parentWidget());
    QCOMPARE(login._userController->text(), QStringLiteral("a@b.cn"));
    QCOMPARE(login.focusProxy(), login._passwordController);

    // A sign-in keeps the password for the run's renewals only, and takes
    // away what the store kept before the policy came.
    logic.saveUserPwd("a@b.cn", "typed-now");
    QCOMPARE(logic.pwd.value(), QStringLiteral("typed-now"));
    QCOMPARE(QCoro::waitFor(keychain.write(QStringLiteral("refused"))), false);
    // The removal begun by saveUserPwd() runs on its own, so the event loop gets time for it
    // before the policy changes.
    QTest::qWait(500);
    // The policy has to go first, because under "never" the credential store is not read and the
    // check would prove nothing about the entry.
    restartWith({});
    QTRY_COMPARE(QCoro::waitFor(keychain.read()), std::nullopt);
  }

  // The engine's JIT is off unless the policy turns it on; sound and video
  // wait for the user's click whatever it says.
  void javaScriptJit() {
    QCOMPARE(WebViewPage::viewSettings({}).javaScriptJit, false);
    QCOMPARE(WebViewPage::viewSettings({}).mediaPlaybackRequiresUserGesture, true);
    putPolicy(R"({"javaScriptJit": true})");
    // No restart is needed: viewSettings() consults the current policy on each call.
    QCOMPARE(WebViewPage::viewSettings({}).javaScriptJit, true);
    putPolicy(R"({"javaScriptJit": false})");
    QCOMPARE(WebViewPage::viewSettings({}).javaScriptJit, false);
    QCOMPARE(WebViewPage::viewSettings({}).mediaPlaybackRequiresUserGesture, true);
  }

  void developerToolsAndDownloadFolder() {
    QCOMPARE(WebViewPage::viewSettings({}).developerToolsAllowed, true);
    const QString home = QDir::homePath();
    const QString folder = dir_->filePath("profile/附件");
    // $HOME in the policy now points into the test's own folder. It is set before the policy is
    // read and put back after the last lookup, so the path resolves the same way throughout.
    qputenv("HOME", dir_->filePath("profile").toUtf8());
    putPolicy(R"({"developerTools": false, "downloadFolder": "$HOME/附件"})");
    QCOMPARE(WebViewPage::viewSettings({}).developerToolsAllowed, false);
    // A folder that is not there: the system's.
    StderrCapture console;
    QVERIFY(getPlatformDownloadPath() != folder);
    QVERIFY(console.lines().contains(QStringLiteral("策略文件: 下载文件夹不存在: ") + folder));
    QVERIFY(QDir().mkpath(folder));
    // The folder is looked up again on each call, so creating it is enough and the policy need not
    // be reloaded.
    QCOMPARE(getPlatformDownloadPath(), folder);
    qputenv("HOME", home.toUtf8());
  }

  void signOnHosts() {
    // Without a list in the policy, sign-on is not limited to certain hosts.
    QVERIFY(signOnHostAllowed(QUrl("https://anything.example.org/")));
    putPolicy(R"({"allowedSignOnHosts": ["SSO.example.com", "登录.example.cn"]})");
    QVERIFY(signOnHostAllowed(QUrl("https://sso.example.com/saml")));
    // Only the host name counts: letter case and the port 8443 make no difference.
    QVERIFY(signOnHostAllowed(QUrl("https://sso.EXAMPLE.com:8443/")));
    QVERIFY(signOnHostAllowed(QUrl("https://登录.example.cn/")));
    // The whole name has to match. Neither a longer name that begins with a listed host nor the
    // parent domain example.com is accepted.
    QVERIFY(!signOnHostAllowed(QUrl("https://sso.example.com.evil.org/")));
    QVERIFY(!signOnHostAllowed(QUrl("https://example.com/")));
    // An empty list is not the same as a missing one: it allows no host.
    putPolicy(R"({"allowedSignOnHosts": []})");
    QVERIFY(!signOnHostAllowed(QUrl("https://sso.example.com/")));
  }

 private:
  QString settingsPath() const { return dir_->filePath("profile/settings.json"); }

  void putPolicy(const QByteArray& text) { setPolicy(policyFrom(dir_->filePath("etc"), text)); }

  // The next start of the application, with another policy.
  void restartWith(const QByteArray& text) {
    // The temporary folder survives cleanup(), so the next start() finds the person's settings as
    // the last run left them.
    cleanup();
    if (!text.isEmpty()) putPolicy(text);
  }

  MailLogic& start(const QByteArray& file) {
    // Empty text writes nothing: after restartWith() the earlier file is read again, and in a
    // fresh folder it is a first start.
    if (!file.isEmpty()) {
      QFile out(settingsPath());
      out.open(QIODevice::WriteOnly | QIODevice::Truncate);
      out.write(file);
    }
    SettingsStore::setDefaultStore(QCoro::waitFor(SettingsStore::open(dir_->filePath("profile"))));
    MailLogic& logic = tk::Dependencies::put(std::make_unique<MailLogic>());
    // The password loads asynchronously, and tests look at pwd as soon as this returns.
    QCoro::waitFor(logic.passwordLoaded());
    return logic;
  }

  std::unique_ptr<QTemporaryDir> dir_;
};

// The sign-in pages are widgets, so this needs a full QApplication and not just a core one.
QTEST_MAIN(PolicyTest)
#include "test_policy.moc"
