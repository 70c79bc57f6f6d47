#include "app/mailbox/page_policy.h"
#include "app/mailbox/sign_in_page.h"

#include <QFile>
#include <QTest>

using namespace mivra;

// Pages of web-mails, in the fixtures folder, and a few written here: which
// of them is the web-mail's own sign-in page.
class SignInPageTest : public QObject {
  Q_OBJECT
 private slots:
  void pages_data() {
    QTest::addColumn<QString>("page");  // a fixture's name, or the page itself
    QTest::addColumn<bool>("signIn");
    QTest::newRow("the development server's") << "signin-devserver.html" << true;
    QTest::newRow("a task=login page, session expired") << "signin-task-login.html" << true;
    QTest::newRow("a redirect.php form") << "signin-squirrel.html" << true;
    QTest::newRow("an e-mail field, and a search form beside") << "signin-email-field.html" << true;
    QTest::newRow("signed out: a message and a link") << "signout-message.html" << false;
    QTest::newRow("a password change, three fields") << "password-change.html" << false;
    QTest::newRow("a password change, two fields and a name") << "password-change-two.html" << false;
    QTest::newRow("the mailbox, a search field") << "mailbox-search.html" << false;
    QTest::newRow("a password alone (an unlock)") << "password-only-unlock.html" << false;
    QTest::newRow("a hidden field named password") << "compose-hidden-field.html" << false;
    QTest::newRow("upper case, no quotes") << "<FORM><INPUT NAME=USER><INPUT TYPE=PASSWORD NAME=P></FORM>" << true;
    QTest::newRow("no type is text") << "<input id='login'><input type=\"password\">" << true;
    QTest::newRow("a hidden password field") << "<input name=user><input type=password hidden>" << false;
    QTest::newRow("autocomplete=username") << "<input name=a autocomplete='username'><input type=password>" << true;
    QTest::newRow("Chinese hint") << "<input placeholder='请输入账号'><input type=password>" << true;
    QTest::newRow("another account's settings: server, port, user, password")
        << "<form><input name=email><input name=server><input name=port type=number><input name=username>"
           "<input type=password name=pass></form>"
        << false;
    QTest::newRow("a new password beside a name") << "<input name=user><input type=password autocomplete=new-password>"
                                                  << false;
    QTest::newRow("nothing") << "" << false;
  }
  void pages() {
    QFETCH(QString, page);
    QFETCH(bool, signIn);
    QString html = page;
    if (page.endsWith(QLatin1String(".html"))) {
      QFile file(QStringLiteral(MIVRA_FIXTURES "/pages/") + page);
      QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
      html = QString::fromUtf8(file.readAll());
    }
    QCOMPARE(isSignInPage(html), signIn);
  }

  // Addresses that say they sign out, and some that only carry the word.
  void signOutAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("signsOut");
    QTest::newRow("a page") << "http://m.cn/src/logout.php" << true;
    QTest::newRow("another spelling") << "http://m.cn/signout.php?x=1" << true;
    QTest::newRow("a task") << "http://m.cn/?_task=logout&_token=ab" << true;
    QTest::newRow("an action") << "http://m.cn/mail?action=Sign-Out" << true;
    QTest::newRow("a key") << "http://m.cn/index.php?logout=1" << true;
    QTest::newRow("a search for the word") << "http://m.cn/search?q=logout" << false;
    QTest::newRow("a folder so named") << "http://m.cn/mail?folder=Sign-out" << false;
    QTest::newRow("a subject") << "http://m.cn/read?subject=logoff%20notice" << false;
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
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("stays");
    using K = tk::NavigationKind;
    const QString mail = QStringLiteral("http://m.cn/src/boxList.php");
    const QString sso = QStringLiteral("https://sso.example.com/login");
    QTest::newRow("the mail server's page") << "http://m.cn/read?id=1" << int(K::Link) << mail << true;
    QTest::newRow("its form") << "http://m.cn/send" << int(K::Form) << mail << true;
    QTest::newRow("a link elsewhere") << "https://news.example.com/" << int(K::Link) << mail << false;
    QTest::newRow("a script elsewhere") << "https://evil.example.com/" << int(K::Other) << mail << false;
    QTest::newRow("a form elsewhere") << "https://evil.example.com/post" << int(K::Form) << mail << false;
    QTest::newRow("the same host, another port") << "http://m.cn:8080/" << int(K::Link) << mail << false;
    QTest::newRow("the same host, https") << "https://m.cn/" << int(K::Link) << mail << false;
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
    QTest::newRow("another scheme, even the application's own") << "data:text/html,x" << int(K::Typed) << mail << false;
    QTest::newRow("another site's frame, to the mail server") << "http://m.cn/read?id=1" << int(K::OtherSite) << mail << false;
    QTest::newRow("another site's frame, to a sign-on") << sso << int(K::OtherSite) << sso << false;
    QTest::newRow("another site's link, clicked") << "http://m.cn/read?id=1" << int(K::OtherSiteLink) << mail << false;
  }
  void windowBounds() {
    QFETCH(QString, to);
    QFETCH(int, kind);
    QFETCH(QString, from);
    QFETCH(bool, stays);
    QCOMPARE(staysInWindow(QUrl(to), tk::NavigationKind(kind), QUrl(from), QUrl("http://m.cn")), stays);
  }
};

QTEST_APPLESS_MAIN(SignInPageTest)
#include "test_sign_in_page.moc"
