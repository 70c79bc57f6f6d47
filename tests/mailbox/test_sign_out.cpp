#include "app/mailbox/sign_out.h"

#include <QTest>

#include <chrono>
#include <map>

using namespace mivra;

// Did the user sign out, or did the session end: what the user pressed, the
// addresses that sign out, and the sign-out from the click to its load.
class SignOutTest : public QObject {
  Q_OBJECT
 private slots:
  // What the user pressed, as the page says it: whether it signs out.
  void signOutControls_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("signsOut");
    QTest::newRow("注销") << QStringList{"注销"} << "" << true;
    QTest::newRow("退出, with the account") << QStringList{"退出 (wang@mivra.test)"} << "" << true;
    QTest::newRow("安全退出") << QStringList{"安全退出"} << "" << true;
    QTest::newRow("退出登录, in a title") << QStringList{"", "退出登录"} << "" << true;
    QTest::newRow("登出") << QStringList{" 登出 "} << "" << true;
    QTest::newRow("注销（由网页脚本完成）") << QStringList{"注销（由网页脚本完成）"} << "" << true;
    QTest::newRow("Log out, an icon's name") << QStringList{"Log out"} << "" << true;
    QTest::newRow("Logout wang") << QStringList{"Logout wang@mivra.test"} << "" << true;
    QTest::newRow("Sign Out") << QStringList{"Sign Out"} << "" << true;
    QTest::newRow("sign-off") << QStringList{"sign-off"} << "" << true;
    QTest::newRow("a link to a sign-out address") << QStringList{"再见"} << "http://m.cn/?_task=logout" << true;
    QTest::newRow("an icon button: its accessible name, then the icon's ligature")
        << QStringList{"注销", "settings_power", "settings_power"} << "" << true;
    QTest::newRow("an icon button named by its title") << QStringList{"", "注销", "power_settings_new"} << "" << true;
    QTest::newRow("an icon's ligature alone") << QStringList{"power_settings_new"} << "" << false;
    QTest::newRow("an icon button for full screen") << QStringList{"全屏", "fullscreen"} << "" << false;
    QTest::newRow("刷新") << QStringList{"刷新"} << "" << false;
    QTest::newRow("a mail about logging out") << QStringList{"王小明 — 关于退出系统的通知"} << "" << false;
    QTest::newRow("退出全屏") << QStringList{"退出全屏"} << "" << false;
    QTest::newRow("a folder") << QStringList{"收件箱"} << "http://m.cn/?_task=mail&_mbox=INBOX" << false;
    QTest::newRow("a blog") << QStringList{"blogout"} << "" << false;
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
    NavigationIntent intent;
    intent.userInput();
    intent.clicked({"刷新"}, QUrl());
    intent.navigationStarted(QUrl("http://m.cn/login.php?logout_reason=session"), K::Other);
    QVERIFY(!intent.signingOut());
    intent.userInput();
    intent.clicked({"注销"}, QUrl());
    intent.navigationStarted(QUrl("http://m.cn/login.php?logout_reason=session"), K::Other);
    QVERIFY(intent.signingOut());
    intent.navigationStarted(QUrl("http://m.cn/login.php"), K::Redirect);
    QVERIFY(intent.signingOut());  // a redirect goes on with it
    // Pressed once, it decides once.
    intent.navigationStarted(QUrl("http://m.cn/index.php"), K::Other);
    QVERIFY(!intent.signingOut());
    // A link that leads to a sign-out address, whatever it says.
    intent.clicked({"再见"}, QUrl("http://m.cn/src/logout.php"));
    intent.navigationStarted(QUrl("http://m.cn/src/logout.php"), K::Link);
    QVERIFY(intent.signingOut());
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
    QTest::newRow("a key that holds the word, and a reason")
        << "http://m.cn/login.php?app_logout_token=ab&logout_reason=4" << true;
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

