/*
 * Tests two sides of a web-mail session: which pages show the sign-in form, and what counts as
 * signing out or as leaving the window. The first side stores each page under a number, serves it
 * over local HTTP to a real web view, and waits for the view's signals; the page table is shared
 * with the server's handler under a mutex. The rest needs neither server nor view: tables of words
 * and addresses go straight to the policy functions, and one NavigationIntent is led through a
 * sequence in which every step builds on the one before.
 */
#include "app/mailbox/page_policy.h"
#include "app/mailbox/sign_in_form.h"

#include "host/platform/native_plugins.h"
#include "tests/support/http_server.h"
#include "toolkit/plugin_registry.h"
#include "toolkit/web_view.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <map>
#include <mutex>

using namespace mivra;

// Pages of web-mails, in the fixtures folder (in the shapes that real
// web-mails' pages take), and a few written here: which of them shows the
// web-mail's own sign-in form, as the real engine renders them, with the
// view's own watch over a page that changes after it has loaded.
class SignInPageTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once, before any other slot, so the server and the registry are shared by all rows. The
  // tables that only call policy functions don't use them.
  void initTestCase() {
    server_.server().Get(R"(/page/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      // Requests come in on httplib's worker threads, so the lookup and the copy into the response
      // both happen under the lock that pages() takes to add an entry.
      std::lock_guard lock(mutex_);
      const auto it = pages_.find(request.matches[1].str());
      if (it == pages_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(it->second, "text/html; charset=utf-8");
    });
    server_.start();
    registry_ = std::make_unique<tk::PluginRegistry>(&parent_);
    host::registerNativePlugins(registry_.get());
    parent_.resize(1024, 768);
  }
  // Called after each row of each test, also when a check has ended the row early. For the tests
  // that make no view the list is empty and nothing happens.
  void cleanup() { qDeleteAll(parent_.findChildren<tk::WebView*>(Qt::FindDirectChildrenOnly)); }

  void pages_data() {
    QTest::addColumn<QString>("page");  // a fixture's name, or the page itself
    QTest::addColumn<bool>("signIn");
    QTest::newRow("the development server's") << "signin-devserver.html" << true;
    QTest::newRow("a task=login page, session expired") << "signin-task-login.html" << true;
    QTest::newRow("a redirect.php form") << "signin-squirrel.html" << true;
    QTest::newRow("an e-mail field, and a search form beside") << "signin-email-field.html" << true;
    QTest::newRow("generated names, no hints, a hidden dialog's password") << "signin-generated-names.html" << true;
    QTest::newRow("a form built by the page's script after load") << "signin-script-built.html" << true;
    QTest::newRow("hidden dialogs with password fields beside it") << "signin-hidden-dialogs.html" << true;
    QTest::newRow("a sign-in and a forgot-password form, no form element") << "signin-forgot-password.html" << true;
    QTest::newRow("a card hidden until its framework lifts the cloak") << "signin-ng-cloak.html" << true;
    QTest::newRow("a mobile sign-in page") << "signin-mobile.html" << true;
    QTest::newRow("signed out: a message and a link") << "signout-message.html" << false;
    QTest::newRow("a password change, three fields") << "password-change.html" << false;
    QTest::newRow("a password change, two fields and a name") << "password-change-two.html" << false;
    QTest::newRow("the mailbox, a search field") << "mailbox-search.html" << false;
    QTest::newRow("a password alone (an unlock)") << "password-only-unlock.html" << false;
    QTest::newRow("a hidden field named password") << "compose-hidden-field.html" << false;
    QTest::newRow("a form under the page's own layer") << "mailbox-login-behind.html" << false;
    QTest::newRow("a form outside the page") << "signin-offscreen.html" << false;
    // HTML ignores the case of tag names and lets attribute values go unquoted, so the form has to
    // be found in the parsed document, not in the source text.
    QTest::newRow("upper case, no quotes") << "<FORM><INPUT NAME=USER><INPUT TYPE=PASSWORD NAME=P><BUTTON>GO</BUTTON></FORM>"
                                           << true;
    // An input without a type attribute is a text field by the HTML standard, so a search for an
    // explicit type=text would miss the account field here.
    QTest::newRow("no type is text") << "<input id='q1'><input type=\"password\"><input type=submit>" << true;
    QTest::newRow("nothing to press") << "<form><input name=user><input type=password></form>" << false;
    QTest::newRow("a hidden password field") << "<input name=user><input type=password hidden><button>Go</button>" << false;
    // The same text and password pair as in a sign-in form, but with a server and a port beside
    // it; it must not match.
    QTest::newRow("another account's settings: server, port, user, password")
        << "<form><input name=email><input name=server><input name=port type=number><input name=username>"
           "<input type=password name=pass><button>Save</button></form>"
        << false;
    QTest::newRow("a new password beside a name")
        << "<input name=user><input type=password autocomplete=new-password><button>Go</button>" << false;
    QTest::newRow("the account far below the password")
        << "<input name=q placeholder=search><div style='height:900px'></div><input type=password><button>Go</button>"
        << false;
    QTest::newRow("a sign-in form in a frame of another origin")
        << "<p>Mail</p><iframe width=600 height=300 srcdoc=\"<form><input name=u><input type=password>"
           "<button>Go</button></form>\"></iframe>"
        << false;
    QTest::newRow("nothing") << "" << false;
  }
  void pages() {
    QFETCH(QString, page);
    QFETCH(bool, signIn);
    QString html = page;
    // Rows hold either a file name or the markup itself. A fixture that can't be opened fails its
    // row here, with the path in the message, instead of being served as an empty page.
    if (page.endsWith(QLatin1String(".html"))) {
      QFile file(QStringLiteral(MIVRA_FIXTURES "/pages/") + page);
      QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
      html = QString::fromUtf8(file.readAll());
    }
    // Counts on across rows and is never reset, so no two rows share an address and no entry of
    // pages_ is overwritten.
    const std::string name = std::to_string(++served_);
    {
      std::lock_guard lock(mutex_);
      pages_[name] = html.toStdString();
    }
    tk::WebViewSettings settings;
    settings.mailOrigin = QUrl(server_.base());
    // Some fixtures build or uncover their form by script, and would never show it with scripts
    // off.
    settings.javaScriptEnabled = true;
    tk::WebView* view = registry_->lookup<tk::WebViewProvider>()->createWebView(settings, &parent_);
    view->resize(1024, 768);
    // The view and its parent are both shown because Chromium holds back the rendering and timers
    // of pages that aren't visible.
    view->show();
    parent_.show();
    // Has to be set before load(), so that the check is there for the page from its start.
    view->setSignInPageTest({signInFormScript()});
    QSignalSpy found(view, &tk::WebView::signInPageShown);
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    view->load(server_.url(QStringLiteral("/page/") + QString::fromStdString(name)));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    // The pages whose script builds or shows the form do so within half a second of their load.
    if (signIn) QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 5000);
    // For a page without the form only time can show that nothing was reported, hence the longer
    // wait. For one with it, the short wait gives a repeated signal the chance to arrive and push
    // the count past 1.
    QTest::qWait(signIn ? 200 : 900);
    QCOMPARE(found.size(), signIn ? 1 : 0);
    // The sign-in form was never shown; any other page is.
    const QVariant visibility = evaluate(view, "getComputedStyle(document.documentElement).visibility");
    QCOMPARE(visibility.toString(), signIn ? QStringLiteral("hidden") : QStringLiteral("visible"));
  }

  // What the user pressed, as the page says it: whether it signs out.
  void signOutControls_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("signsOut");
    QTest::newRow("注销") << QStringList{"注销"} << "" << true;
    // The account may follow the word in brackets. Compare 退出全屏 below, which begins with the same
    // two characters but must not count: what comes after the word matters.
    QTest::newRow("退出, with the account") << QStringList{"退出 (wang@mivra.test)"} << "" << true;
    QTest::newRow("安全退出") << QStringList{"安全退出"} << "" << true;
    QTest::newRow("退出登录, in a title") << QStringList{"", "退出登录"} << "" << true;
    QTest::newRow("登出") << QStringList{" 登出 "} << "" << true;
    QTest::newRow("注销（由网页脚本完成）") << QStringList{"注销（由网页脚本完成）"} << "" << true;
    QTest::newRow("Log out, an icon's name") << QStringList{"Log out"} << "" << true;
    QTest::newRow("Logout wang") << QStringList{"Logout wang@mivra.test"} << "" << true;
    QTest::newRow("Sign Out") << QStringList{"Sign Out"} << "" << true;
    QTest::newRow("sign-off") << QStringList{"sign-off"} << "" << true;
    // 再见 only says goodbye, so the verdict has to come from the address, whose _task is logout.
    // The folder row below has the same key with the value mail and is no sign-out.
    QTest::newRow("a link to a sign-out address") << QStringList{"再见"} << "http://m.cn/?_task=logout" << true;
    QTest::newRow("刷新") << QStringList{"刷新"} << "" << false;
    // Holds 退出 in the middle of a subject line, so finding the word somewhere in the text is not
    // enough.
    QTest::newRow("a mail about logging out") << QStringList{"王小明 — 关于退出系统的通知"} << "" << false;
    QTest::newRow("退出全屏") << QStringList{"退出全屏"} << "" << false;
    QTest::newRow("a folder") << QStringList{"收件箱"} << "http://m.cn/?_task=mail&_mbox=INBOX" << false;
    // Contains "logout" from its second letter on; the match must respect where a word begins.
    QTest::newRow("a blog") << QStringList{"blogout"} << "" << false;
    // An empty list must be accepted and mean no sign-out.
    QTest::newRow("nothing said") << QStringList{} << "" << false;
  }
  void signOutControls() {
    QFETCH(QStringList, words);
    QFETCH(QString, address);
    QFETCH(bool, signsOut);
    QCOMPARE(isSignOutControl(words, QUrl(address)), signsOut);
  }

  // A sign-out is what the user pressed, not the time since a click: the
  // page that goes to the sign-in page by its own script after a click on
  // 刷新 (to an address that reads as a sign-out) has lost its session.
  void intentIsWhatWasPressed() {
    using K = tk::NavigationKind;
    // One object goes through all the steps, and each check depends on the state the earlier ones
    // left, so the steps can't be reordered or split up without changing what they prove.
    NavigationIntent intent;
    intent.userInput();
    intent.clicked({"刷新"}, QUrl());
    intent.navigationStarted(QUrl("http://m.cn/login.php?logout_reason=session"), K::Other);
    // The address carries logout_reason, yet the press was on 刷新: a navigation's address alone
    // does not make it a sign-out.
    QVERIFY(!intent.signingOut());
    intent.userInput();
    intent.clicked({"注销"}, QUrl());
    intent.navigationStarted(QUrl("http://m.cn/login.php?logout_reason=session"), K::Other);
    // Address and kind are the same as in the first round; only the pressed word differs, so the
    // word must have decided.
    QVERIFY(intent.signingOut());
    intent.navigationStarted(QUrl("http://m.cn/login.php"), K::Redirect);
    QVERIFY(intent.signingOut());  // a redirect goes on with it
    // Pressed once, it decides once.
    intent.navigationStarted(QUrl("http://m.cn/index.php"), K::Other);
    // Unlike the redirect, this is a navigation of its own with no new press before it, so the
    // earlier 注销 no longer applies.
    QVERIFY(!intent.signingOut());
    // A link that leads to a sign-out address, whatever it says.
    intent.clicked({"再见"}, QUrl("http://m.cn/src/logout.php"));
    intent.navigationStarted(QUrl("http://m.cn/src/logout.php"), K::Link);
    // No userInput() came before this click, so clicked() and the navigation are enough by
    // themselves.
    QVERIFY(intent.signingOut());
  }

  // Addresses that say they sign out, and some that only carry the word.
  void signOutAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("signsOut");
    QTest::newRow("a page") << "http://m.cn/src/logout.php" << true;
    // Neither the spelling of the word nor an unrelated query after the path changes the verdict.
    QTest::newRow("another spelling") << "http://m.cn/signout.php?x=1" << true;
    QTest::newRow("a task") << "http://m.cn/?_task=logout&_token=ab" << true;
    // Case and hyphen don't matter: Sign-Out as the value of action counts. The same word as the
    // value of folder, below, does not, so a value is judged together with its key.
    QTest::newRow("an action") << "http://m.cn/mail?action=Sign-Out" << true;
    // Here the word is the key and the value is just 1. In the search row it is the other way
    // round, q=logout, and the answer is no.
    QTest::newRow("a key") << "http://m.cn/index.php?logout=1" << true;
    QTest::newRow("a search for the word") << "http://m.cn/search?q=logout" << false;
    QTest::newRow("a folder so named") << "http://m.cn/mail?folder=Sign-out" << false;
    QTest::newRow("a subject") << "http://m.cn/read?subject=logoff%20notice" << false;
    // Both path parts hold a sign-out spelling or a piece of one inside a longer word: "logout" in
    // blogout, "log" in catalog.
    QTest::newRow("a word that holds it") << "http://m.cn/blogout/catalog" << false;
    QTest::newRow("the mailbox") << "http://m.cn/src/boxList.php?ClientToken=t" << false;
  }
  void signOutAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, signsOut);
    QCOMPARE(isSignOutAddress(QUrl(address)), signsOut);
  }

  // Which navigations of a main frame stay in Mivra's window, the mail
  // server being http://m.cn.
  void windowBounds_data() {
    QTest::addColumn<QString>("to");
    // The kind is stored as a plain int and cast back to tk::NavigationKind in windowBounds().
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("stays");
    using K = tk::NavigationKind;
    // The two pages that most rows start from. The start matters as much as the target: a form
    // sent to another site stays when it comes from the sign-on, but not when it comes from the
    // mail.
    const QString mail = QStringLiteral("http://m.cn/src/boxList.php");
    const QString sso = QStringLiteral("https://sso.example.com/login");
    QTest::newRow("the mail server's page") << "http://m.cn/read?id=1" << int(K::Link) << mail << true;
    QTest::newRow("its form") << "http://m.cn/send" << int(K::Form) << mail << true;
    QTest::newRow("a link elsewhere") << "https://news.example.com/" << int(K::Link) << mail << false;
    QTest::newRow("a script elsewhere") << "https://evil.example.com/" << int(K::Other) << mail << false;
    QTest::newRow("a form elsewhere") << "https://evil.example.com/post" << int(K::Form) << mail << false;
    QTest::newRow("the same host, another port") << "http://m.cn:8080/" << int(K::Link) << mail << false;
    QTest::newRow("the same host, https") << "https://m.cn/" << int(K::Link) << mail << false;
    // The target is as foreign as in the rows above; it stays because it is reached by a redirect,
    // not by a link, form or script.
    QTest::newRow("a redirect to a sign-on") << sso << int(K::Redirect) << mail << true;
    QTest::newRow("the sign-on's own form") << "https://sso.example.com/check" << int(K::Form) << sso << true;
    QTest::newRow("the sign-on's form to its partner") << "https://idp.example.net/saml" << int(K::Form) << sso << true;
    QTest::newRow("the sign-on's own page") << "https://sso.example.com/help" << int(K::Link) << sso << true;
    QTest::newRow("a link on the sign-on elsewhere") << "https://news.example.com/" << int(K::Link) << sso << false;
    QTest::newRow("back from the sign-on") << mail << int(K::Form) << sso << true;
    QTest::newRow("the application's own load") << "http://other.example.com/" << int(K::Typed) << mail << true;
    QTest::newRow("a step in the history") << sso << int(K::BackForward) << mail << true;
    QTest::newRow("a reload") << sso << int(K::Reload) << sso << true;
    QTest::newRow("the mail server's blob:") << "blob:http://m.cn/1f2e" << int(K::Link) << mail << true;
    QTest::newRow("another site's blob:") << "blob:https://evil.example.com/1f2e" << int(K::Link) << mail << false;
    QTest::newRow("an opaque blob:") << "blob:null/1f2e" << int(K::Link) << mail << false;
    QTest::newRow("about:blank") << "about:blank" << int(K::Other) << mail << false;
    QTest::newRow("about:srcdoc") << "about:srcdoc" << int(K::Link) << mail << false;
    QTest::newRow("data:") << "data:text/html,<b>hi</b>" << int(K::Link) << mail << false;
    QTest::newRow("filesystem:") << "filesystem:http://m.cn/temporary/a" << int(K::Link) << mail << false;
    QTest::newRow("a file") << "file:///etc/passwd" << int(K::Link) << mail << false;
    QTest::newRow("a mail address") << "mailto:wang@m.cn" << int(K::Link) << mail << false;
    // K::Typed lets another http site through further up, but it doesn't lift the limit on
    // schemes.
    QTest::newRow("another scheme, even the application's own") << "data:text/html,x" << int(K::Typed) << mail << false;
    // Target and start are those of the first row, which stays; only the kind differs. A request
    // from another site's frame therefore can't bring even the mail server's own page into the
    // window.
    QTest::newRow("another site's frame, to the mail server") << "http://m.cn/read?id=1" << int(K::OtherSite) << mail << false;
    QTest::newRow("another site's frame, to a sign-on") << sso << int(K::OtherSite) << sso << false;
    QTest::newRow("another site's link, clicked") << "http://m.cn/read?id=1" << int(K::OtherSiteLink) << mail << false;
  }
  void windowBounds() {
    QFETCH(QString, to);
    QFETCH(int, kind);
    QFETCH(QString, from);
    QFETCH(bool, stays);
    // The mail server is the same for every row, so it is fixed here and not a column.
    QCOMPARE(staysInWindow(QUrl(to), tk::NavigationKind(kind), QUrl(from), QUrl("http://m.cn")), stays);
  }

 

private:
  static QVariant evaluate(tk::WebView* view, const char* script) {
    std::optional<QVariant> result;
    view->findChild<QWebEngineView*>()->page()->runJavaScript(QString::fromLatin1(script),
                                                              [&](const QVariant& value) { result = value; });
    // The wait runs the event loop, without which the script's answer would never be delivered. It
    // sits in a void lambda because the macro returns without a value when it times out.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
    // Without an answer this gives an invalid QVariant, which turns into empty text and so fails
    // the comparison in pages().
    return result.value_or(QVariant());
  }

  TestHttpServer server_;
  // Taken by pages() to add a page and by the handler to read one; no other member is covered by
  // it.
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  int served_ = 0;
  QWidget parent_;
  // The last member, so it is destroyed first, while parent_, which it was built with, still
  // exists.
  std::unique_ptr<tk::PluginRegistry> registry_;
};

int main(int argc, char** argv) {
  // Must come before the QApplication is built: Qt WebEngine shares OpenGL contexts with the
  // widgets, and the attribute is read at construction.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Mivra"));
  SignInPageTest test;
  // The result is 0 only if every test passed, so the process's exit status tells the test runner
  // the outcome.
  return QTest::qExec(&test, argc, argv);
}
#include "test_sign_in_page.moc"
