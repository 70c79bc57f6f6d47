/*
 * Drives the login screens, the login exchange and the session watcher against a local HTTP server
 * whose answer to the login post depends on a mode the tests set. init() gives a test a fresh
 * settings folder, MailLogic, window and login page, and cleanup() takes them down again. The
 * handlers run outside the test's thread, so the mode, the recorded request and the redirect
 * target are shared under mutex_, while the post counter and the stop flag are atomic. A typical
 * test sets the mode, types or saves an account, runs a sign-in, and checks the toast, the topmost
 * screen and the number of posts.
 */
#include "app/mailbox/forget_account.h"
#include "app/mailbox/webview.h"
#include "app/mailbox/zoom.h"
#include "app/session/login_exchange.h"
#include "app/session/login_request.h"
#include "app/session/session_watcher.h"
#include "app/settings/logic.h"
#include "app/settings/settings_store.h"
#include "app/shell/screens.h"
#include "app/signin/macos_login_info_page.h"
#include "app/signin/macos_login_page.h"
#include "tests/support/activate.h"
#include "tests/support/http_server.h"
#include "tests/support/stderr_capture.h"
#include "toolkit/app_root.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <mutex>
#include <thread>

using namespace mivra;
using namespace std::chrono_literals;

namespace {

// The toast is taken to be the newest dialog, the last in the root navigator's list, and its text
// that of the first label found in it. With no dialog a marker text comes back, so a comparison
// fails with readable output instead of reading from an empty list.
QString toastText() {
  const auto& dialogs = tk::Navigator::root()->dialogs();
  if (dialogs.empty()) return QStringLiteral("<no toast>");
  return dialogs.back()->widget()->findChild<QLabel*>()->text();
}

// Passes over buttons hidden within the screen, such as those of a stacked form that is not in
// front; isVisibleTo() does not ask whether the window itself is shown. Returns null when nothing
// matches. An empty text finds a button without a label, which busyWhileSigningIn() relies on.
QPushButton* buttonNamed(QWidget* screen, const QString& text) {
  for (auto* candidate : screen->findChildren<QPushButton*>()) {
    if (candidate->text() == text && candidate->isVisibleTo(screen)) return candidate;
  }
  return nullptr;
}

// listen() without a port lets the system choose a free one. The number refuses connections only
// as long as nothing else on the machine takes it in the meantime.
int closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();  // closed again when the probe goes
}

}  // namespace