  // The sign-out under way, step by step: each row a sequence of what the
  // page did ("input", "press:<words>", "nav:<kind>", "load"), and after its
  // last step whether a sign-out began then, is under way, and has its own load.
  void watch_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("began");  // the last step began it
    QTest::addColumn<bool>("signingOut");
    QTest::addColumn<bool>("loading");  // its own load has started
    QTest::newRow("a click on 注销, its link")
        << QStringList{"input", "press:注销", "nav:link"} << true << true << false;
    QTest::newRow("then its load") << QStringList{"input", "press:注销", "nav:link", "load"} << false << true << true;
    QTest::newRow("a load under way before the sign-out's")
        << QStringList{"load", "input", "press:注销", "nav:form"} << true << true << false;
    QTest::newRow("its redirect goes on with it")
        << QStringList{"input", "press:注销", "nav:link", "load", "nav:redirect"} << false << true << true;
    QTest::newRow("once begun, a later navigation begins nothing")
        << QStringList{"input", "press:注销", "nav:link", "nav:other"} << false << true << false;
    QTest::newRow("a click on anything else")
        << QStringList{"input", "press:刷新", "nav:link", "load"} << false << false << false;
    QTest::newRow("a history step after the click")
        << QStringList{"input", "press:注销", "nav:back"} << false << false << false;
    QTest::newRow("nothing pressed") << QStringList{"nav:other", "load"} << false << false << false;
    // The page's word on the press may come after the navigation it started.
    QTest::newRow("注销 told after its link")
        << QStringList{"input", "nav:link", "press:注销"} << true << true << false;
    QTest::newRow("注销 told after its load")
        << QStringList{"input", "nav:link", "load", "press:注销"} << true << true << true;
    QTest::newRow("注销 told late, then the redirect")
        << QStringList{"input", "nav:link", "load", "press:注销", "nav:redirect", "load"} << false << true << true;
    QTest::newRow("注销 told long after the navigation")
        << QStringList{"input", "nav:link", "load", "wait", "press:注销"} << false << false << false;
    QTest::newRow("the navigation had its press before")
        << QStringList{"input", "press:刷新", "nav:link", "press:注销"} << false << false << false;
    QTest::newRow("a press of a later click is that click's")
        << QStringList{"input", "nav:link", "input", "press:注销"} << false << false << false;
    QTest::newRow("…and its own navigation signs out")
        << QStringList{"input", "nav:link", "input", "press:注销", "nav:link"} << true << true << false;
    QTest::newRow("a history step, then 注销 told")
        << QStringList{"input", "nav:back", "press:注销"} << false << false << false;
    QTest::newRow("a script's navigation, no click, then 注销 told")
        << QStringList{"nav:other", "press:注销"} << false << false << false;
    QTest::newRow("刷新 told after its link")
        << QStringList{"input", "nav:link", "press:刷新", "load"} << false << false << false;
  }
  void watch() {
    QFETCH(QStringList, steps);
    QFETCH(bool, began);
    QFETCH(bool, signingOut);
    QFETCH(bool, loading);
    using K = tk::NavigationKind;
    const std::map<QString, K> kinds{
        {"link", K::Link}, {"form", K::Form}, {"other", K::Other}, {"redirect", K::Redirect}, {"back", K::BackForward}};
    auto now = std::chrono::steady_clock::time_point{};
    SignOutWatch watch([&now] { return now; });
    bool last = false;
    for (const QString& step : steps) {
      last = false;
      if (step == u"input") {
        watch.intent().userInput();
      } else if (step == u"wait") {
        now += std::chrono::seconds(2);
      } else if (step.startsWith(u"press:")) {
        last = watch.pressed({step.mid(6)}, QUrl());
      } else if (step.startsWith(u"nav:")) {
        last = watch.navigationStarted(QUrl("http://m.cn/x"), kinds.at(step.mid(4)));
      } else if (step == u"load") {
        watch.loadStarted();
      }
    }
    QCOMPARE(last, began);
    QCOMPARE(watch.signingOut(), signingOut);
    QCOMPARE(watch.signOutLoading(), loading);
  }

  // Words alone sign nobody out: the sign-out goes by a sign-out address
  // (the control's, the navigation's, a redirect's), or else waits for the
  // sign-in check of the page that it brought; a page without the sign-in
  // form cancels it. Steps as above, with "press:<words>@<address>",
  // "nav:<kind>@<address>" and "check:no" (the page's check found no form).
  void byAddressOrTheSignInForm_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("byAddress");
    QTest::addColumn<bool>("signingOut");  // after the last step
    QTest::newRow("注销 leading to logout.php")
        << QStringList{"input", "press:注销@/src/logout.php", "nav:link@/src/logout.php", "load"} << true << true;
    QTest::newRow("退出 leading to a mail")
        << QStringList{"input", "press:退出@/src/read.php?id=2", "nav:link@/src/read.php?id=2", "load"} << false
        << true;
    QTest::newRow("…whose page has no sign-in form")
        << QStringList{"input", "press:退出@/src/read.php?id=2", "nav:link@/src/read.php?id=2", "load", "check:no"}
        << false << false;
    QTest::newRow("…and the next click on a mail is no sign-out")
        << QStringList{"input", "press:退出@/src/read.php?id=2",   "nav:link@/src/read.php?id=2", "load", "check:no",
                       "input", "press:第一封@/src/read.php?id=1", "nav:link@/src/read.php?id=1"}
        << false << false;
    QTest::newRow("Sign out, a button, its script to logout")
        << QStringList{"input", "press:Sign out@", "nav:other@/src/logout.php?via=script", "load"} << true << true;
    QTest::newRow("退出, to a page that redirects to logout")
        << QStringList{"input", "press:退出@/go", "nav:link@/go", "load", "nav:redirect@/?_task=logout"} << true
        << true;
    QTest::newRow("退出 told late, its navigation to logout")
        << QStringList{"input", "nav:link@/logoff", "load", "press:退出@"} << true << true;
    QTest::newRow("a check before the sign-out's load ends decides nothing")
        << QStringList{"input", "press:退出@/src/read.php", "check:no", "nav:link@/src/read.php", "load"} << false
        << true;
  }
  void byAddressOrTheSignInForm() {
    QFETCH(QStringList, steps);
    QFETCH(bool, byAddress);
    QFETCH(bool, signingOut);
    using K = tk::NavigationKind;
    const std::map<QString, K> kinds{{"link", K::Link}, {"other", K::Other}, {"redirect", K::Redirect}};
    const auto address = [](const QString& step) {
      const QString path = step.section(u'@', 1);
      return path.isEmpty() ? QUrl() : QUrl(QStringLiteral("http://m.cn") + path);
    };
    SignOutWatch watch;
    for (const QString& step : steps) {
      if (step == u"input") {
        watch.intent().userInput();
      } else if (step.startsWith(u"press:")) {
        watch.pressed({step.mid(6).section(u'@', 0, 0)}, address(step));
      } else if (step.startsWith(u"nav:")) {
        watch.navigationStarted(address(step), kinds.at(step.mid(4).section(u'@', 0, 0)));
      } else if (step == u"load") {
        watch.loadStarted();
        // The load ends: without a sign-out address, the check decides.
        if (watch.signOutLoading() && !watch.byAddress()) watch.awaitCheck();
      } else if (step == u"check:no") {
        if (watch.awaitingCheck()) watch.cancel();
      }
    }
    QCOMPARE(watch.byAddress(), byAddress);
    QCOMPARE(watch.signingOut(), signingOut);
  }
};

QTEST_GUILESS_MAIN(SignOutTest)
#include "test_sign_out.moc"
