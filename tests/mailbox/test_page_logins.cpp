/*
 * Plays short scripts of login requests and page loads against one PageLogins object and checks
 * which credentials it gives out, asks for and stores. Its ways to the user and to the stores are
 * lambdas that write down each call, so a row can state the whole course as lists. New credentials
 * are held after the answer, handed to the store when a page loads, and dropped when they are
 * refused or a load fails. The order of the steps is thus what each row is about.
 */
#include "app/mailbox/page_logins.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace mivra;

// Which credentials are asked for, kept or forgotten, with the questions and
// the stores steered: the user answers each question with the next of the
// row's answers ("" gives up), the proxy's known credentials are the row's.
class PageLoginsTest : public QObject {
  Q_OBJECT
 private slots:
  // Each step: "proxy", "proxy refused", "http <realm>", "http <realm> refused"
  // (a request that asks), "loaded" (a page loaded with them), "failed" (a
  // load failed). What each request was given ("-" nothing), which questions
  // were asked, and what was kept, in order.
  void logins_data() {
    // The list given has one entry for each request; "loaded" and "failed" add none. So the steps
    // proxy, proxy, loaded go with two entries.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("knownProxy");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("kept");
    // Known credentials are given without a question, and the load that follows does not store
    // them again.
    QTest::newRow("the proxy's known ones, asked of nobody")
        << QStringList{"proxy", "loaded"} << QStringList{} << "known" << QStringList{"known"} << QStringList{}
        << QStringList{};
    QTest::newRow("new ones for the proxy, kept once a page loaded")
        << QStringList{"proxy", "loaded"} << QStringList{"u1"} << "" << QStringList{"u1"} << QStringList{"proxy"}
        << QStringList{"proxy u1"};
    // The second request comes before a page has loaded. The answer u1 is still held and serves
    // again, so one question covers both requests.
    QTest::newRow("new ones on their way are given again, not asked")
        << QStringList{"proxy", "proxy", "loaded"} << QStringList{"u1"} << "" << QStringList{"u1", "u1"}
        << QStringList{"proxy"} << QStringList{"proxy u1"};
    // A refusal rules out the known ones, so the user is asked. Nothing is kept, because no page
    // loads afterwards.
    QTest::newRow("refused: the user is asked, the known ones are not given")
        << QStringList{"proxy refused"} << QStringList{"u2"} << "known" << QStringList{"u2"}
        << QStringList{"proxy refused"} << QStringList{};
    // The refusal drops u1, and the empty second answer puts nothing in its place, so the load
    // finds nothing to keep.
    QTest::newRow("new ones refused are never kept")
        << QStringList{"proxy", "proxy refused", "loaded"} << QStringList{"u1", ""} << "" << QStringList{"u1", "-"}
        << QStringList{"proxy", "proxy refused"} << QStringList{};
    QTest::newRow("a load failed: forgotten") << QStringList{"proxy", "failed", "loaded"} << QStringList{"u1"} << ""
                                              << QStringList{"u1"} << QStringList{"proxy"} << QStringList{};
    QTest::newRow("the user gave up") << QStringList{"proxy", "loaded"} << QStringList{""} << "" << QStringList{"-"}
                                      << QStringList{"proxy"} << QStringList{};
    QTest::newRow("the mail server's, kept for its realm")
        << QStringList{"http Mail", "loaded"} << QStringList{"w1"} << "" << QStringList{"w1"}
        << QStringList{"http Mail"} << QStringList{"http http://m.cn Mail w1"};
    // Unlike the proxy's, a held answer is not given again here: each request asks. The later
    // answer replaces the earlier one, so w2 alone is kept.
    QTest::newRow("the mail server's is always asked (the dialog gives what is remembered)")
        << QStringList{"http Mail", "http Mail", "loaded"} << QStringList{"w1", "w2"} << "" << QStringList{"w1", "w2"}
        << QStringList{"http Mail", "http Mail"} << QStringList{"http http://m.cn Mail w2"};
    QTest::newRow("the mail server's refused, given up")
        << QStringList{"http Mail", "http Mail refused", "loaded"} << QStringList{"w1", ""} << ""
        << QStringList{"w1", "-"} << QStringList{"http Mail", "http Mail refused"} << QStringList{};
    QTest::newRow("the mail server's, a load failed")
        << QStringList{"http Mail", "failed", "loaded"} << QStringList{"w1"} << "" << QStringList{"w1"}
        << QStringList{"http Mail"} << QStringList{};
    // The first load hands over both and empties what is held; the second finds nothing left. The
    // proxy's comes first in the list.
    QTest::newRow("both kept, each once")
        << QStringList{"proxy", "http Mail", "loaded", "loaded"} << QStringList{"u1", "w1"} << ""
        << QStringList{"u1", "w1"} << QStringList{"proxy", "http Mail"}
        << QStringList{"proxy u1", "http http://m.cn Mail w1"};
  }
  void logins() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, answers);
    QFETCH(QString, knownProxy);
    QFETCH(QStringList, given);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, kept);
    QStringList askedNow;
    QStringList keptNow;
    const auto answer = [&answers]() -> PageLogins::Typed {
      // A row that runs out of answers acts like a user who gives up. Otherwise u1 becomes the
      // user u1 with the password u1-password, which lets the loop below check that the two belong
      // together.
      const QString next = answers.isEmpty() ? QString() : answers.takeFirst();
      if (next.isEmpty()) return std::nullopt;
      return TypedCredentials{next, next + QStringLiteral("-password"), true};
    };
    PageLogins::Ways ways;
    // A coroutine lambda reaches its captures through the lambda object, so that object has to
    // live until the task is done. Here each task is waited for inside the loop, while all the
    // captured locals still exist.
    ways.askProxy = [&](QString, bool refused) -> QCoro::Task<PageLogins::Typed> {
      askedNow << (refused ? QStringLiteral("proxy refused") : QStringLiteral("proxy"));
      co_return answer();
    };
    ways.knownProxy = [&knownProxy]() -> std::optional<tk::ProxyCredentials> {
      if (knownProxy.isEmpty()) return std::nullopt;
      return tk::ProxyCredentials{knownProxy, knownProxy + QStringLiteral("-password")};
    };
    ways.keepProxy = [&](const TypedCredentials& login) { keptNow << QStringLiteral("proxy ") + login.user; };
    // The address and the realm are taken by value, because a coroutine's reference parameters
    // could dangle once it is suspended.
    ways.askHttp = [&](QUrl, QString realm, bool refused) -> QCoro::Task<PageLogins::Typed> {
      askedNow << QStringLiteral("http ") + realm + (refused ? QStringLiteral(" refused") : QString());
      co_return answer();
    };
    ways.keepHttp = [&](const QUrl& site, const QString& realm, const TypedCredentials& login) {
      keptNow << QStringLiteral("http %1 %2 %3").arg(site.toString(), realm, login.user);
    };
    PageLogins logins(QUrl("http://m.cn"), ways);
    // The spy is set up before the first step, so it sees the signals of all questions.
    QSignalSpy open(&logins, &PageLogins::questionOpen);
    QStringList givenNow;
    for (const QString& step : steps) {
      // The number of words tells a refusal: "proxy refused" has two, "http Mail refused" has
      // three. A realm with a space in it would be cut apart here.
      const QStringList word = step.split(u' ');
      std::optional<tk::ProxyCredentials> got;
      if (word[0] == u"proxy") {
        // Runs an event loop until the task has finished, so each step is over before the next
        // begins.
        got = QCoro::waitFor(logins.proxyLogin(word.size() > 1));
      } else if (word[0] == u"http") {
        got = QCoro::waitFor(logins.httpLogin(QUrl("http://m.cn/dav"), word[1], word.size() > 2));
      } else if (word[0] == u"loaded") {
        logins.keep();
        continue;
      } else if (word[0] == u"failed") {
        logins.forget();
        continue;
      }
      if (got) QCOMPARE(got->password, got->user + QStringLiteral("-password"));
      givenNow << (got ? got->user : QStringLiteral("-"));
    }
    QCOMPARE(givenNow, given);
    QCOMPARE(askedNow, asked);
    QCOMPARE(keptNow, kept);
    // Each question opened and closed the hold of the page's wait.
    QCOMPARE(open.size(), 2 * asked.size());
    // The signal carries true on opening and false on closing. Two questions must give true,
    // false, true, false: they do not overlap, and one that the user gives up is closed as well.
    for (qsizetype i = 0; i < open.size(); ++i) QCOMPARE(open[i][0].toBool(), i % 2 == 0);
  }
};

QTEST_GUILESS_MAIN(PageLoginsTest)
#include "test_page_logins.moc"
