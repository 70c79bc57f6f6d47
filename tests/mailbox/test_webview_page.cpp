#include "app/mailbox/failure_screen.h"
#include "app/mailbox/webview.h"
#include "app/session/http_auth.h"
#include "app/settings/credential_store.h"
#include "app/settings/policy.h"
#include "app/shell/plugins.h"
#include "app/shell/warm_up.h"
#include "host/platform/native_plugins.h"
#include "host/process.h"
#include "tests/support/activate.h"
#include "tests/support/fake_file_picker.h"
#include "tests/support/http_server.h"
#include "tests/support/stderr_capture.h"
#include "toolkit/app_root.h"
#include "toolkit/find_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"
#include "toolkit/web_view.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <atomic>
#include <mutex>
#include <thread>

using namespace mivra;
using namespace std::chrono_literals;

namespace {

// Closing the application, steered: the test only counts the requests.
struct CountingWindowManager final : tk::WindowManager {
  int closes = 0;
  void closeApplication() override { ++closes; }
};

// Records what the application asks the system to open (QDesktopServices).
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  explicit UrlRecorder(QList<QUrl>* opened) : opened_(opened) {
    for (const char* scheme : {"http", "https", "mailto"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
  }
  ~UrlRecorder() override {
    for (const char* scheme : {"http", "https", "mailto"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
 public slots:
  void open(const QUrl& url) { *opened_ << url; }

 private:
  QList<QUrl>* opened_;
};

QWidget* innermost(QWidget* widget) {
  while (widget->focusProxy()) widget = widget->focusProxy();
  return widget;
}

}  // namespace

// The mailbox screen over the real web engine and a local mail server.
class WebViewPageTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    auto& http = server_.server();
    http.Get("/src/boxList.php", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(acceptLanguageMutex_);  // written on the server's thread
        acceptLanguage_ = QString::fromStdString(request.get_header_value("Accept-Language"));
      }
      // The session in two cookies, one of them for the mail application's
      // path only, as some web-mails scope theirs.
      response.set_header("Set-Cookie", "session=c00kie; Path=/; HttpOnly");
      response.headers.emplace("Set-Cookie", "appsession=p4th; Path=/mailapp/; HttpOnly");
      response.set_content(
          "<html><body style='margin:0'>"
          "<a id='blank' target='_blank' href='/page2' style='display:block;height:200px'>新窗口</a>"
          "<a id='named' href='/mailapp/get?_uid=7&_part=2'>报告</a>"
          "<a id='view' target='_blank' href='/mailapp/get?_uid=7&_part=2'>查看</a>"
          "<a id='data' href='data:text/plain;charset=utf-8,%E4%BD%A0%E5%A5%BD' download='note.txt'>便条</a>"
          "<button id='blob' onclick=\"const a = document.createElement('a');"
          " a.href = window.URL.createObjectURL(new Blob(['PK all attachments'], {type: 'application/zip'}));"
          " a.download = '全部附件.zip'; document.body.appendChild(a); a.click();\">全部下载</button>"
          "<form id='zip' method='post' action='/zip'><input name='ids' value='1,2'></form>"
          "<a id='logout' href='/logout'>注销</a>"
          "<button id='logout-script' onclick=\"setTimeout(() => location.href = '/logout?via=script', 300)\">注销</button>"
          "<button id='refresh' onclick=\"setTimeout(() => location.href = '/logout?reason=session', 300)\">刷新</button>"
          "<a id='popup-signin' target='_blank' href='/signin'>弹出</a>"
          "<a id='away-popup' target='_blank' href='/away-popup'>别处的弹出窗口</a>"
          "<a id='next' href='/page2'>下一页</a>"
          "<a id='dl' href='/download?id=7&filename=%E4%BD%A0%E5%A5%BD.txt'>附件</a>"
          "<p><a id='away' target='_blank' href='http://localhost:" +
              std::to_string(server_.port()) +
              "/elsewhere'>别处的网站</a></p>"
              "<p><a id='away-here' href='http://localhost:" +
              std::to_string(server_.port()) +
              "/page2'>别处的网页</a></p>"
              "<p id='text'>一段可以选中的文字</p>"
              "<p>邮件 邮件 邮件</p>"
              "<p><input id='field' value='可编辑'></p>"
              "<script>console.warn('页面已加载')</script>"
              "</body></html>",
          "text/html");
    });
    http.Get("/page2", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body>第二页</body></html>", "text/html");
    });
    http.Get("/forbidden", [](const httplib::Request&, httplib::Response& response) {
      response.status = 403;
      response.set_content("<html><body>没有权限</body></html>", "text/html");
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("<html><body>没有这一页</body></html>", "text/html");
    });
    http.Get("/gone", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/signin"); });
    http.Get("/logout", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/signin"); });
    // A page while the session lives, the sign-in page once it has ended.
    http.Get("/flip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_header("Cache-Control", "no-store");
      if (flipped_++ == 0) {
        response.set_content("<html><body>一封邮件</body></html>", "text/html");
      } else {
        response.set_content(
            "<html><body><form><input name=user><input type=password><button>登录</button></form></body></html>",
            "text/html");
      }
    });
    http.Get("/password", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><form><input name=user><input type=password name=n>"
                           "<input type=password name=c></form></body></html>",
                           "text/html");
    });
    http.Get("/compose", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><textarea id='body'></textarea><script>addEventListener('beforeunload', "
                           "e => { if (document.getElementById('body').value) { e.preventDefault(); "
                           "e.returnValue = ''; } });</script></body></html>",
                           "text/html");
    });
    http.Get("/signin", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(
          "<html><body><form><input name=user><input type=password><button>登录</button></form></body></html>",
          "text/html");
    });
    http.Get("/basic", [this](const httplib::Request&, httplib::Response& response) {
      ++basicHits_;
      response.status = 401;
      response.set_header("WWW-Authenticate", "Basic realm=\"test\"");
      response.set_content("<html><body>basic</body></html>", "text/html");
    });
    // An attachment named only in Content-Disposition, of a session kept in
    // cookies, one of them scoped to the application's path: without both,
    // the sign-in page, as such servers answer. Each request is counted.
    http.Get("/mailapp/get", [this](const httplib::Request& request, httplib::Response& response) {
      ++attachmentGets_;
      const std::string cookies = request.get_header_value("Cookie");
      if (cookies.find("session=c00kie") == std::string::npos || cookies.find("appsession=p4th") == std::string::npos) {
        response.set_content(
            "<html><body><form><input name=u><input type=password name=p><button>登录</button></form></body></html>",
            "text/html");
        return;
      }
      response.set_header("Content-Disposition", "attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf");
      response.set_content("%PDF-1.4 report", "application/pdf");
    });
    // A posted form's answer: asked for again with GET it would not be there.
    http.Post("/zip", [this](const httplib::Request& request, httplib::Response& response) {
      ++zipPosts_;
      response.set_header("Content-Disposition", "attachment; filename=\"mails.zip\"");
      response.set_content("PK\x03\x04 mails " + request.get_param_value("ids"), "application/zip");
    });
    http.Get("/zip", [this](const httplib::Request&, httplib::Response& response) {
      ++zipGets_;
      response.set_content("<html><body>请先选择邮件</body></html>", "text/html");
    });
    // A mail and an attachment from a server that may accept and not answer.
    http.Get("/src/slow.php", [this](const httplib::Request& request, httplib::Response& response) {
      for (int waited = 0; silent_ && waited < 200; ++waited) std::this_thread::sleep_for(100ms);
      if (request.get_param_value("what") == "file") {
        response.set_header("Content-Disposition", "attachment; filename=\"slow.txt\"");
        response.set_content("slow", "application/octet-stream");
      } else {
        response.set_content("<html><body>慢的邮件 <a href='/download'>附件</a></body></html>", "text/html");
      }
    });
    // Another origin (the same server named localhost): a sign-on that the
    // mail server sends the user through and that sends him back; one that
    // shows a page of its own; a page that reaches for the mailbox through
    // window.opener; a frame that speaks up; a page behind HTTP authentication.
    const std::string elsewhere = "http://localhost:" + std::to_string(server_.port());
    const std::string home = server_.base().toStdString();
    http.Get("/sso", [elsewhere](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(elsewhere + "/idp?back=1");
    });
    http.Get("/idp",
             [home](const httplib::Request&, httplib::Response& response) { response.set_redirect(home + "/page2"); });
    http.Get("/sso-page", [elsewhere](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(elsewhere + "/idp-page");
    });
    http.Get("/idp-page", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><form id='f' action='/idp-done'><input name='u'></form></body></html>",
                           "text/html");
    });
    http.Get("/idp-done",
             [home](const httplib::Request&, httplib::Response& response) { response.set_redirect(home + "/page2"); });
    http.Get("/away-popup", [elsewhere](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(elsewhere + "/opener");
    });
    http.Get("/opener", [elsewhere](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><title>x</title></head><body><script>"
                           "document.title = window.opener ? 'with opener' : 'without opener';"
                           "try { window.opener.location = '" +
                               elsewhere +
                               "/page2'; } catch (e) {}"
                               "</script></body></html>",
                           "text/html");
    });
    http.Get("/framed", [elsewhere](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><iframe src='" + elsewhere + "/speaks'></iframe></body></html>", "text/html");
    });
    http.Get("/speaks", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><script>alert('您中奖了')</script></body></html>", "text/html");
    });
    http.Get(R"(/auth/(\w+)/(\w+)/page)", [this](const httplib::Request& request, httplib::Response& response) {
      ++authHits_;
      // user "mivra", password "s3cret"; below a folder whose name begins with
      // "changed", the password has since changed to "n3w".
      const bool changed = request.matches[1].str().rfind("changed", 0) == 0;
      if (request.get_header_value("Authorization") == (changed ? "Basic bWl2cmE6bjN3" : "Basic bWl2cmE6czNjcmV0")) {
        response.set_content("<html><body>受保护的页面</body></html>", "text/html");
        return;
      }
      response.status = 401;
      response.set_header("WWW-Authenticate", "Basic realm=\"" + request.matches[2].str() + "\"");
      response.set_content("<html><body>need a password</body></html>", "text/html");
    });
    // A page that sends itself elsewhere while it loads: by script, and by a
    // meta refresh (the engine reports both as redirects).
    http.Get("/replaces", [elsewhere](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body>将被替换<script>location.replace('" + elsewhere +
                               "/page2?by=script')</script></body></html>",
                           "text/html");
    });
    http.Get("/refreshes", [elsewhere](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><meta http-equiv='refresh' content='0; url=" + elsewhere +
                               "/page2?by=refresh'></head><body>将被刷新</body></html>",
                           "text/html");
    });
    http.Get("/counted", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><title>(3) 收件箱 - 邮箱</title></head><body>收件箱</body></html>",
                           "text/html");
    });
    http.Get("/download", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"x.txt\"");
      response.set_content("attachment", "application/octet-stream");
    });
    server_.start();

    registry_.registrarForPlugin(tk::FilePicker::kPluginKey)->publish(std::make_unique<FakeFilePicker>());
    new host::WebViewPlugin(registry_.registrarForPlugin(tk::WebViewProvider::kPluginKey));
    registry_.registrarForPlugin(tk::WindowManager::kPluginKey)->publish(std::make_unique<CountingWindowManager>());
    tk::PluginRegistry::setCurrent(&registry_);
    registerPlugins();
    picker_ = static_cast<FakeFilePicker*>(findPlatformService<tk::FilePicker>());
    windows_ = registry_.lookup<CountingWindowManager>();
  }

  void init() {
    view_ = std::make_unique<tk::ViewController>(QString(), nullptr);
    tk::PluginRegistry::setCurrent(&registry_);
    view_->resize(800, 600);
    view_->show();
    tk::AppConfig config;
    config.home = [this] {
      page_ = new WebViewPage(mailboxUrl(), "T0k3n", "a@b.cn");
      page_->setClock([this] { return now_; });
      return page_;
    };
    console_ = std::make_unique<StderrCapture>();
    tk::runApp(config);
    bar_ = page_->findChild<QProgressBar*>();
    windows_->closes = 0;
    picker_->requests.clear();
  }
  void cleanup() {
    console_.reset();
    view_.reset();
  }

  void progressBarAndLoadLines() {
    // Shown, empty, from the first frame.
    QCOMPARE(page_->progress(), 0.0);
    QVERIFY(bar_->isVisibleTo(page_));
    QCOMPARE(bar_->value(), 0);
    waitForLoad();
    QVERIFY(!bar_->isVisibleTo(page_));

    const QStringList lines = console_->lines();
    const QString masked = server_.base() + "/src/boxList.php?ClientToken=******&username=a@b.cn";
    // The page's own lines, after any of the engine's start-up (the dictionary line comes once a process).
    const QStringList pageLines = lines.filter(QRegularExpression(QStringLiteral("^on[A-Z]")));
    QVERIFY(!pageLines.isEmpty());
    QCOMPARE(pageLines.first(), QStringLiteral("onLoadStart: ") + masked);
    QVERIFY(lines.contains(QStringLiteral("onLoadStop: ") + masked));
    QVERIFY(!lines.filter(QStringLiteral("onProgressChanged: ")).isEmpty());
    for (const QString& line : lines) QVERIFY2(!line.contains("T0k3n"), qPrintable(line));

    // 10, 55, 100: the bar stays at 0.55 until the load stops.
    tk::WebView* web = page_->webViewController();
    emit web->loadStarted(QUrl(mailboxUrl()));
    for (int percent : {10, 55, 100}) emit web->progressChanged(percent);
    QCOMPARE(page_->progress(), 0.55);
    QCOMPARE(bar_->value(), 550);
    QVERIFY(bar_->isVisibleTo(page_));
    emit web->loadStopped(QUrl(mailboxUrl()), true);
    QCOMPARE(page_->progress(), 1.0);
    QVERIFY(!bar_->isVisibleTo(page_));
  }

  // At the login screen the mailbox's web view is made ready, but not while
  // the user types; the next mailbox takes it, and no trace of the page it was
  // made with: no line, no history.
  void warmUpWaitsForAQuietMoment() {
    auto* provider = findPlatformService<tk::WebViewProvider>();
    QVERIFY(!provider->hasPreparedWebView());
    QLineEdit typing;
    typing.show();
    const QPointer<MailboxWarmUp> warmUp(new MailboxWarmUp(this));
    warmUp->start(0ms);
    for (int key = 0; key < 5; ++key) {
      QTest::keyClick(&typing, Qt::Key_A);
      QTest::qWait(50);
      QVERIFY(!provider->hasPreparedWebView());
    }
    QTRY_VERIFY_WITH_TIMEOUT(provider->hasPreparedWebView(), 10000);
    QTRY_VERIFY(!warmUp);  // its work done

    cleanup();
    init();
    waitForLoad();
    QVERIFY(!provider->hasPreparedWebView());
    const QStringList lines = console_->lines();
    QCOMPARE(lines.first(), "onLoadStart: " + server_.base() + "/src/boxList.php?ClientToken=******&username=a@b.cn");
    QCOMPARE(lines.filter(QStringLiteral("onLoadStop: ")).size(), 1);
    QVERIFY(!page_->webViewController()->canGoBack());
  }

  void backGoesThroughTheWebHistoryFirst() {
    waitForLoad();
    tk::WebView* web = page_->webViewController();
    web->load(server_.url("/page2"));
    QTRY_COMPARE_WITH_TIMEOUT(web->url(), server_.url("/page2"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(web->canGoBack(), 10000);
    page_->handleBackRequest();
    QTRY_COMPARE_WITH_TIMEOUT(web->url().path(), QStringLiteral("/src/boxList.php"), 10000);
    QVERIFY(!page_->lastBackPressAt());
    QVERIFY(!tk::Navigator::root()->notice());
  }

  // Without history: the first request shows the notice; another one less than
  // 2,000,000 µs later closes the application; 2 s or more later, the notice again.
  void pressAgainToQuit() {
    waitForLoad();
    now_ = 100s;
    page_->handleBackRequest();
    QCOMPARE(noticeText(), QStringLiteral("再按一次退出应用"));
    QCOMPARE(page_->lastBackPressAt(), std::optional<std::chrono::microseconds>(100s));
    now_ += 2s;  // exactly 2 s: not yet a quit
    page_->handleBackRequest();
    QCOMPARE(windows_->closes, 0);
    QCOMPARE(page_->lastBackPressAt(), std::optional<std::chrono::microseconds>(102s));
    now_ += 1999999us;
    page_->handleBackRequest();
    QCOMPARE(windows_->closes, 1);
  }

  // The Back key sequence and the mouse's back button reach the screen.
  void backRequestsFromKeyboardAndMouse() {
    waitForLoad();
    now_ = 10s;
    QWidget* target = innermost(page_->webViewController());
    QTest::mouseClick(target, Qt::BackButton, {}, QPoint(400, 400));
    QCOMPARE(page_->lastBackPressAt(), std::optional<std::chrono::microseconds>(10s));
    now_ = 11s;
    const QKeySequence back = QKeySequence::keyBindings(QKeySequence::Back).value(0);
    QVERIFY(!back.isEmpty());
    QVERIFY(mivra::test::activate(view_.get()));
    target->setFocus();
    QTest::keySequence(target, back);
    QCOMPARE(windows_->closes, 1);
  }

  void downloadLinkReachesTheSaveDialogDecoded() {
    waitForLoad();
    picker_->answer.reset();  // the user cancels
    page_->webViewController()->load(QUrl("javascript:document.getElementById('dl').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(picker_->requests.size(), 1, 10000);
    QCOMPARE(picker_->requests[0].fileName, QStringLiteral("你好.txt"));
  }

  // The page's script dialogs are the application's own, with the page's text as
  // plain text; the answer reaches the page. No title anywhere holds the token.
  void scriptDialogs_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("press");  // a button's text, or "Escape"
    QTest::addColumn<QString>("typed");  // for a prompt
    QTest::addColumn<QString>("shown");  // the dialog's message
    QTest::addColumn<QString>("answer");
    QTest::newRow("alert") << "alert('你好 <b>不是粗体</b>'); document.title = 'read'"
                           << "确定"
                           << ""
                           << "你好 <b>不是粗体</b>"
                           << "read";
    QTest::newRow("confirm accepted") << "document.title = String(confirm('删除这封邮件？'))"
                                      << "确定"
                                      << ""
                                      << "删除这封邮件？"
                                      << "true";
    QTest::newRow("confirm refused") << "document.title = String(confirm('删除这封邮件？'))"
                                     << "取消"
                                     << ""
                                     << "删除这封邮件？"
                                     << "false";
    QTest::newRow("confirm escaped") << "document.title = String(confirm('删除这封邮件？'))"
                                     << "Escape"
                                     << ""
                                     << "删除这封邮件？"
                                     << "false";
    QTest::newRow("prompt with text") << "document.title = String(prompt('文件夹名称', '新建'))"
                                      << "确定"
                                      << "收据"
                                      << "文件夹名称"
                                      << "收据";
    QTest::newRow("prompt cancelled") << "document.title = String(prompt('文件夹名称', '新建'))"
                                      << "取消"
                                      << "收据"
                                      << "文件夹名称"
                                      << "null";
    QTest::newRow("long alert") << "alert('长'.repeat(100000)); document.title = 'read'"
                                << "确定"
                                << "" << QString(100000, u'长') << "read";
  }
  void scriptDialogs() {
    QFETCH(QString, script);
    QFETCH(QString, press);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, answer);
    waitForLoad();
    QWebEngineView* engine = page_->findChild<QWebEngineView*>();
    QString seen;
    // The engine waits for the answer inside the dialog: answer from a timer.
    QTimer answerer;
    answerer.setInterval(20);
    connect(&answerer, &QTimer::timeout, this, [&] {
      const auto& dialogs = tk::Navigator::root()->dialogs();
      if (dialogs.empty()) return;
      QWidget* dialog = dialogs.back()->widget();
      if (auto* message = dialog->findChild<QPlainTextEdit*>()) seen = message->toPlainText();
      for (auto* label : dialog->findChildren<QLabel*>()) {
        if (label->objectName() != u"title") seen += label->text();
      }
      // It fits the window, however long the message.
      QWidget* card = dialog->findChild<QFrame*>(QStringLiteral("card"));
      QVERIFY(card && dialog->rect().contains(card->geometry()));
      if (auto* field = dialog->findChild<QLineEdit*>()) {
        QCOMPARE(field->text(), QStringLiteral("新建"));
        field->setText(typed);
      }
      answerer.stop();
      if (press == u"Escape") {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
      }
      for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == press) button->click();
      }
    });
    answerer.start();
    engine->page()->runJavaScript(script);
    QTRY_COMPARE_WITH_TIMEOUT(engine->title(), answer, 10000);
    // The engine hands over at most 10,240 characters of a message.
    QCOMPARE(seen, shown.left(10240));
    QTRY_VERIFY(tk::Navigator::root()->dialogs().empty());
    for (QWidget* window : QApplication::topLevelWidgets()) QVERIFY(!window->windowTitle().contains("T0k3n"));
  }

  // A message that the page writes to its console, in one line, with the token
  // masked in the message and in the script's address.
  void consoleLines_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("line");
    QTest::newRow("info") << "console.log('地址 ' + location.href)"
                          << "网页控制台: 信息 地址 %1 (";
    QTest::newRow("warning") << "console.warn('令牌 T0k3n 第二行\\n')"
                             << "网页控制台: 警告 令牌 ****** 第二行\\n (";
    QTest::newRow("error") << "console.error({ClientToken: 'T0k3n'}.ClientToken)"
                           << "网页控制台: 错误 ****** (";
    QTest::newRow("1 MiB, a lone surrogate") << "console.log('x'.repeat(1 << 20) + '\\ud800 T0k3n')"
                                             << QStringLiteral("网页控制台: 信息 ") + QString(1 << 20, u'x');
  }
  void consoleLines() {
    QFETCH(QString, script);
    QFETCH(QString, line);
    waitForLoad();
    const QString masked = server_.base() + "/src/boxList.php?ClientToken=******&username=a@b.cn";
    QTRY_VERIFY(console_->lines().contains(QStringLiteral("网页控制台: 警告 页面已加载 (%1:1)").arg(masked)));
    page_->findChild<QWebEngineView*>()->page()->runJavaScript(script);
    const QString expected = line.contains(u"%1") ? line.arg(masked) : line;
    QTRY_VERIFY_WITH_TIMEOUT(!console_->lines().filter(expected).isEmpty(), 10000);
    const QString found = console_->lines().filter(expected).first();
    QVERIFY2(found.startsWith(expected), qPrintable(found.left(200)));
    for (const QString& each : console_->lines()) QVERIFY2(!each.contains("T0k3n"), qPrintable(each));
  }

  // A short menu in Chinese, by what was clicked.
  void contextMenus_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("policy");
    const QString inspect = QStringLiteral("检查元素");
    const QString signOut = QStringLiteral("返回登录");
    const QString defaultMail = QStringLiteral("设为默认邮件程序");
    QTest::newRow("plain page") << "body" << false
                                << QStringList{"后退", "前进", "重新加载", signOut, defaultMail, inspect}
                                << QByteArray();
    QTest::newRow("selection") << "#text" << true << QStringList{"复制", signOut, defaultMail, inspect} << QByteArray();
    // (The spell checker's 检查拼写 shows only where its dictionary is,
    // beside the program; not beside this test.)
    QTest::newRow("editable field") << "#field" << false << QStringList{"撤销", "剪切",  "复制",      "粘贴",
                                                                        "全选", signOut, defaultMail, inspect}
                                    << QByteArray();
    QTest::newRow("link") << "#next" << false << QStringList{"复制链接地址", signOut, defaultMail, inspect}
                          << QByteArray();
    // The administrator's policy takes the developer tools away, key and all.
    QTest::newRow("developer tools off") << "#next" << false << QStringList{"复制链接地址", signOut, defaultMail}
                                         << QByteArray(R"({"developerTools": false})");
  }
  void contextMenus() {
    QFETCH(QString, element);
    QFETCH(bool, select);
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, policy);
    waitForLoad();
    tk::WebView* web = page_->webViewController();
    if (!policy.isEmpty()) {
      setPolicy(parsePolicy(policy, QStringLiteral("policies.json")));
      web->applySettings(WebViewPage::viewSettings(QUrl(server_.base())));
    }
    const auto toolsShown = [] {
      const QWidgetList windows = QApplication::topLevelWidgets();
      return std::any_of(windows.begin(), windows.end(),
                         [](QWidget* window) { return window->isVisible() && window->windowTitle() == u"开发者工具"; });
    };
    if (select) evaluate(QStringLiteral("getSelection().selectAllChildren(document.querySelector('#text'))"));
    const QString where = element == u"body"
                              ? QStringLiteral("[600, 500]")
                              : QStringLiteral("(r => [r.x + 4, r.y + r.height / 2])(document.querySelector('%1')"
                                               ".getBoundingClientRect())")
                                    .arg(element);
    const QVariantList point = evaluate(where).toList();
    QWidget* target = innermost(page_->webViewController());
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(point[0].toInt(), point[1].toInt()));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()), 10000);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QStringList shown;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) shown << action->text();
    }
    menu->close();
    QCOMPARE(shown, entries);
    if (policy.isEmpty()) return;
    QTest::keyClick(target, Qt::Key_F12);
    QTest::qWait(500);
    QVERIFY(!toolsShown());
    setPolicy({});
    web->applySettings(WebViewPage::viewSettings(QUrl(server_.base())));
    QTest::keyClick(target, Qt::Key_F12);
    QTRY_VERIFY(toolsShown());
  }

  // Another site opens in the system's browser; the mailbox stays where it was.
  void otherSitesOpenInTheSystem() {
    waitForLoad();
    QList<QUrl> opened;
    UrlRecorder recorder(&opened);
    tk::WebView* web = page_->webViewController();
    const QUrl mailbox = web->url();
    web->load(QUrl("javascript:document.getElementById('away').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
    QCOMPARE(opened[0], QUrl(QStringLiteral("http://localhost:%1/elsewhere").arg(server_.port())));
    QTest::qWait(300);
    QCOMPARE(web->url(), mailbox);
    // Nothing to open: only a line.
    tk::NewWindowRequest nothing{QUrl(), false};
    page_->handleNewWindowRequest(nothing);
    QCOMPARE(opened.size(), 1);
    QVERIFY(!nothing.openAsPopup);
    QVERIFY(console_->lines().contains(QStringLiteral("忽略新窗口请求: ")));
    // A mail address is Mivra's own to write to, never the system's mail
    // program's; any other scheme goes nowhere.
    tk::NewWindowRequest mail{QUrl("mailto:wang@example.invalid"), false};
    page_->handleNewWindowRequest(mail);
    QCOMPARE(opened.size(), 1);
    QVERIFY(!mail.openAsPopup);
    QVERIFY(console_->lines().contains(QStringLiteral("写邮件给: wang@example.invalid")));
    for (const char* refused :
         {"smb://files.example.invalid/share", "about:blank#blocked", "mivra-x:open", "file:///etc/passwd"}) {
      tk::NewWindowRequest other{QUrl(QString::fromLatin1(refused)), false};
      page_->handleNewWindowRequest(other);
      QVERIFY(!other.openAsPopup);
      QVERIFY(console_->lines().contains(QStringLiteral("拒绝打开: ") + QString::fromLatin1(refused)));
    }
    QCOMPARE(opened.size(), 1);
  }

  // The mailbox's window shows the mail server's pages: a link elsewhere
  // that the user follows goes to the system's browser, a script's goes
  // nowhere; a sign-on that the server sends the user through stays, named
  // by a bar while its page shows; a page of another site in a pop-up has no
  // opener to move the mailbox with; another site's frame is named in its
  // dialogs.
  void windowBounds() {
    waitForLoad();
    QList<QUrl> opened;
    UrlRecorder recorder(&opened);
    tk::WebView* web = page_->webViewController();
    const QUrl mailbox = web->url();
    const QString elsewhere = QStringLiteral("http://localhost:%1").arg(server_.port());
    QLabel* bar = page_->originBar();

    // A script on its own: refused, nothing opened.
    evaluate(QStringLiteral("location.href = '%1/page2'; 1").arg(elsewhere));
    QTRY_VERIFY_WITH_TIMEOUT(console_->lines().contains(QStringLiteral("拒绝打开: %1/page2").arg(elsewhere)), 10000);
    QTest::qWait(300);
    QCOMPARE(web->url(), mailbox);
    QVERIFY(opened.isEmpty());

    // The page sends itself elsewhere while it loads: refused as well.
    for (const QString& by : {QStringLiteral("script"), QStringLiteral("refresh")}) {
      const QUrl page = server_.url(by == u"script" ? "/replaces" : "/refreshes");
      web->load(page);
      QTRY_VERIFY_WITH_TIMEOUT(console_->lines().contains(
                                   QStringLiteral("拒绝打开: %1/page2?by=%2").arg(elsewhere, by)),
                               10000);
      QTest::qWait(300);
      QCOMPARE(web->url(), page);
    }
    web->load(mailbox);
    QTRY_VERIFY_WITH_TIMEOUT(web->url() == mailbox, 20000);
    waitForLoad();

    // A link that the user follows: the system's browser.
    QVERIFY(mivra::test::activate(view_.get()));
    innermost(web)->setFocus();
    evaluate("document.getElementById('away-here').focus(); 1");
    QTest::keyClick(innermost(web), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
    QCOMPARE(opened[0], QUrl(elsewhere + "/page2"));
    QTest::qWait(300);
    QCOMPARE(web->url(), mailbox);

    // A sign-on that comes back; one that shows its page, then comes back.
    web->load(server_.url("/sso"));
    QTRY_VERIFY_WITH_TIMEOUT(web->url() == server_.url("/page2"), 20000);
    waitForLoad();
    QVERIFY(bar->isHidden());
    web->load(server_.url("/sso-page"));
    QTRY_VERIFY_WITH_TIMEOUT(web->url() == QUrl(elsewhere + "/idp-page"), 20000);
    waitForLoad();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->text(), QStringLiteral("正在显示 localhost:%1 的页面").arg(server_.port()));
    evaluate("document.getElementById('f').submit(); 1");
    QTRY_VERIFY_WITH_TIMEOUT(web->url() == server_.url("/page2"), 20000);
    waitForLoad();
    QTRY_VERIFY(bar->isHidden());

    // A pop-up that lands on another site: no opener; the mailbox stays.
    web->load(mailbox);
    QTRY_VERIFY_WITH_TIMEOUT(web->url() == mailbox, 20000);
    waitForLoad();
    web->load(QUrl("javascript:document.getElementById('away-popup').click()"));
    QWidget* popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((popup = popupWindow()) && popup->windowTitle() == u"without opener", 20000);
    QTest::qWait(500);
    QCOMPARE(web->url(), mailbox);
    QVERIFY(popup->findChild<QLabel*>("originBar")->isVisible());
    popup->close();

    // Another site's frame: its alert names it.
    QString text;
    QTimer answerer;
    answerer.setInterval(20);
    connect(&answerer, &QTimer::timeout, this, [&] {
      if (!dialogTexts().contains(QStringLiteral("您中奖了"))) return;
      text = dialogTexts();
      answerer.stop();
      closeDialogs();
    });
    answerer.start();
    web->load(server_.url("/framed"));
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 20000);
    QVERIFY2(text.contains(QStringLiteral("来自 %1 的网页:").arg(elsewhere)), qPrintable(text));
  }

  // The unread count that the mail server's page keeps in its title is the
  // window's; none (or 0) is no count at all; another site's title is not read.
  void unreadCountInTheWindowTitle() {
    waitForLoad();
    tk::WebView* web = page_->webViewController();
    QSignalSpy changed(page_, &WebViewPage::unreadCountChanged);
    web->load(server_.url("/counted"));
    QTRY_COMPARE_WITH_TIMEOUT(page_->window()->windowTitle(), QStringLiteral("Mivra - 3 封未读邮件"), 20000);
    QCOMPARE(page_->unreadCount().value_or(-1), 3);
    evaluate("document.title = '(4) 收件箱 - 邮箱'; 1");
    QTRY_COMPARE(page_->window()->windowTitle(), QStringLiteral("Mivra - 4 封未读邮件"));
    evaluate("document.title = '收件箱 (0)'; 1");
    QTRY_COMPARE(page_->window()->windowTitle(), QStringLiteral("Mivra"));
    QVERIFY(!page_->unreadCount());
    QCOMPARE(changed.size(), 3);
    web->load(QUrl(QStringLiteral("http://localhost:%1/counted").arg(server_.port())));
    QTRY_VERIFY_WITH_TIMEOUT(web->url().host() == u"localhost", 20000);
    waitForLoad();
    QTest::qWait(300);
    QCOMPARE(page_->window()->windowTitle(), QStringLiteral("Mivra"));
    QCOMPARE(changed.size(), 3);
  }

  // With no browser on the system, a link to another site says so.
  void noBrowser() {
    waitForLoad();
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toLocal8Bit());
    qunsetenv("BROWSER");
    StderrCapture quiet;
    tk::NewWindowRequest away{QUrl("http://localhost:1/elsewhere"), false};
    page_->handleNewWindowRequest(away);
    qputenv("PATH", path);
    QTRY_VERIFY(!tk::Navigator::root()->dialogs().empty());
    QCOMPARE(tk::Navigator::root()->dialogs().back()->widget()->findChild<QLabel*>()->text(),
             QStringLiteral("没有可用的浏览器"));
  }

  // The engine asks for pages in the system's languages (Chinese where it names
  // none), though its own words are Chinese whatever.
  void acceptLanguage() {
    waitForLoad();
    const QLocale system = QLocale::system();
    const QLocale asked = system.language() == QLocale::C ? QLocale(QLocale::Chinese, QLocale::China) : system;
    const QString first = asked.uiLanguages().first();
    std::lock_guard lock(acceptLanguageMutex_);
    QVERIFY2(acceptLanguage_.startsWith(first), qPrintable(acceptLanguage_));
  }

  // The browser habits from the keyboard: find, zoom, reload and forward.
  void shortcuts() {
    waitForLoad();
    tk::WebView* web = page_->webViewController();
    QVERIFY(mivra::test::activate(view_.get()));
    QWidget* target = innermost(web);
    target->setFocus();
    tk::FindBar* bar = page_->findBar();
    QVERIFY(!bar->isVisible());
    QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->field());
    QCOMPARE(bar->field()->placeholderText(), QStringLiteral("查找"));
    // Typed as an input method commits Chinese text.
    const auto type = [bar](const QString& text) {
      QInputMethodEvent commit;
      commit.setCommitString(text);
      QApplication::sendEvent(bar->field(), &commit);
    };
    const struct {
      std::function<void()> press;
      QString count;
    } finds[] = {
        {[&] { type(QStringLiteral("邮件")); }, "1/3"},
        {[&] { QTest::keyClick(bar->field(), Qt::Key_Return); }, "2/3"},
        {[&] { QTest::keyClick(bar->field(), Qt::Key_F3); }, "3/3"},
        {[&] { QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier); }, "2/3"},
        {[&] { QTest::keyClick(bar->field(), Qt::Key_F3, Qt::ShiftModifier); }, "1/3"},
        {[&] { type(QStringLiteral("不存在")); }, "无匹配"},
    };
    for (const auto& step : finds) {
      step.press();
      QTRY_COMPARE_WITH_TIMEOUT(bar->countText(), step.count, 5000);
      // A screen reader reads the count with its meaning.
      const QString spoken = step.count == u"无匹配" ? step.count : QStringLiteral("匹配 ") + step.count;
      QCOMPARE(bar->findChild<QLabel*>()->accessibleName(), spoken);
      QCOMPARE(bar->field()->accessibleDescription(), spoken);
    }
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(bar->countText().isEmpty());

    target->setFocus();
    const struct {
      QKeySequence key;
      double zoom;
    } zooms[] = {{QKeySequence(Qt::CTRL | Qt::Key_Equal), 1.1}, {QKeySequence(Qt::CTRL | Qt::Key_Plus), 1.25},
                 {QKeySequence(Qt::CTRL | Qt::Key_Minus), 1.1}, {QKeySequence(Qt::CTRL | Qt::Key_Minus), 1.0},
                 {QKeySequence(Qt::CTRL | Qt::Key_Minus), 0.9}, {QKeySequence(Qt::CTRL | Qt::Key_0), 1.0}};
    for (const auto& step : zooms) {
      QTest::keySequence(target, step.key);
      QCOMPARE(web->zoomFactor(), step.zoom);
      QCOMPARE(noticeText(), QStringLiteral("缩放: %1%").arg(qRound(step.zoom * 100)));
    }
    // Ctrl and the wheel.
    const auto turn = [&](int delta) {
      QWheelEvent wheel(QPointF(100, 100), target->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &wheel);
    };
    turn(120);
    QCOMPARE(web->zoomFactor(), 1.1);
    // A touchpad's small turns add up to one step, not one step each.
    for (int i = 0; i < 3; ++i) turn(40);
    QCOMPARE(web->zoomFactor(), 1.25);
    turn(-60);
    QCOMPARE(web->zoomFactor(), 1.25);
    turn(-60);
    QCOMPARE(web->zoomFactor(), 1.1);

    // Reload, back, forward.
    QSignalSpy started(web, &tk::WebView::loadStarted);
    QTest::keyClick(target, Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    waitForLoad();
    web->load(server_.url("/page2"));
    QTRY_COMPARE_WITH_TIMEOUT(web->url(), server_.url("/page2"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(web->canGoBack(), 10000);
    web->goBack();
    QTRY_COMPARE_WITH_TIMEOUT(web->url().path(), QStringLiteral("/src/boxList.php"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(web->canGoForward(), 10000);
    innermost(web)->setFocus();
    QTest::keyClick(innermost(web), Qt::Key_Right, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(web->url(), server_.url("/page2"), 10000);
    web->goBack();
    QTRY_COMPARE_WITH_TIMEOUT(web->url().path(), QStringLiteral("/src/boxList.php"), 10000);
    QTest::mouseClick(innermost(web), Qt::ForwardButton, {}, QPoint(300, 300));
    QTRY_COMPARE_WITH_TIMEOUT(web->url(), server_.url("/page2"), 10000);
  }

  // Every download is the engine's, inside the page's session, with one
  // request to the server: an attachment behind a cookie scoped to a path, a
  // "view" link with a target (its empty window goes), a posted form, a file
  // the page builds (blob:) and a data: link. The name is the proposed one,
  // the bytes land where the user chose.
  void downloadsInTheSession_data() {
    QTest::addColumn<QString>("click");  // a script
    QTest::addColumn<QString>("name");   // proposed in the save dialog
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("gets");   // of the attachment
    QTest::addColumn<int>("posts");  // of the form
    const QByteArray pdf("%PDF-1.4 report");
    QTest::newRow("cookie scoped to a path") << "document.getElementById('named').click()"
                                             << "报告.pdf" << pdf << 1 << 0;
    QTest::newRow("view link with a target") << "document.getElementById('view').click()"
                                             << "报告.pdf" << pdf << 1 << 0;
    QTest::newRow("posted form") << "document.getElementById('zip').submit()"
                                 << "mails.zip" << QByteArray("PK\x03\x04 mails 1,2") << 0 << 1;
    QTest::newRow("built in the page (blob:)") << "document.getElementById('blob').click()"
                                               << "全部附件.zip" << QByteArray("PK all attachments") << 0 << 0;
    QTest::newRow("data: link") << "document.getElementById('data').click()"
                                << "note.txt" << QByteArray("你好") << 0 << 0;
  }
  void downloadsInTheSession() {
    QFETCH(QString, click);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, gets);
    QFETCH(int, posts);
    waitForLoad();
    QTemporaryDir dir;
    picker_->answer = dir.filePath("saved");
    attachmentGets_ = 0;
    zipPosts_ = 0;
    zipGets_ = 0;
    page_->webViewController()->load(QUrl(QStringLiteral("javascript:") + click));
    QTRY_VERIFY_WITH_TIMEOUT(dialogTexts().startsWith(QStringLiteral("下载成功")), 10000);
    QCOMPARE(picker_->requests.value(0).fileName, name);
    QCOMPARE(dialogTexts(), "下载成功|文件: " + name + "|位置: " + dir.filePath("saved"));
    QCOMPARE(readAll(dir.filePath("saved")), bytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"saved"});
    QCOMPARE(attachmentGets_.load(), gets);
    QCOMPARE(zipPosts_.load(), posts);
    QCOMPARE(zipGets_.load(), 0);
    QVERIFY(!console_->lines().filter(QStringLiteral("下载进度: ")).isEmpty());
    // No window is left empty; the mailbox stays.
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(), 1, 5000);
    QCOMPARE(page_->webViewController()->url(), QUrl(mailboxUrl()));
  }

  // A link of the mail server with a target opens a second window; the
  // mailbox stays where it was.
  void newWindowLinkOpensAPopup() {
    waitForLoad();
    tk::WebView* web = page_->webViewController();
    const QUrl mailbox = web->url();
    QTRY_VERIFY_WITH_TIMEOUT(innermost(web) != web, 10000);
    QTest::mouseClick(innermost(web), Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(), 2, 10000);
    QTest::qWait(300);
    QCOMPARE(web->url(), mailbox);
    QVERIFY(console_->lines().contains(QStringLiteral("在新窗口中打开: ") + server_.base() + "/page2"));
  }

  // A page that does not load gives the mailbox's own screen: Chinese, no
  // engine code, no address, no token. It retries by itself (short pauses
  // here), and the page that loads takes it away; F5 over it loads the last
  // page that loaded well.
  void failureScreen() {
    waitForLoad();
    LoadFailureScreen* screen = page_->failureScreen();
    screen->setDelays([](int) { return 1500ms; });
    tk::WebView* web = page_->webViewController();
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/src/read.php?ClientToken=T0k3n").arg(probe.serverPort()));
    probe.close();
    web->load(closed);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isShowing(), 20000);
    QCOMPARE(screen->title(), QStringLiteral("无法连接邮件服务器"));
    QVERIFY(screen->status().startsWith(QStringLiteral("将在 ")));
    QStringList texts;
    for (auto* label : screen->findChildren<QLabel*>()) texts << label->text();
    for (auto* button : screen->findChildren<QPushButton*>()) texts << button->text();
    QVERIFY(texts.contains(QStringLiteral("重试")) && texts.contains(QStringLiteral("返回登录")));
    for (const QString& text : texts) {
      QVERIFY2(!text.contains("ERR_") && !text.contains("T0k3n") && !text.contains("127.0.0.1"), qPrintable(text));
    }
    QVERIFY(!console_->lines().filter(QStringLiteral("页面加载失败: ")).isEmpty());
    // By itself: the mailbox again.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isShowing(), 20000);
    QCOMPARE(web->url(), QUrl(mailboxUrl()));

    // F5 over the screen: the last page that loaded well, never the failed one.
    screen->setDelays([](int) { return 60000ms; });
    web->load(closed);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isShowing(), 20000);
    QVERIFY(mivra::test::activate(view_.get()));
    // The keyboard is on the screen's "重试".
    QVERIFY(screen->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), QStringLiteral("重试"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QCOMPARE(screen->status(), QStringLiteral("正在重试…"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isShowing(), 20000);
    QCOMPARE(web->url(), QUrl(mailboxUrl()));
    for (const QString& line : console_->lines()) QVERIFY2(!line.contains("T0k3n"), qPrintable(line));
  }

  // A server that accepts and does not answer: after the wait for an answer
  // the mailbox's screen says so, with the shortest pause before a retry by
  // itself; 重试 loads the mail that was clicked, not the inbox. A retry
  // whose answer is a file is no click on an attachment: no save dialog,
  // the last page that loaded (that mail) instead.
  void silentServer() {
    waitForLoad();
    QVERIFY(mivra::test::activate(view_.get()));
    page_->setAnswerWait(1500ms);
    LoadFailureScreen* screen = page_->failureScreen();
    QList<int> pauses;
    screen->setDelays([&pauses](int attempt) {
      pauses << attempt;
      return 60000ms;
    });
    tk::WebView* web = page_->webViewController();
    const QUrl mail(server_.base() + "/src/slow.php?id=7");
    for (const QString& what : {QStringLiteral("mail"), QStringLiteral("file")}) {
      silent_ = true;
      pauses.clear();
      QUrl clicked = mail;
      if (what == u"file") clicked.setQuery(QStringLiteral("what=file"));
      web->load(clicked);
      QTRY_VERIFY_WITH_TIMEOUT(screen->isShowing(), 20000);
      QCOMPARE(screen->title(), QStringLiteral("邮件服务器没有回应"));
      QVERIFY(screen->status().startsWith(QStringLiteral("将在 ")));
      QCOMPARE(pauses, QList<int>{1});
      silent_ = false;
      for (QPushButton* button : screen->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("重试")) button->click();
      }
      QTRY_VERIFY_WITH_TIMEOUT(!screen->isShowing(), 20000);
      QCOMPARE(web->url(), mail);  // the mail, also after a file
      // The keyboard is in the page as after a load, not on its first link
      // (where Enter would open a save dialog).
      waitForLoad();
      QVERIFY(page_->isAncestorOf(QApplication::focusWidget()));
      QCOMPARE(evaluate("document.activeElement.tagName").toString(), QStringLiteral("BODY"));
    }
    QVERIFY(picker_->requests.isEmpty());
    QVERIFY(!console_->lines().filter(QStringLiteral("邮件服务器没有回应: ")).isEmpty());
  }

  // A certificate that neither the engine nor the system trusts: the page is
  // refused with the mailbox's own screen, whose advice follows why (an
  // unknown issuer, another name), the certificate's details on request, no
  // token and no retry by itself.
  void untrustedCertificate_data() {
    QTest::addColumn<QString>("name");  // the certificate's
    QTest::addColumn<QString>("title");
    QTest::newRow("signed by itself") << "127.0.0.1"
                                      << "服务器证书不受信任";
    QTest::newRow("for another name") << "mail.other.test"
                                      << "服务器证书与地址不符";
    QTest::newRow("out of its dates") << "expired"
                                      << "服务器证书已过期";
  }
  void untrustedCertificate() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    waitForLoad();
    QTemporaryDir keys;
    const auto run = [&keys](const QStringList& arguments) {
      QProcess openssl;
      openssl.setWorkingDirectory(keys.path());
      openssl.setStandardErrorFile(QProcess::nullDevice());
      openssl.setStandardOutputFile(QProcess::nullDevice());
      openssl.start("openssl", arguments);
      return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    };
    if (name == QLatin1String("expired")) {
      // Signed by itself for 127.0.0.1, valid for January 2020 only.
      QVERIFY(QDir(keys.path()).mkpath("db"));
      QFile config(keys.filePath("ca.cnf"));
      QVERIFY(config.open(QIODevice::WriteOnly));
      config.write("[ca]\ndefault_ca = here\n[here]\ndatabase = db/index\nnew_certs_dir = db\nserial = db/serial\n"
                   "policy = any\ndefault_md = sha256\n[any]\ncommonName = supplied\n");
      config.close();
      QFile(keys.filePath("db/index")).open(QIODevice::WriteOnly);
      QFile serial(keys.filePath("db/serial"));
      QVERIFY(serial.open(QIODevice::WriteOnly) && serial.write("01\n") == 3);
      serial.close();
      QVERIFY(run(
          {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "key.pem", "-out", "req.csr"}));
      QVERIFY(run({"ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", "key.pem", "-in", "req.csr", "-out",
                   "cert.pem", "-startdate", "20200101000000Z", "-enddate", "20200201000000Z"}));
      name = QStringLiteral("127.0.0.1");
    } else {
      QVERIFY(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=" + name, "-keyout",
                   "key.pem", "-out", "cert.pem"}));
    }
    TestHttpServer tls(keys.filePath("cert.pem"), keys.filePath("key.pem"));
    std::atomic<int> served{0};
    tls.server().Get("/src/boxList.php", [&served](const httplib::Request&, httplib::Response& response) {
      ++served;
      response.set_content("<html><body>收件箱</body></html>", "text/html");
    });
    tls.start();
    page_->webViewController()->load(
        QUrl(QStringLiteral("https://127.0.0.1:%1/src/boxList.php?ClientToken=T0k3n").arg(tls.port())));
    LoadFailureScreen* screen = page_->failureScreen();
    QTRY_VERIFY_WITH_TIMEOUT(screen->isShowing(), 20000);
    QCOMPARE(screen->title(), title);
    QVERIFY(screen->status().isEmpty());  // no retry by itself
    QVERIFY(screen->certificateButton()->isVisibleTo(screen));
    QVERIFY(screen->certificateDetails().contains(QStringLiteral("颁发给: ") + name));
    QVERIFY(screen->certificateDetails().contains(QStringLiteral("SHA-256 指纹: ")));
    screen->certificateButton()->click();
    QStringList texts;
    for (auto* label : screen->findChildren<QLabel*>()) {
      if (label->isVisibleTo(screen)) texts << label->text();
    }
    QVERIFY(texts.join(u'\n').contains(QStringLiteral("有效期: ")));
    for (const QString& text : texts) QVERIFY2(!text.contains("T0k3n") && !text.contains("ERR_"), qPrintable(text));
    QCOMPARE(served.load(), 0);
    tls.stop();
  }

  // How a session ends, and whose end it is. The user's sign-out in the
  // page (a sign-out link followed from the keyboard, or a script a moment
  // after the user's click) leaves for the login screen with "已退出登录" and
  // no new sign-in; an end the user did not ask for (a 401 or 403, the
  // sign-in page reached by a redirect, by the application's own load, by the
  // page's own script, by a step in the history, or in a pop-up) is renewed,
  // or, without a saved password as here, leaves with "登录已过期，请重新登录".
  // Another origin's pages, a 404 and a password change end nothing.
  void endedSessions_data() {
    QTest::addColumn<QString>("how");   // load, key (Enter on an element), script, back, popup
    QTest::addColumn<QString>("what");  // a path (localhost/… for another origin), an element, a script
    QTest::addColumn<QString>("left");  // the toast of leaving; empty: the mailbox stays
    const QString expired = QStringLiteral("登录已过期，请重新登录");
    const QString signedOut = QStringLiteral("已退出登录");
    QTest::newRow("403") << "load"
                         << "/forbidden" << expired;
    QTest::newRow("redirected to the sign-in page") << "load"
                                                    << "/gone" << expired;
    QTest::newRow("the sign-in page, loaded by the application") << "load"
                                                                 << "/signin" << expired;
    QTest::newRow("the page's own script to the sign-in page") << "script"
                                                               << "location.href = '/signin?_err=1'" << expired;
    QTest::newRow("a step back to the sign-in page") << "back"
                                                     << "/flip" << expired;
    QTest::newRow("a pop-up that got the sign-in page") << "popup"
                                                        << "popup-signin" << expired;
    QTest::newRow("a sign-out link, from the keyboard") << "key"
                                                        << "logout" << signedOut;
    QTest::newRow("a sign-out by script after a key") << "key"
                                                      << "logout-script" << signedOut;
    // What was pressed decides, not where the page went: 刷新, then the
    // page's script to an address that reads as a sign-out.
    QTest::newRow("刷新, then the page's script to a sign-out address") << "key"
                                                                        << "refresh" << expired;
    QTest::newRow("404") << "load"
                         << "/missing"
                         << "";
    QTest::newRow("a password change") << "load"
                                       << "/password"
                                       << "";
    QTest::newRow("another origin's 403") << "load"
                                          << "localhost/forbidden"
                                          << "";
    QTest::newRow("another origin's sign-in page") << "load"
                                                   << "localhost/signin"
                                                   << "";
  }
  void endedSessions() {
    QFETCH(QString, how);
    QFETCH(QString, what);
    QFETCH(QString, left);
    waitForLoad();
    QSignalSpy leave(page_, &WebViewPage::returnToLoginRequested);
    tk::WebView* web = page_->webViewController();
    QUrl target;
    if (how == u"load") {
      target = what.startsWith(u"localhost")
                   ? QUrl(QStringLiteral("http://localhost:%1%2").arg(server_.port()).arg(what.mid(9)))
                   : server_.url(what);
      web->load(target);
    } else if (how == u"script") {
      evaluate(what + QStringLiteral("; 1"));
    } else if (how == u"back") {
      flipped_ = 0;
      web->load(server_.url(what));
      QTRY_VERIFY_WITH_TIMEOUT(web->url() == server_.url(what), 20000);
      waitForLoad();
      web->load(server_.url("/page2"));
      QTRY_VERIFY_WITH_TIMEOUT(web->url() == server_.url("/page2"), 20000);
      waitForLoad();
      page_->handleBackRequest();
    } else if (how == u"popup") {
      web->load(QUrl(QStringLiteral("javascript:document.getElementById('%1').click()").arg(what)));
    } else {
      QVERIFY(mivra::test::activate(view_.get()));
      innermost(web)->setFocus();
      evaluate(QStringLiteral("document.getElementById('%1').focus(); 1").arg(what));
      QTest::keyClick(innermost(web), Qt::Key_Return);
    }
    if (!left.isEmpty()) {
      QTRY_COMPARE_WITH_TIMEOUT(leave.size(), 1, 20000);
      QCOMPARE(leave.first().first().toString(), left);
      // The sign-in page was never shown; a pop-up that got it is gone.
      QVERIFY(!visibleText().contains(u'●'));
      QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(), 1, 5000);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(web->url() == target, 20000);
      waitForLoad();
      QTest::qWait(500);
      QCOMPARE(leave.size(), 0);
    }
    QVERIFY(!page_->failureScreen()->isShowing());
  }

  // HTTP authentication of the mail server is asked as a browser asks: once,
  // once more after a refusal, then the failure screen (no retry by itself,
  // no request sent again without an answer). Another site's is refused.
  void httpAuthentication_data() {
    QTest::addColumn<QStringList>("answers");  // "user:password", or "" to cancel
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("requests");
    QTest::newRow("the right password") << QStringList{"mivra:s3cret"} << true << 1 << 2;
    QTest::newRow("what worked before") << QStringList{} << true << 0 << 2;
    // The password remembered for the realm (which the engine also tries
    // first, from its own cache) is sent, refused, forgotten at once, and the
    // user asked with the user name filled in.
    QTest::newRow("what worked before, changed since") << QStringList{"mivra:n3w"} << true << 1 << 4;
    QTest::newRow("the same realm of another scheme's") << QStringList{"mivra:s3cret"} << true << 1 << 2;
    QTest::newRow("wrong, then right") << QStringList{"mivra:wrong", "mivra:s3cret"} << true << 2 << 3;
    QTest::newRow("wrong twice") << QStringList{"mivra:wrong", "mivra:bad"} << false << 2 << 3;
    QTest::newRow("cancelled") << QStringList{""} << false << 1 << 1;
    QTest::newRow("another site's") << QStringList{} << false << 0 << 1;
  }
  void httpAuthentication() {
    QFETCH(QStringList, answers);
    QFETCH(bool, loads);
    QFETCH(int, questions);
    QFETCH(int, requests);
    waitForLoad();
    authHits_ = 0;
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    if (!row.startsWith(u"what worked before")) forgetHttpLogin(server_.url("/"));
    LoadFailureScreen* screen = page_->failureScreen();
    screen->setDelays([](int) { return 300ms; });
    // The engine waits for the answer inside the question: answer from a timer.
    int asked = 0;
    QStringList texts;
    QStringList filledIn;  // what each question's fields held when it showed
    QTimer answerer;
    answerer.setInterval(20);
    connect(&answerer, &QTimer::timeout, this, [&] {
      const QString text = dialogTexts();
      if (!text.startsWith(QStringLiteral("邮件服务器需要登录"))) return;
      texts << text;
      QWidget* card = tk::Navigator::root()->dialogs().back()->widget();
      const QString answer = answers.value(asked++);
      const QList<QLineEdit*> fields = card->findChildren<QLineEdit*>();
      if (fields.size() >= 2) filledIn << fields[0]->text() + u':' + fields[1]->text();
      if (!answer.isEmpty() && fields.size() >= 2) {
        fields[0]->setText(answer.section(u':', 0, 0));
        fields[1]->setText(answer.section(u':', 1));
      }
      for (auto* button : card->findChildren<QPushButton*>()) {
        if (button->text() == (answer.isEmpty() ? QStringLiteral("取消") : QStringLiteral("登录"))) button->click();
      }
    });
    answerer.start();
    // Each row its own folder and realm: the engine keeps what worked for one
    // and sends it unasked below the same folder.
    // What is remembered is the realm's: the rows that share one say so.
    const bool kept = row.startsWith(u"what worked before") || row == u"the right password";
    const QString path = QStringLiteral("/auth/%1r%2/%3/page")
                             .arg(row.contains(u"changed") ? QStringLiteral("changed") : QString())
                             .arg(qHash(row))
                             .arg(kept ? QStringLiteral("kept") : QStringLiteral("r%1").arg(qHash(row)));
    QUrl target = row == u"another site's" ? QUrl(QStringLiteral("http://localhost:%1%2").arg(server_.port()).arg(path))
                                           : server_.url(path);
    // What is remembered for the same host, port and realm under https is
    // not given to the page under http.
    if (row == u"the same realm of another scheme's") {
      forgetHttpLogin(server_.url("/"));
      QUrl other = server_.url("/");
      other.setScheme(QStringLiteral("https"));
      keepHttpLogin(other, QStringLiteral("other"), {QStringLiteral("mivra"), QStringLiteral("wrong"), true});
      target = server_.url(QStringLiteral("/auth/r%1/other/page").arg(qHash(row)));
    }
    tk::WebView* web = page_->webViewController();
    web->load(target);
    if (loads) {
      QTRY_VERIFY_WITH_TIMEOUT(web->url() == target && page_->progress() == 1.0, 20000);
      QTRY_COMPARE_WITH_TIMEOUT(evaluate("document.body.innerText").toString(), QStringLiteral("受保护的页面"), 5000);
      QVERIFY(!screen->isShowing());
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(screen->isShowing(), 20000);
      QCOMPARE(screen->title(), QStringLiteral("服务器要求另外的身份验证"));
      QVERIFY(screen->status().isEmpty());  // no retry by itself
    }
    QTest::qWait(1000);
    QCOMPARE(asked, questions);
    QCOMPARE(authHits_.load(), requests);
    if (questions > 1) QVERIFY(texts.last().contains(QStringLiteral("没有接受上次的用户名或密码")));
    if (row == u"what worked before, changed since") {
      // Refused, the remembered password is gone: from the question, and
      // from the credential store.
      QCOMPARE(filledIn, QStringList{"mivra:"});
      QVERIFY(texts.last().contains(QStringLiteral("没有接受上次的用户名或密码")));
      CredentialStore entry(makeKeychainBackend(QStringLiteral("http http://127.0.0.1:%1").arg(server_.port())));
      QTRY_VERIFY_WITH_TIMEOUT(!QCoro::waitFor(entry.read()).value_or(QString()).contains(u"s3cret"), 5000);
    }
    for (const QString& line : console_->lines()) QVERIFY2(!line.contains("s3cret"), qPrintable(line));
  }

  // Ctrl+Shift+L, as the context menu's "返回登录", leaves for the login screen.
  void returnToLoginShortcut() {
    waitForLoad();
    QSignalSpy leave(page_, &WebViewPage::returnToLoginRequested);
    QVERIFY(mivra::test::activate(view_.get()));
    QWidget* target = innermost(page_->webViewController());
    target->setFocus();
    QTest::keyClick(target, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(leave.size(), 1, 5000);
    QCOMPARE(leave.first().first().toString(), QString());
  }

  // A page with unsent work asks before it is left (beforeunload), with the
  // dialog that a reload shows: 留下 keeps it, 离开 leaves.
  void leavingAsksThePageFirst() {
    tk::WebView* web = page_->webViewController();
    web->load(server_.url("/compose"));
    QTRY_VERIFY_WITH_TIMEOUT(web->url() == server_.url("/compose"), 20000);
    waitForLoad();
    QVERIFY(mivra::test::activate(view_.get()));
    // Half a mail, and a click in the page (the engine asks only on a page
    // that the user has used).
    evaluate("document.getElementById('body').value = 'draft'; 1");
    for (int click = 0; click < 20 && !evaluate("navigator.userActivation.hasBeenActive").toBool(); ++click) {
      QTest::mouseClick(innermost(web), Qt::LeftButton, {}, QPoint(400, 400));
      QTest::qWait(100);
    }
    QVERIFY(evaluate("navigator.userActivation.hasBeenActive").toBool());
    QSignalSpy leave(page_, &WebViewPage::returnToLoginRequested);
    for (const QString& answer : {QStringLiteral("留下"), QStringLiteral("离开")}) {
      // The engine waits for the answer inside the dialog: answer from a timer.
      bool asked = false;
      QTimer answerer;
      answerer.setInterval(20);
      connect(&answerer, &QTimer::timeout, this, [&] {
        if (!dialogTexts().startsWith(QStringLiteral("要离开此页面吗？"))) return;
        asked = true;
        answerer.stop();
        for (auto* button : tk::Navigator::root()->dialogs().back()->widget()->findChildren<QPushButton*>()) {
          if (button->text() == answer) button->click();
        }
      });
      answerer.start();
      QTest::keyClick(innermost(web), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
      QTRY_VERIFY_WITH_TIMEOUT(asked, 5000);
      if (answer == u"留下") {
        QTest::qWait(300);
        QCOMPARE(leave.size(), 0);
        QCOMPARE(evaluate("document.getElementById('body').value").toString(), QStringLiteral("draft"));
      }
    }
    QTRY_COMPARE_WITH_TIMEOUT(leave.size(), 1, 5000);
  }

 private:
  static qsizetype visibleWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); });
  }
  // The text that the page shows now.
  QString visibleText() {
    return evaluate("getComputedStyle(document.documentElement).visibility == 'hidden' ? '' : "
                    "document.body.innerText.replace(/[^]/g, c => c) + [...document.querySelectorAll('input')]"
                    ".map(i => i.type == 'password' ? '●' : '').join('')")
        .toString();
  }
  // The pop-up window that is open, if any.
  QWidget* popupWindow() const {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window != view_.get() && window->findChild<QWebEngineView*>()) return window;
    }
    return nullptr;
  }
  QString dialogTexts() const {
    const auto& dialogs = tk::Navigator::root()->dialogs();
    if (dialogs.empty()) return {};
    QStringList texts;
    for (auto* label : dialogs.back()->widget()->findChildren<QLabel*>()) texts << label->text();
    return texts.join(u'|');
  }
  void closeDialogs() {
    while (!tk::Navigator::root()->dialogs().empty()) {
      tk::Navigator::root()->removeRoute(tk::Navigator::root()->dialogs().back());
    }
  }
  static QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  QString mailboxUrl() const { return server_.base() + "/src/boxList.php?ClientToken=T0k3n&username=a@b.cn"; }

  void waitForLoad() { QTRY_VERIFY_WITH_TIMEOUT(page_->progress() == 1.0, 20000); }

  // Runs `script` in the page and returns its value.
  QVariant evaluate(const QString& script) {
    std::optional<QVariant> result;
    page_->findChild<QWebEngineView*>()->page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
    return result.value_or(QVariant());
  }

  QString noticeText() const {
    auto* notice = qobject_cast<QLabel*>(tk::Navigator::root()->notice());
    return notice ? notice->text() : QString();
  }

  TestHttpServer server_;
  tk::PluginRegistry registry_;
  FakeFilePicker* picker_ = nullptr;
  CountingWindowManager* windows_ = nullptr;
  std::unique_ptr<tk::ViewController> view_;
  std::unique_ptr<StderrCapture> console_;
  WebViewPage* page_ = nullptr;
  QProgressBar* bar_ = nullptr;
  std::chrono::microseconds now_{0};
  std::mutex acceptLanguageMutex_;
  QString acceptLanguage_;
  std::atomic<int> basicHits_{0};
  std::atomic<int> authHits_{0};
  std::atomic<bool> silent_{false};
  std::atomic<int> zipPosts_{0};
  std::atomic<int> zipGets_{0};
  std::atomic<int> attachmentGets_{0};
  std::atomic<int> flipped_{0};
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  host::installTranslations();
  WebViewPageTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_webview_page.moc"