// The sign-in screens and the login exchange against a real local server.
class LoginTest : public QObject {
  Q_OBJECT
 private slots:
  // The routes are set once for the whole run. What varies between tests goes through the mode and
  // the away fields, which the handlers read anew at each request.
  void initTestCase() {
    auto& http = server_.server();
    http.Post("/app/login.php", [this](const httplib::Request& request, httplib::Response& response) {
      {
        // The inner block releases the mutex before answer() runs. mode() locks the same
        // non-recursive mutex, and some answers sleep for a second or two, during which the test
        // must still be able to take it.
        std::lock_guard lock(mutex_);
        lastBody_ = request.body;
        lastType_ = request.get_header_value("Content-Type");
        ++posts_;
      }
      answer(mode(), response);
    });
    // Counts down through its own address: /app/hop4 leads to hop3, hop2, hop1, hop0 and then the
    // login route, five redirects in all. A 307 obliges the client to keep the method and the
    // body.
    http.Post(R"(/app/hop(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      const int left = std::stoi(request.matches[1]);
      response.set_redirect(left > 0 ? "/app/hop" + std::to_string(left - 1) : "/app/login.php", 307);
    });
    // Sent on to where the test says, with the status it says.
    http.Post("/app/away", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      response.set_redirect(away_, awayStatus_);
    });
    // A redirect status without a Location header, so the client has nowhere to go on to.
    http.Post("/app/nowhere", [](const httplib::Request&, httplib::Response& response) { response.status = 302; });
    // A 303 turns the post into a GET. The GET route answers with a token of its own, G3t, so a
    // test can tell which route replied.
    http.Post("/app/see-other",
              [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/app/answer", 303); });
    http.Get("/app/answer", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{\"ClientToken\":\"G3t\"}", "text/html");
    });
    server_.start();
    registerScreens();
  }
  void cleanupTestCase() {
    // The flag comes before stop(): handlers that wait in steps of 20 ms look at it each time, so
    // the server need not sit out their full second.
    stopping_ = true;
    server_.stop();
  }

  // The store lies in a new folder, so an account saved by one test is not there for the next. The
  // wait for passwordLoaded() makes sure that loading is over before anything is saved or a page
  // is built.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    SettingsStore::setDefaultStore(QCoro::waitFor(SettingsStore::open(dir_->path())));
    logic_ = &tk::Dependencies::put(std::make_unique<MailLogic>());
    QCoro::waitFor(logic_->passwordLoaded());
    // Port and protocol come first, the host fourth. The two empty arguments leave account and
    // password unset, which is why a test starts on the entry form.
    logic_->saveInfo(QString::number(server_.port()), "http", "", "127.0.0.1", "");
    setMode("token");
    view_ = std::make_unique<tk::ViewController>(QString(), nullptr);
    view_->resize(1100, 700);
    view_->show();
    tk::AppConfig config;
    // The page is caught in page_ as it is made. runApp() has to call this before it returns,
    // since the next statement already uses page_. Nothing in the tests deletes the page; it goes
    // with the screen that shows it.
    config.home = [this] { return page_ = new MacOsMailLoginPage; };
    tk::runApp(config);
    // Short limits keep the timeout rows of failures() quick. The server's silent modes hold back
    // for about a second, well past 300 ms, while trickle sends a piece every 100 ms, well inside
    // it.
    page_->setLoginTimeouts({300ms, 300ms, 300ms});
  }
  // The window goes first, then pending settings writes are waited for, then MailLogic goes, and
  // the store last. logic_ and page_ must not be used again until the next init() has set them.
  void cleanup() {
    view_.reset();
    QCoro::waitFor(logic_->storage->whenWritten());
    tk::Dependencies::remove<MailLogic>();
    SettingsStore::setDefaultStore(nullptr);
  }

  // Finding the account field inside the current form shows which form is in front. With both
  // fields empty the click is answered by the account check, and the count of zero shows that
  // nothing was sent.
  void firstStartShowsTheEntryFormAndChecksIt() {
    QCOMPARE(visibleForm()->findChild<QLineEdit*>(), page_->_userController);
    QVERIFY(page_->_userController->text().isEmpty());
    QVERIFY(page_->_passwordController->text().isEmpty());
    QCOMPARE(page_->_userController->placeholderText(), QStringLiteral("请输入账号"));
    QCOMPARE(page_->_passwordController->placeholderText(), QStringLiteral("请输入密码"));
    QTest::mouseClick(buttonNamed(page_, "登录"), Qt::LeftButton);
    QCOMPARE(toastText(), QStringLiteral("您还没有输入账号。"));
    QCOMPARE(posts_.load(), 0);
  }

  // Settings that cannot be written at sign-in: the toast says so (the
  // account would not be there at the next start).
  void settingsThatCannotBeWritten() {
    const QString main = logic_->storage->mainPath();
    QVERIFY(QFile::remove(main));
    // A folder of that name makes the write fail for every user, root included, which taking away
    // write permission would not do.
    QVERIFY(QDir().mkdir(main));  // a folder where the file must be
    type("li+si@b.cn", "s3cret");
    StderrCapture quiet;
    QTest::mouseClick(buttonNamed(page_, "登录"), Qt::LeftButton);
    QTRY_COMPARE(toastText(), QStringLiteral("无法保存账号设置"));
    // rmdir() removes only an empty folder, so its success also shows that nothing was put inside.
    QVERIFY(QDir().rmdir(main));
  }

  // A good answer: account and password are kept, the mailbox replaces the
  // topmost screen, and no debug line shows the password or the token.
  void successOpensTheMailbox() {
    // The plus in the account and the space, asterisk and non-ASCII character in the password are
    // where form encoding matters: a plus sent unescaped would be read back as a space.
    type("li+si@b.cn", "p w*密");
    StderrCapture console;
    // Waiting for the handler itself, instead of clicking, means the whole attempt is over when
    // the checks begin.
    QCoro::waitFor(page_->_handleMacOsLogin());
    console.restore();

    auto* mailbox = qobject_cast<WebViewPage*>(tk::Navigator::root()->topScreen()->widget());
    QVERIFY(mailbox);
    const QString base = server_.base();
    // In the address the account keeps its plus and at sign as typed, whereas the posted form
    // carries it escaped, as li%2Bsi%40b.cn.
    QCOMPARE(mailbox->url(), base + "/src/boxList.php?ClientToken=T0k3n&username=li+si@b.cn");
    QCOMPARE(mailbox->clientToken(), QStringLiteral("T0k3n"));
    QCOMPARE(mailbox->account(), QStringLiteral("li+si@b.cn"));
    QCOMPARE(tk::Navigator::root()->screens().size(), size_t(1));
    QCOMPARE(logic_->user.value(), QStringLiteral("li+si@b.cn"));
    QCOMPARE(logic_->pwd.value(), QStringLiteral("p w*密"));

    // The lock lasts to the end of the test, so nothing below may start another sign-in or call
    // setMode(), which would wait for the same mutex forever.
    std::lock_guard lock(mutex_);
    QCOMPARE(QByteArray::fromStdString(lastBody_),
             encodeFormBody(composeLoginForm("http", QString::number(server_.port()), "127.0.0.1", "li+si@b.cn",
                                             QStringLiteral("p w*密"))));
    QCOMPARE(lastType_, std::string("application/x-www-form-urlencoded"));
    const QStringList lines = console.lines();
    QVERIFY(lines.contains("response: {\"ClientToken\":\"******\"}"));
    QVERIFY(lines.contains("get " + base + "/src/boxList.php?ClientToken=******&username=li+si@b.cn"));
    // The mask is six asterisks although this password has five characters, so it does not give
    // the length away.
    QVERIFY(!lines
                 .filter(QRegularExpression("^post " + QRegularExpression::escape(base + "/app/login.php") +
                                            " \\{.*txtpwd: \\*\\*\\*\\*\\*\\*, "))
                 .isEmpty());
    for (const QString& line : lines) {
      QVERIFY2(!line.contains("T0k3n") && !line.contains(QStringLiteral("p w*密")), qPrintable(line));
    }
  }

  // Every failure: its toast, the busy flag clear, the fields as typed, nothing stored.
  void failures_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("toast");  // what the toast starts with: plain Chinese, no Qt words
    QTest::newRow("refused") << "refused"
                             << "登录失败";
    QTest::newRow("empty answer") << "empty"
                                  << "登录失败";
    // A number is not taken for a token. The toast then shows the answer itself, as it does for
    // the array and null rows.
    QTest::newRow("token not a text") << "number"
                                      << "{\"ClientToken\":123}";
    QTest::newRow("array") << "array"
                           << "[1,2]";
    QTest::newRow("null") << "null"
                          << "null";
    // The bytes FF and FE cannot occur in UTF-8. Each becomes one replacement character, and the
    // text after them survives.
    QTest::newRow("invalid UTF-8") << "invalid-utf8" << QStringLiteral("\uFFFD\uFFFD错误");
    QTest::newRow("status 500") << "500"
                                << "网络错误: 服务器出错（HTTP 500）";
    QTest::newRow("no answer in time") << "silent"
                                       << "请求超时，请重试";
    QTest::newRow("answer stops midway") << "stall"
                                         << "请求超时，请重试";
    QTest::newRow("headers, then nothing") << "headers-only"
                                           << "请求超时，请重试";
    QTest::newRow("50 MB answer") << "huge"
                                  << "网络错误: 服务器的应答过大（超过 1048576 字节）";
    QTest::newRow("six redirects") << "redirect6"
                                   << "网络错误: 服务器的跳转次数过多";
    QTest::newRow("redirect to nowhere") << "no-location"
                                         << "网络错误: 服务器拒绝了请求（HTTP 302）";
    QTest::newRow("closed port") << "closed-port"
                                 << "网络错误: 无法连接服务器 127.0.0.1（连接被拒绝）";
    QTest::newRow("unknown host") << "unknown-host"
                                  << "网络错误: 找不到服务器 no-such-host.invalid";
  }
  // The modes that the login route plays need only setMode(). Four others change the port or the
  // host instead, so their request never gets as far as answer().
  void failures() {
    QFETCH(QString, mode);
    QFETCH(QString, toast);
    if (mode == "closed-port") logic_->port = QString::number(closedPort());
    // The ending .invalid is reserved and belongs to no real host, so the lookup is bound to fail.
    if (mode == "unknown-host") logic_->url3 = QStringLiteral("no-such-host.invalid");
    // url3 stands where the host goes in the login address. Ending it in ?x= pushes the path that
    // is appended into the query, so the server sees /app/hop5. From there it takes six redirects
    // to the login route, hop4 down to hop0 and then the route itself; five are still followed, as
    // redirectsAreFollowed() shows.
    if (mode == "redirect6") logic_->url3 = QStringLiteral("127.0.0.1:%1/app/hop5?x=").arg(server_.port());
    if (mode == "no-location") logic_->url3 = QStringLiteral("127.0.0.1:%1/app/nowhere?x=").arg(server_.port());
    setMode(mode);
    type("a@b.cn", "pw");
    StderrCapture console;
    QCoro::waitFor(page_->_handleMacOsLogin());
    console.restore();
    // Only the start is compared because some toasts go on with details: the refused row reads
    // "登录失败: bad password" in full.
    QVERIFY2(toastText().startsWith(toast), qPrintable(toastText()));
    QVERIFY(!page_->isBusy());
    QCOMPARE(tk::Navigator::root()->topScreen()->widget(), page_);
    QCOMPARE(page_->_userController->text(), QStringLiteral("a@b.cn"));
    QCOMPARE(page_->_passwordController->text(), QStringLiteral("pw"));
    QCOMPARE(logic_->user.value(), QString());
  }

  // Redirects of the login form: 307 posts the same form again, every time
  // (the HTTP client's own following lost the body now and then, one time in
  // two over five hops); 303 goes on with a GET.
  void redirectsAreFollowed() {
    setMode("token");
    const QString base = server_.base();
    // Starting at hop4 makes five redirects a round, so sixty rounds carry the body over 300 of
    // them and a loss that happens only now and then shows up. Only the last request of a round
    // reaches the login route, hence the count of sixty below.
    for (int i = 0; i < 60; ++i) {
      const LoginExchange exchange = QCoro::waitFor(postLoginForm(base + "/app/hop4", "a=1&b=%E5%AF%86", {}));
      QVERIFY2(exchange.outcome == LoginExchange::Outcome::Answered, qPrintable(exchange.technical));
      QCOMPARE(exchange.body, QStringLiteral("{\"ClientToken\":\"T0k3n\"}"));
      // The lock ends with the round. Held any longer, it would block the handler that records the
      // next request.
      std::lock_guard lock(mutex_);
      QCOMPARE(lastBody_, std::string("a=1&b=%E5%AF%86"));
      QCOMPARE(lastType_, std::string("application/x-www-form-urlencoded"));
    }
    QCOMPARE(posts_.load(), 60);
    const LoginExchange exchange = QCoro::waitFor(postLoginForm(base + "/app/see-other", "a=1", {}));
    QCOMPARE(exchange.body, QStringLiteral("{\"ClientToken\":\"G3t\"}"));
  }

  // The login form (it holds the password) goes on to no other origin,
  // whatever the redirect's status: the exchange fails, saying where it was
  // sent, and nothing reaches the other place, not even a connection. Within
  // the same origin, written out in full, it goes on as before.
  void foreignRedirectsAreRefused_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("target");  // %1: the other port, %2: the server's
    QTest::addColumn<QString>("shown");   // where the description says it was sent; empty: followed
    QTest::newRow("307, another port") << 307 << "http://127.0.0.1:%1/app/login.php"
                                       << "127.0.0.1:%1";
    QTest::newRow("308, another port") << 308 << "http://127.0.0.1:%1/app/login.php"
                                       << "127.0.0.1:%1";
    QTest::newRow("302, another port") << 302 << "http://127.0.0.1:%1/app/login.php"
                                       << "127.0.0.1:%1";
    // A 303 would drop the form and go on with a GET, yet it is refused as well when the origin
    // differs.
    QTest::newRow("303, another port") << 303 << "http://127.0.0.1:%1/app/answer"
                                       << "127.0.0.1:%1";
    // The name leads to the same machine and port, but an origin is compared as scheme, host and
    // port as written, so localhost counts as foreign to 127.0.0.1.
    QTest::newRow("307, another name of the host") << 307 << "http://localhost:%2/app/login.php"
                                                   << "localhost:%2";
    // Host and port match here; the scheme alone makes it another origin.
    QTest::newRow("307, https on the same port") << 307 << "https://127.0.0.1:%2/app/login.php"
                                                 << "127.0.0.1:%2";
    QTest::newRow("307, the same origin in full") << 307 << "http://127.0.0.1:%2/app/login.php"
                                                  << "";
    QTest::newRow("302, the same origin in full") << 302 << "http://127.0.0.1:%2/app/answer"
                                                  << "";
  }
  void foreignRedirectsAreRefused() {
    QFETCH(int, status);
    QFETCH(QString, target);
    QFETCH(QString, shown);
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    const auto ports = [other = QString::number(peer.serverPort()),
                        here = QString::number(server_.port())](QString text) {
      return text.replace(QStringLiteral("%1"), other).replace(QStringLiteral("%2"), here);
    };
    {
      // This block has to end before setMode(), which locks the same mutex, and before the
      // request, whose handler reads both fields.
      std::lock_guard lock(mutex_);
      away_ = ports(target).toStdString();
      awayStatus_ = status;
    }
    setMode("token");
    const int before = posts_.load();
    const LoginExchange exchange =
        QCoro::waitFor(postLoginForm(server_.base() + "/app/away", "account=a%40b.cn&txtpwd=s3cret", {}));
    // An empty "shown" marks the rows that are followed. Only the 307 row goes on to the body
    // checks: after the 302 the client asks /app/answer with a GET, and no form reaches the login
    // route.
    if (shown.isEmpty()) {
      QVERIFY2(exchange.outcome == LoginExchange::Outcome::Answered, qPrintable(exchange.technical));
      QVERIFY(exchange.body.contains("ClientToken"));
      if (status != 307) return;  // on with a GET
      QCOMPARE(posts_.load(), before + 1);
      std::lock_guard lock(mutex_);
      QCOMPARE(lastBody_, std::string("account=a%40b.cn&txtpwd=s3cret"));
      return;
    }
    QCOMPARE(exchange.outcome, LoginExchange::Outcome::Failed);
    QVERIFY(exchange.foreignRedirect);
    QCOMPARE(exchange.description, QStringLiteral("服务器把登录转到了另一个地址（%1），密码未发送").arg(ports(shown)));
    QVERIFY2(!peer.waitForNewConnection(300), "the other port was connected to");
    // The first post, to /app/away, is not counted, since only the login route raises posts_. An
    // unchanged count therefore means that the form was not sent on to this server either.
    QCOMPARE(posts_.load(), before);
  }

  // At the login screen the toast says where the server sent the form.
  void foreignRedirectAtTheLoginScreen() {
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    {
      std::lock_guard lock(mutex_);
      away_ = QStringLiteral("http://127.0.0.1:%1/app/login.php").arg(peer.serverPort()).toStdString();
      awayStatus_ = 307;
    }
    // As in failures(), the trailing ?x= keeps the appended path out of the way, so the form goes
    // to /app/away and meets the redirect set above.
    logic_->url3 = QStringLiteral("127.0.0.1:%1/app/away?x=").arg(server_.port());
    type("a@b.cn", "pw");
    QCoro::waitFor(page_->_handleMacOsLogin());
    QCOMPARE(toastText(), QStringLiteral("网络错误: 服务器把登录转到了另一个地址（127.0.0.1:%1），密码未发送")
                              .arg(peer.serverPort()));
    QCOMPARE(tk::Navigator::root()->topScreen()->widget(), page_);
    QVERIFY(!peer.waitForNewConnection(300));
  }

  // An answer that keeps arriving, piece by piece, never times out.
  void tricklingAnswerSucceeds() {
    // The pieces come 100 ms apart and the whole answer takes over a second. A limit of 300 ms on
    // the total would end it; a limit on the gap between pieces does not.
    setMode("trickle");
    type("a@b.cn", "pw");
    QCoro::waitFor(page_->_handleMacOsLogin());
    QVERIFY(qobject_cast<WebViewPage*>(tk::Navigator::root()->topScreen()->widget()));
  }

  // Goes through three cases: a certificate nobody vouches for, one made out for another name, and
  // a trusted server that redirects to plain http. It needs the openssl program on the path;
  // without it waitForFinished() returns false and the test fails there.
  void certificateErrorsAreNeverIgnored() {
    QTemporaryDir keys;
    const QString cert = keys.filePath("cert.pem");
    const QString key = keys.filePath("key.pem");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.setStandardErrorFile(QProcess::nullDevice());
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The name
    // matches the address, which leaves the missing trust as the only complaint.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                              "-keyout", key, "-out", cert});
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    TestHttpServer tls(cert, key);
    tls.server().Post("/app/login.php", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{\"ClientToken\":\"x\"}", "text/plain");
    });
    const std::string plain = server_.base().toStdString() + "/app/login.php";
    // Leads from https to the login route of the plain server. Were it followed, that server would
    // count a post, which the last check of this test rules out.
    tls.server().Post("/app/to-plain", [plain](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(plain, 307);
    });
    tls.start();
    logic_->saveInfo(QString::number(tls.port()), "https", "", "127.0.0.1", "");
    type("a@b.cn", "pw");
    QCoro::waitFor(page_->_handleMacOsLogin());
    QCOMPARE(toastText(), QStringLiteral("网络错误: 服务器证书不受信任（127.0.0.1）"));
    QCOMPARE(tk::Navigator::root()->topScreen()->widget(), page_);

    // One made out for another name: the toast says so.
    {
      QProcess other;
      other.setStandardErrorFile(QProcess::nullDevice());
      other.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=mail.other.test",
                   "-keyout", keys.filePath("other.key"), "-out", keys.filePath("other.pem")});
      QVERIFY(other.waitForFinished(30000));
      QCOMPARE(other.exitCode(), 0);
      // No route is needed here: the attempt ends at the handshake, before a request is sent.
      TestHttpServer named(keys.filePath("other.pem"), keys.filePath("other.key"));
      named.start();
      logic_->saveInfo(QString::number(named.port()), "https", "", "127.0.0.1", "");
      type("a@b.cn", "pw");
      QCoro::waitFor(page_->_handleMacOsLogin());
      // This certificate is self-signed too, so both complaints apply at once. The one about the
      // name is shown, since it points to the server address the user can correct.
      QCOMPARE(toastText(), QStringLiteral("网络错误: 服务器证书与地址不符（127.0.0.1），请检查服务器地址"));
      named.stop();
      logic_->saveInfo(QString::number(tls.port()), "https", "", "127.0.0.1", "");
    }

    // Trusted, the server still cannot send the form on to plain http.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    // A self-signed certificate serves as its own authority, so adding it lets the handshake pass
    // and leaves the redirect as the thing under test.
    trusting.addCaCertificates(cert);
    QSslConfiguration::setDefaultConfiguration(trusting);
    setMode("token");
    const LoginExchange exchange =
        QCoro::waitFor(postLoginForm(QStringLiteral("https://127.0.0.1:%1/app/to-plain").arg(tls.port()), "pw=1", {}));
    // The defaults hold for the whole process. They are put back before the checks, because a
    // failing QCOMPARE leaves the function at once and later tests would keep trusting this
    // certificate.
    QSslConfiguration::setDefaultConfiguration(before);
    QCOMPARE(exchange.outcome, LoginExchange::Outcome::Failed);
    QCOMPARE(exchange.description, QStringLiteral("服务器跳转到了不安全的地址"));
    QCOMPARE(posts_.load(), 0);
  }

  // While a sign-in runs a second one does not start; one that takes a while
  // shows a spinner on its disabled button. The answer comes long after the
  // busy look's delay, so a loaded machine cannot end the attempt first.
  void busyWhileSigningIn() {
    // The slow mode answers after two seconds, so the 300 ms set in init() would end the attempt
    // as a timeout.
    page_->setLoginTimeouts({5s, 5s, 5s});
    setMode("slow");
    type("a@b.cn", "pw");
    // The coroutine runs up to its first suspension within the call, so the busy flag is already
    // set on the next line. The task is kept and waited for below, so the page is still there when
    // it finishes.
    auto attempt = page_->_handleMacOsLogin();
    QVERIFY(page_->isBusy());
    QCoro::waitFor(page_->_handleMacOsLogin());  // ignored while busy
    QPushButton* spinning = nullptr;
    // The busy button has lost its label, so it is found by an empty text. It is looked up again
    // at each try, because the busy look appears only after a delay.
    QTRY_VERIFY((spinning = buttonNamed(page_, QString())) && !spinning->isEnabled());
    QCoro::waitFor(attempt);
    // Two calls, one post: the second returned without sending anything.
    QCOMPARE(posts_.load(), 1);
  }

  void savedAccountLayoutAndDelete() {
    // Saving the account is enough for the page already on screen to change to the saved-account
    // form; it is not built again.
    logic_->saveUserPwd("a@b.cn", "pw");
    // What the mailbox kept of the account goes with it (here, its zoom level).
    logic_->accountLeft = forgetAccount;
    // The zoom level is kept in the folder of the settings file, so it is written there directly,
    // as the mailbox would leave it.
    const QString zoomDirectory = QFileInfo(logic_->storage->mainPath()).path();
    QVERIFY(writeZoom(zoomDirectory, 1.5));
    QVERIFY(buttonNamed(page_, "登录a@b.cn"));
    QVERIFY(buttonNamed(page_, "切换账号"));
    QVERIFY(!visibleForm()->findChild<QLineEdit*>());
    QTest::mouseClick(buttonNamed(page_, "删除a@b.cn"), Qt::LeftButton);
    QCOMPARE(visibleForm()->findChild<QLineEdit*>(), page_->_userController);
    QVERIFY(page_->_userController->text().isEmpty());
    QVERIFY(page_->_passwordController->text().isEmpty());
    QCOMPARE(logic_->user.value(), QString());
    QCoro::waitFor(logic_->storage->whenWritten());
    // The key stays in the store with an empty text, so the result is an optional holding an empty
    // string, not an empty optional.
    QCOMPARE(logic_->storage->read("user"), std::optional<QString>(QString()));
    QCOMPARE(readZoom(zoomDirectory), 1.0);
    logic_->accountLeft = nullptr;
  }

  void rememberedAccountSignsInWithOneClick() {
    logic_->saveUserPwd("a@b.cn", "pw");
    // This page was built before the account was saved, so its fields are filled by hand. A page
    // built afterwards starts with the account in place, as mailboxReturnsToTheLoginScreen()
    // shows.
    page_->_userController->setText("a@b.cn");
    page_->_passwordController->setText("pw");
    QTest::mouseClick(buttonNamed(page_, "登录a@b.cn"), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<WebViewPage*>(tk::Navigator::root()->topScreen()->widget()));
  }

  // A saved password that the server refuses, or none at all: the
  // account-entry form, the account filled in, the password field empty and
  // focused, and the server's words; a new password there signs in.
  void savedPasswordRefusedOrMissing_data() {
    QTest::addColumn<QString>("saved");  // the saved password
    QTest::newRow("refused") << "old-pw";
    QTest::newRow("missing") << "";
  }
  void savedPasswordRefusedOrMissing() {
    QFETCH(QString, saved);
    logic_->saveUserPwd("a@b.cn", saved);
    // The screen as the start builds it, with the saved settings.
    tk::Navigator::root()->replaceTop(page_ = new MacOsMailLoginPage);
    // The limits belong to the page, so the short ones from init() have to be set again on the new
    // one.
    page_->setLoginTimeouts({300ms, 300ms, 300ms});
    // The focus is checked further down, and QApplication::focusWidget() reports a widget only
    // while its window is active.
    QVERIFY(mivra::test::activate(view_.get()));
    // Only the refused row presses the saved-account button. With no password saved, the new page
    // has to come up on the entry form by itself.
    if (!saved.isEmpty()) {
      setMode("refused");
      QTRY_VERIFY(buttonNamed(page_, "登录a@b.cn") && buttonNamed(page_, "登录a@b.cn")->isVisible());
      QTest::mouseClick(buttonNamed(page_, "登录a@b.cn"), Qt::LeftButton);
      QTRY_COMPARE(toastText(), QStringLiteral("登录失败: bad password"));
    }
    QVERIFY(page_->asksPasswordAgain());
    QCOMPARE(visibleForm()->findChild<QLineEdit*>(), page_->_userController);
    QCOMPARE(page_->_userController->text(), QStringLiteral("a@b.cn"));
    QVERIFY(page_->_passwordController->text().isEmpty());
    QTRY_COMPARE(QApplication::focusWidget(), page_->_passwordController);
    // An empty field does not send the refused password again.
    const int posts = posts_.load();
    QTest::keyClick(page_->_passwordController, Qt::Key_Return);
    QCOMPARE(toastText(), QStringLiteral("您还没有输入密码。"));
    // The count to match is 1 in the refused row and 0 in the missing one, which is why it was
    // read just before the key press.
    QCOMPARE(posts_.load(), posts);
    setMode("token");
    QTest::keyClicks(page_->_passwordController, "new-pw");
    QTest::keyClick(page_->_passwordController, Qt::Key_Return);
    QTRY_VERIFY(qobject_cast<WebViewPage*>(tk::Navigator::root()->topScreen()->widget()));
    QCOMPARE(logic_->pwd.value(), QStringLiteral("new-pw"));
  }

  void settingsScreenResults() {
    // The stored protocol is https, not the http from init(), so the later checks can tell a value
    // that was kept from one that fell back.
    logic_->saveInfo("995", "https", "", "mail.corp", "");
    type("kept@b.cn", "kept");

    // "返回": nothing stored, result 0, the fields as they were.
    MacOsLoginInfoPage* settings = openSettings();
    QCOMPARE(settings->protocol(), QStringLiteral("https"));  // as stored
    QCOMPARE(settings->portField->text(), QStringLiteral("995"));
    QCOMPARE(settings->hostField->text(), QStringLiteral("mail.corp"));
    // The settings screen shows what is stored. The account typed on the login page but never
    // saved is not carried over.
    QVERIFY(settings->accountField->text().isEmpty());
    QVERIFY(settings->passwordField->text().isEmpty());
    settings->accountField->setText("x@y.cn");
    QTest::mouseClick(buttonNamed(settings, "返回"), Qt::LeftButton);
    QTRY_COMPARE(tk::Navigator::root()->topScreen()->widget(), page_);
    QCOMPARE(page_->_userController->text(), QStringLiteral("kept@b.cn"));
    QCOMPARE(logic_->protocol.value(), QStringLiteral("https"));

    // A failed check keeps everything as typed; a save stores all five and refills.
    settings = openSettings();
    // The leading space makes the port fail the check. It is not trimmed: the field must still
    // hold " 25" after the toast.
    settings->portField->setText(" 25");
    settings->accountField->setText("new@b.cn");
    settings->passwordField->setText("secret");
    QVERIFY(!settings->saveInfo());
    QCOMPARE(toastText(), QStringLiteral("端口格式有误 "));
    QCOMPARE(settings->portField->text(), QStringLiteral(" 25"));
    settings->portField->setText("443");
    // An empty host passes the check and is stored as an empty text.
    settings->hostField->clear();
    QTest::mouseClick(buttonNamed(settings, "保存"), Qt::LeftButton);
    QTRY_COMPARE(tk::Navigator::root()->topScreen()->widget(), page_);
    QCOMPARE(logic_->port.value(), QStringLiteral("443"));
    QCOMPARE(logic_->protocol.value(), QStringLiteral("https"));  // kept, not downgraded
    QCOMPARE(logic_->url3.value(), QString());
    // The refill is waited for, as it may come after the settings screen has gone.
    QTRY_COMPARE(page_->_userController->text(), QStringLiteral("new@b.cn"));
    QCOMPARE(page_->_passwordController->text(), QStringLiteral("secret"));
    QVERIFY(buttonNamed(page_, "登录new@b.cn"));  // the saved-account form
  }

  void keyboardSignInAndEscape() {
    QVERIFY(mivra::test::activate(view_.get()));
    QVERIFY(QTest::qWaitForWindowActive(view_.get()));
    QTRY_COMPARE(QApplication::focusWidget(), page_->_userController);
    QTest::keyClicks(page_->_userController, "a@b.cn");
    // From here the keys go mostly to whatever holds the focus, so a wrong tab order shows at the
    // step where it goes astray. The expected way is account, password, eye, button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page_->_passwordController);
    QTest::keyClicks(page_->_passwordController, "pw");
    QVERIFY(page_->_passwordController->echoMode() == QLineEdit::Password);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page_->_passwordController->findChild<QToolButton*>());  // the eye
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), buttonNamed(page_, "登录"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(qobject_cast<WebViewPage*>(tk::Navigator::root()->topScreen()->widget()));
  }

  // Where the keyboard is after an attempt ends, driven by the keyboard: back
  // where it was (a second Enter tries again), or in the entry a check names.
  void focusAfterEachOutcome_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("from");   // "button" or "password": where Enter is pressed
    QTest::addColumn<QString>("focus");  // where the keyboard is afterwards
    QTest::addColumn<int>("posts");      // sign-ins sent after a second Enter
    QTest::newRow("refused, from the button") << "refused"
                                              << "a@b.cn"
                                              << "pw"
                                              << "button"
                                              << "button" << 2;
    QTest::newRow("refused, from the password") << "refused"
                                                << "a@b.cn"
                                                << "pw"
                                                << "password"
                                                << "password" << 2;
    // Both attempts do go out, but to a port where nobody listens, so the test server counts none.
    QTest::newRow("network error") << "closed-port"
                                   << "a@b.cn"
                                   << "pw"
                                   << "button"
                                   << "button" << 0;
    // The check stops this before anything is sent and moves the keyboard from the button to the
    // empty password entry.
    QTest::newRow("no password") << "refused"
                                 << "a@b.cn"
                                 << ""
                                 << "button"
                                 << "password" << 0;
    QTest::newRow("no account") << "refused"
                                << ""
                                << "pw"
                                << "password"
                                << "account" << 0;
    // The address has an at sign but no dot after it, which the format check turns down before
    // sending.
    QTest::newRow("bad format") << "refused"
                                << "a@b"
                                << "pw"
                                << "button"
                                << "account" << 0;
  }
  // Presses Enter twice for each row. Both presses must end with the keyboard on the same widget,
  // and the posts of the two are counted together: the refused rows send 2, those stopped by a
  // check 0.
  void focusAfterEachOutcome() {
    QFETCH(QString, mode);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, from);
    QFETCH(QString, focus);
    QFETCH(int, posts);
    setMode(mode);
    if (mode == u"closed-port") logic_->port = QString::number(closedPort());
    QVERIFY(mivra::test::activate(view_.get()));
    QVERIFY(QTest::qWaitForWindowActive(view_.get()));
    page_->_userController->setText(account);
    page_->_passwordController->setText(password);
    QWidget* button = buttonNamed(page_, "登录");
    QWidget* start = from == u"button" ? button : page_->_passwordController;
    // The lambda is called on the spot, so target is the widget itself, and its captures by
    // reference are used only while the locals exist.
    const auto target = [&]() -> QWidget* {
      if (focus == u"button") return button;
      return focus == u"password" ? page_->_passwordController : page_->_userController;
    }();
    const int before = posts_;
    for (int attempt = 0; attempt < 2; ++attempt) {
      start->setFocus();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QTRY_VERIFY(!page_->isBusy());
      QTRY_COMPARE(QApplication::focusWidget(), target);
      // The toast goes; the keyboard stays, and Enter again does the same.
      QTRY_VERIFY_WITH_TIMEOUT(tk::Navigator::root()->dialogs().empty(), 3000);
      QCOMPARE(QApplication::focusWidget(), target);
      // The second Enter is pressed where the first one left the keyboard. In the "no password"
      // row the first starts on the button and the second in the password entry.
      start = QApplication::focusWidget();
    }
    QCOMPARE(posts_ - before, posts);
    QCOMPARE(tk::Navigator::root()->topScreen()->widget(), page_);
  }

  void escapeLeavesTheSettingsScreen() {
    QVERIFY(mivra::test::activate(view_.get()));
    QVERIFY(QTest::qWaitForWindowActive(view_.get()));
    MacOsLoginInfoPage* settings = openSettings();
    QTRY_VERIFY(settings->isVisible());
    // The port entry has the focus when the screen opens. Tab then visits host, account and
    // password, and Escape is pressed in the last of them, so it has to work from inside a text
    // field.
    QCOMPARE(QApplication::focusWidget(), settings->portField);
    for (QWidget* next : {settings->hostField, settings->accountField, settings->passwordField}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(tk::Navigator::root()->topScreen()->widget(), page_);
  }

  // The eye shows and hides the password, is reached with Tab after the field,
  // and says what a press does.
  void eyeTogglesThePassword() {
    QLineEdit* password = page_->_passwordController;
    auto* eye = password->findChild<QToolButton*>();
    QVERIFY(eye);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(eye->accessibleName(), QStringLiteral("显示密码"));
    eye->click();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QCOMPARE(eye->accessibleName(), QStringLiteral("隐藏密码"));
    eye->click();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // Reads the focus chain directly, so this test needs no active window, unlike
    // keyboardSignInAndEscape().
    QCOMPARE(password->nextInFocusChain(), eye);
  }

  // An ended session signs in again once, silently, with the saved account
  // and password, through the same login request; not twice in a minute, not
  // without a saved password, and a refused sign-in gives up.
  void endedSessionSignsInAgain() {
    const QString account = QStringLiteral("li+si@b.cn");
    logic_->saveUserPwd(account, QStringLiteral("s3cret"));
    auto now = std::chrono::steady_clock::time_point() + 1000s;
    SessionWatcher watcher(account, nullptr);
    // The watcher takes its time from now, so minutes pass by adding to it instead of waiting. now
    // is captured by reference and declared before the watcher, so it outlives it.
    watcher.setClock([&now] { return now; });
    watcher.setLoginTimeouts({300ms, 300ms, 300ms});
    // renewing is sent when a sign-in starts, renewed with the new address and token when it
    // succeeds, and expired with a message and whether the password has to be asked for again.
    QSignalSpy renewing(&watcher, &SessionWatcher::renewing);
    QSignalSpy renewed(&watcher, &SessionWatcher::renewed);
    QSignalSpy expired(&watcher, &SessionWatcher::expired);
    StderrCapture console;

    watcher.sessionEnded(QStringLiteral("HTTP 403"));
    QVERIFY(watcher.isRenewing());
    watcher.sessionEnded(QStringLiteral("HTTP 403"));  // while one runs: nothing more
    QTRY_COMPARE(renewed.size(), 1);
    QCOMPARE(renewed.first().at(0).toString(),
             server_.base() + "/src/boxList.php?ClientToken=T0k3n&username=li+si@b.cn");
    QCOMPARE(renewed.first().at(1).toString(), QStringLiteral("T0k3n"));
    QCOMPARE(posts_.load(), 1);
    {
      std::lock_guard lock(mutex_);
      QVERIFY(lastBody_.find("account=li%2Bsi%40b.cn") != std::string::npos);
      QVERIFY(lastBody_.find("txtpwd=s3cret") != std::string::npos);
    }

    QCOMPARE(renewing.size(), 1);

    // Within the minute: no second sign-in, the saved password still good.
    now += 30s;
    watcher.sessionEnded(QStringLiteral("HTTP 403"));
    // Held back by the minute, expired comes before sessionEnded() returns, so it is checked at
    // once. After a refused sign-in it has to be waited for.
    QCOMPARE(expired.size(), 1);
    QCOMPARE(expired.last(), (QVariantList{QStringLiteral("登录已过期，请重新登录"), false}));
    QCOMPARE(posts_.load(), 1);

    // Refused: the server's words, and the password is asked for again.
    now += 31s;
    // The clock now stands 61 s after the first sign-in but only 31 s after the call that was held
    // back. That call did not start a new minute, or this attempt would be held back too.
    setMode("refused");
    watcher.sessionEnded(QStringLiteral("HTTP 403"));
    QTRY_COMPARE(expired.size(), 2);
    QCOMPARE(expired.last(), (QVariantList{QStringLiteral("登录失败: bad password"), true}));
    QCOMPARE(posts_.load(), 1);  // setMode counts anew
    QCOMPARE(renewed.size(), 1);
    QCOMPARE(renewing.size(), 2);

    // No saved password: asked for, without a sign-in.
    now += 61s;
    // Another 61 s have passed since the refused attempt, so the minute is over and the missing
    // password alone prevents a sign-in.
    logic_->saveUserPwd(account, QString());
    watcher.sessionEnded(QStringLiteral("HTTP 403"));
    QCOMPARE(expired.size(), 3);
    QCOMPARE(expired.last(), (QVariantList{QStringLiteral("登录已过期，请重新登录"), true}));
    QCOMPARE(posts_.load(), 1);
    QCOMPARE(renewing.size(), 2);
    QVERIFY(console.lines().contains(QStringLiteral("已重新登录")));
    for (const QString& line : console.lines()) {
      QVERIFY2(!line.contains("T0k3n") && !line.contains("s3cret"), qPrintable(line));
    }
  }

  // The mailbox hands back to a new login screen, the account kept, with the
  // toast that says why.
  void mailboxReturnsToTheLoginScreen() {
    type("li+si@b.cn", "s3cret");
    QTest::mouseClick(buttonNamed(page_, "登录"), Qt::LeftButton);
    WebViewPage* mailbox = nullptr;
    QTRY_VERIFY((mailbox = qobject_cast<WebViewPage*>(tk::Navigator::root()->topScreen()->widget())));
    // A QPointer becomes null when its object is destroyed, so waiting for that shows the mailbox
    // was deleted and not merely covered by the login screen.
    const QPointer<WebViewPage> gone(mailbox);
    {
      StderrCapture quiet;
      // The test sends the mailbox's own signal, so no session has to end for it. The false says
      // that the saved password is still good, which is why the one-click button is expected
      // below.
      emit mailbox->returnToLoginRequested(QStringLiteral("登录已过期，请重新登录"), false);
    }
    MacOsMailLoginPage* login = nullptr;
    QTRY_VERIFY((login = qobject_cast<MacOsMailLoginPage*>(tk::Navigator::root()->topScreen()->widget())));
    QTRY_VERIFY(!gone);
    QCOMPARE(tk::Navigator::root()->screens().size(), size_t(1));
    QCOMPARE(toastText(), QStringLiteral("登录已过期，请重新登录"));
    QCOMPARE(login->_userController->text(), QStringLiteral("li+si@b.cn"));
    QVERIFY(buttonNamed(login, "登录li+si@b.cn"));
  }

 private:
  // Called on the server's side with the mutex released, so it may sleep. Modes that keep the
  // request away from the login route, such as "closed-port" or "redirect6", have no branch here.
  void answer(const std::string& mode, httplib::Response& response) {
    if (mode == "token" || mode == "slow") {
      if (mode == "slow") std::this_thread::sleep_for(2s);
      response.set_content("{\"ClientToken\":\"T0k3n\"}", "text/html");
    } else if (mode == "refused") {
      response.set_content("{\"error\":\"bad password\"}", "text/html");
    } else if (mode == "empty") {
      response.set_content("", "text/html");
    } else if (mode == "number") {
      response.set_content("{\"ClientToken\":123}", "text/html");
    } else if (mode == "array") {
      response.set_content("[1,2]", "text/html");
    } else if (mode == "null") {
      response.set_content("null", "text/html");
    } else if (mode == "invalid-utf8") {
      response.set_content("\xff\xfe错误", "text/html");
    } else if (mode == "500") {
      response.status = 500;
    } else if (mode == "silent") {
      // Fifty steps of 20 ms make one second, more than three times what the page waits, while
      // stopping_ can cut it short at any step.
      for (int i = 0; i < 50 && !stopping_; ++i) std::this_thread::sleep_for(20ms);
    } else if (mode == "stall" || mode == "trickle") {
      const bool trickle = mode == "trickle";
      // Not a text type: the test server would compress text and send it all at the end.
      response.set_chunked_content_provider("application/octet-stream", [this, trickle](size_t offset,
                                                                                        httplib::DataSink& sink) {
        static const std::string text = "{\"ClientToken\":\"T0k3n\"}";
        if (offset >= text.size()) {
          sink.done();
          return true;
        }
        // When stalling, the first call, at offset 0, sends two bytes. The next one holds back for
        // a second and returns false, which makes httplib break off the answer.
        if (!trickle && offset > 0) {
          for (int i = 0; i < 50 && !stopping_; ++i) std::this_thread::sleep_for(20ms);
          return false;
        }
        if (trickle) std::this_thread::sleep_for(100ms);  // well inside the 300 ms between pieces
        return sink.write(text.data() + offset, 2);
      });
    } else if (mode == "headers-only") {
      // The provider is called after status and headers have gone out, so the client sees an
      // answer that has begun and gets no body.
      response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink&) {
        for (int i = 0; i < 50 && !stopping_; ++i) std::this_thread::sleep_for(20ms);
        return false;
      });
    } else if (mode == "huge") {
      // 50u << 20 is 52,428,800 bytes, fifty times the 1,048,576 that the toast names as the
      // limit. A call hands over at most 64 KiB and httplib asks again for the rest, so the answer
      // is never held in memory whole.
      response.set_content_provider(50u << 20, "text/html", [](size_t, size_t length, httplib::DataSink& sink) {
        static const std::string block(64 * 1024, 'x');
        return sink.write(block.data(), std::min(length, block.size()));
      });
    }
  }

  // Returns a copy, so the handler can go on using the text after the lock is gone, even if a test
  // sets the next mode meanwhile.
  std::string mode() {
    std::lock_guard lock(mutex_);
    return mode_;
  }
  // Also sets the post counter back to zero, so a count to compare with must be read after this
  // call, not before.
  void setMode(const QString& mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode.toStdString();
    posts_ = 0;
  }

  void type(const QString& account, const QString& password) {
    page_->_userController->setText(account);
    page_->_passwordController->setText(password);
  }

  // The entry form and the saved-account form are pages of one QStackedWidget. Callers tell them
  // apart by the line edits, of which the saved-account form has none.
  QWidget* visibleForm() const { return page_->findChild<QStackedWidget*>()->currentWidget(); }

  // Relies on setInfo() having put the settings screen on top by the time it returns; with another
  // screen there the cast gives null. The pointer is good only until that screen closes, so a
  // second visit needs a new call.
  MacOsLoginInfoPage* openSettings() {
    page_->setInfo();
    auto* settings = qobject_cast<MacOsLoginInfoPage*>(tk::Navigator::root()->topScreen()->widget());
    return settings;
  }

  TestHttpServer server_;
  // Guards mode_, lastBody_, lastType_, away_ and awayStatus_. It is not recursive, so mode() and
  // setMode() must not be called while it is held.
  std::mutex mutex_;
  std::string mode_;
  std::string lastBody_;
  std::string lastType_;
  std::string away_;  // where /app/away sends the form, and with which status
  int awayStatus_ = 307;
  // Posts that reached /app/login.php since the last setMode(). Requests to the redirecting routes
  // are not included.
  std::atomic<int> posts_{0};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<QTemporaryDir> dir_;
  // Owned by tk::Dependencies; valid from init() to cleanup().
  MailLogic* logic_ = nullptr;
  std::unique_ptr<tk::ViewController> view_;
  // The login page last built by init() or by a test. A successful sign-in replaces its screen, so
  // it must not be used after that.
  MacOsMailLoginPage* page_ = nullptr;
};

QTEST_MAIN(LoginTest)
#include "test_login.moc"
