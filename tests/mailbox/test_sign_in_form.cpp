/*
 * Serves one HTML page per data row from a local HTTP server, loads it in a real web view that
 * runs signInFormScript() as its page check, and compares whether the check reports a match with
 * what the row expects. Each page is stored under a fresh number, the server's handler finds it by
 * that number, and the view's signals tell the test how far it has come. The page table is shared
 * between the test and the handler, so both sides take the mutex. The check and the signal spies
 * have to be in place before load().
 */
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
class SignInFormTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    server_.server().Get(R"(/page/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      // httplib runs its handlers on worker threads, while pages() fills the map on the test's own
      // thread. The lock lasts until set_content() has copied the body.
      std::lock_guard lock(mutex_);
      const auto it = pages_.find(request.matches[1].str());
      if (it == pages_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(it->second, "text/html; charset=utf-8");
    });
    server_.start();
    // The plug-ins have to be registered before the first row runs, because pages() gets its view
    // by looking up tk::WebViewProvider in this registry.
    registry_ = std::make_unique<tk::PluginRegistry>(&parent_);
    host::registerNativePlugins(registry_.get());
    parent_.resize(1024, 768);
  }
  // Qt Test calls this after each row, even one that failed halfway, so the next row starts
  // without an earlier view in parent_. Taking direct children only keeps a nested view from being
  // deleted twice, once by its parent and once here.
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
    QTest::newRow("a form that slides in by a transition after the load, nothing changed")
        << "signin-slides-in.html" << true;
    QTest::newRow("signed out: a message and a link") << "signout-message.html" << false;
    QTest::newRow("a password change, three fields") << "password-change.html" << false;
    QTest::newRow("a password change, two fields and a name") << "password-change-two.html" << false;
    QTest::newRow("the mailbox, a search field") << "mailbox-search.html" << false;
    QTest::newRow("a password alone (an unlock)") << "password-only-unlock.html" << false;
    QTest::newRow("a hidden field named password") << "compose-hidden-field.html" << false;
    QTest::newRow("a form under the page's own layer") << "mailbox-login-behind.html" << false;
    QTest::newRow("a form outside the page") << "signin-offscreen.html" << false;
    QTest::newRow("upper case, no quotes")
        << "<FORM><INPUT NAME=USER><INPUT TYPE=PASSWORD NAME=P><BUTTON>GO</BUTTON></FORM>" << true;
    QTest::newRow("no type is text") << "<input id='q1'><input type=\"password\"><input type=submit>" << true;
    QTest::newRow("nothing to press") << "<form><input name=user><input type=password></form>" << false;
    QTest::newRow("a hidden password field")
        << "<input name=user><input type=password hidden><button>Go</button>" << false;
    QTest::newRow("another account's settings: server, port, user, password")
        << "<form><input name=email><input name=server><input name=port type=number><input name=username>"
           "<input type=password name=pass><button>Save</button></form>"
        << false;
    QTest::newRow("a new password beside a name")
        << "<input name=user><input type=password autocomplete=new-password><button>Go</button>" << false;
    // The spacer of 900px is taller than the view's 768, so the password field starts below the
    // visible part while the search field is at the top.
    QTest::newRow("the account far below the password")
        << "<input name=q placeholder=search><div style='height:900px'></div><input type=password><button>Go</button>"
        << false;
    QTest::newRow("a sign-in form in a frame of another origin")
        << "<p>Mail</p><iframe width=600 height=300 srcdoc=\"<form><input name=u><input type=password>"
           "<button>Go</button></form>\"></iframe>"
        << false;
    // Reading the rectangle first makes the engine settle the style at opacity 0; without that,
    // both classes would merge into one style and no transition would run. The fade ends 0.2 + 0.3
    // = 0.5 s after the class changes, within the 900 ms that pages() waits.
    QTest::newRow("a new password that fades in: shown once it has")
        << "<style>.d{transition:opacity .3s .2s;opacity:1}.d.h{opacity:0}</style>"
           "<div class='d h' id=d><input name=user><input type=password autocomplete=new-password>"
           "<button>Go</button></div><script>addEventListener('DOMContentLoaded', () => {"
           "d.getBoundingClientRect(); d.className = 'd'; });</script>"
        << false;
    // An infinite animation has no end to wait for, so this row fails if the page is kept hidden
    // until its animations are over.
    QTest::newRow("a password under a spinner that never stops")
        << "<style>@keyframes s{to{transform:rotate(360deg)}}.s{animation:s 1s infinite}</style>"
           "<div class=s><input type=password></div><p>解锁</p>"
        << false;
    QTest::newRow("nothing") << "" << false;
  }
  void pages() {
    QFETCH(QString, page);
    QFETCH(bool, signIn);
    QString html = page;
    // No inline page ends in .html, so the ending is enough to tell a fixture's file name from
    // markup.
    if (page.endsWith(QLatin1String(".html"))) {
      QFile file(QStringLiteral(MIVRA_FIXTURES "/pages/") + page);
      QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
      html = QString::fromUtf8(file.readAll());
    }
    // The counter gives every row its own address (/page/1, /page/2, ...), so a cached answer from
    // an earlier row can't stand in for this one.
    const std::string name = std::to_string(++served_);
    {
      // The block frees the mutex before the load; held any longer, it would block the handler
      // that has to answer this very page.
      std::lock_guard lock(mutex_);
      pages_[name] = html.toStdString();
    }
    tk::WebViewSettings settings;
    settings.homeOrigin = QUrl(server_.base());
    settings.javaScriptEnabled = true;
    tk::WebView* view = registry_->lookup<tk::WebViewProvider>()->createWebView(settings, &parent_);
    view->resize(1024, 768);
    view->show();
    parent_.show();
    view->setPageCheck({signInFormScript()});
    // Both spies are connected before load(), since a signal sent earlier than its spy would not
    // be counted.
    QSignalSpy found(view, &tk::WebView::pageCheckMatched);
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    view->load(server_.url(QStringLiteral("/page/") + QString::fromStdString(name)));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    // The pages whose script builds or shows the form do so within a second of their load.
    if (signIn) QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 5000);
    // A match that never comes can't be waited for, so the other pages get a fixed 900 ms in which
    // a wrong one could show up. After a right match, 200 ms are left for a second one, which the
    // exact count below would catch.
    QTest::qWait(signIn ? 200 : 900);
    QCOMPARE(found.size(), signIn ? 1 : 0);
    // The sign-in form was never shown; any other page is.
    const QVariant visibility = evaluate(view, "getComputedStyle(document.documentElement).visibility");
    QCOMPARE(visibility.toString(), signIn ? QStringLiteral("hidden") : QStringLiteral("visible"));
  }

 private:
  // runJavaScript() answers later through the callback, so the optional tells "no answer yet" from
  // an answer that is itself an empty QVariant.
  static QVariant evaluate(tk::WebView* view, const char* script) {
    std::optional<QVariant> result;
    view->findChild<QWebEngineView*>()->page()->runJavaScript(QString::fromLatin1(script),
                                                              [&](const QVariant& value) { result = value; });
    // The macro leaves its function with a bare return on failure, which wouldn't compile in one
    // that returns a QVariant; hence the void lambda. After a timeout the caller gets an invalid
    // QVariant, whose text is neither "hidden" nor "visible".
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
    return result.value_or(QVariant());
  }

  TestHttpServer server_;
  // Guards pages_ alone; served_ is used only on the test's thread.
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  int served_ = 0;
  QWidget parent_;
  // Declared after parent_, so it is destroyed before the widget it was given.
  std::unique_ptr<tk::PluginRegistry> registry_;
};

int main(int argc, char** argv) {
  // Qt WebEngine needs this attribute, and it has no effect unless set before the application
  // object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Mivra"));
  // Holds a QWidget as a member, so it can be built only once the QApplication exists, and it goes
  // away before it.
  SignInFormTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_sign_in_form.moc"
