/*
 * Plays the events of page loads to a LoadWatch by hand, with no web page behind them, and
 * compares what it answers. The verdict table asks judgeLoadFailure alone, which needs no watcher.
 * The two other tables write a row as a list of text steps, and the matching test turns each step
 * into a call on a LoadWatch made new for that row, so that order counts within a row but nothing
 * carries over to the next. The retry rows end by asking for the address to load, the waiting rows
 * by letting real time pass and counting signals.
 */
#include "app/mailbox/load_watch.h"

#include <QSignalSpy>
#include <QTest>

using namespace mivra;

// Qt Test carries a column's value through the meta-type system, which addColumn and QFETCH rely
// on. The macro has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(LoadVerdict)
Q_DECLARE_METATYPE(tk::LoadFailure::Kind)

namespace {

using F = tk::LoadFailure::Kind;
// The mailbox has a query of its own, so the rows that expect it also show that a retry keeps the
// query. The origin names no port, which for http means 80.
const QUrl kMailOrigin("http://m.cn");
const QUrl kMailbox("http://m.cn/box?ClientToken=t");

// Sets just the three fields given here; the others, such as proxyLoginDeclined, keep their
// defaults until a caller changes them.
tk::LoadFailure failureOf(F kind, const QString& url, int status = 0) {
  tk::LoadFailure failure;
  failure.kind = kind;
  failure.url = QUrl(url);
  failure.httpStatus = status;
  return failure;
}

}  // namespace

// Does a failed load retry, and when is the server silent too long; the mail
// server being http://m.cn, the mailbox http://m.cn/box.
class LoadWatchTest : public QObject {
  Q_OBJECT
 private slots:
  // What a failed main-frame load means.
  void verdicts_data() {
    QTest::addColumn<F>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("url");
    QTest::addColumn<LoadVerdict>("verdict");
    // The kinds other than HttpStatus leave the status at 0, and all of them are shown as
    // failures. That includes the certificate and the authentication, although retries_data
    // expects no retry of their own addresses: the verdict and the retry address are separate
    // questions.
    QTest::newRow("a refused connection") << F::Connection << 0 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("offline") << F::Offline << 0 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("an unknown host") << F::HostNotFound << 0 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("a time-out") << F::TimedOut << 0 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("a certificate") << F::Certificate << 0 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("a proxy") << F::Proxy << 0 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("an authentication not given")
        << F::Authentication << 0 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("something else") << F::Other << 0 << "http://m.cn/" << LoadVerdict::ShowFailure;
    // 401 and 403 end the session only when they come from the mail server's own origin, port
    // included. With the origin on port 80, the same host on 8080 counts as foreign, and its 403
    // is ignored just like the sign-on's 401.
    QTest::newRow("401 of the mail server") << F::HttpStatus << 401 << "http://m.cn/x" << LoadVerdict::SessionEnded;
    QTest::newRow("403 of the mail server") << F::HttpStatus << 403 << "http://m.cn/x" << LoadVerdict::SessionEnded;
    QTest::newRow("401 of a sign-on") << F::HttpStatus << 401 << "https://sso.example.com/" << LoadVerdict::Ignore;
    QTest::newRow("403, the mail server's host on another port")
        << F::HttpStatus << 403 << "http://m.cn:8080/" << LoadVerdict::Ignore;
    // The gateway statuses 502, 503 and 504 are shown as failures, and the 503 row does so for a
    // foreign host, where a 401 would be ignored. 404, 500 and 400 are ignored even from the mail
    // server.
    QTest::newRow("502") << F::HttpStatus << 502 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("503 of a sign-on") << F::HttpStatus << 503 << "https://sso.example.com/" << LoadVerdict::ShowFailure;
    QTest::newRow("504") << F::HttpStatus << 504 << "http://m.cn/" << LoadVerdict::ShowFailure;
    QTest::newRow("404") << F::HttpStatus << 404 << "http://m.cn/" << LoadVerdict::Ignore;
    QTest::newRow("500") << F::HttpStatus << 500 << "http://m.cn/" << LoadVerdict::Ignore;
    QTest::newRow("400") << F::HttpStatus << 400 << "http://m.cn/" << LoadVerdict::Ignore;
  }
  void verdicts() {
    QFETCH(F, kind);
    QFETCH(int, status);
    QFETCH(QString, url);
    QFETCH(LoadVerdict, verdict);
    QCOMPARE(judgeLoadFailure(failureOf(kind, url, status), kMailOrigin), verdict);
  }

  // Which address a retry loads after what the page did: each step
  // "start <url>", "fail <kind> <url>" (connection, certificate,
  // authentication, proxy-declined, 502, 404, 401), "stop <url>" (loaded),
  // "stop- <url>" (stopped or a download), "retry", "download" (a download came
  // of the latest load; the row says whether the retry turned into it).
  void retries_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("retry");       // what a retry after the steps loads
    QTest::addColumn<bool>("retryDownload");  // the last "download" step was a retry's
    // With no steps the loop in retries() does nothing, so the answer is the mailbox address that
    // the constructor was given.
    QTest::newRow("nothing loaded yet: the mailbox") << QStringList{} << kMailbox.toString() << false;
    QTest::newRow("the last page that loaded well")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a"} << "http://m.cn/a" << false;
    // The sign-on page loads well, but it lies outside the mail origin and so does not replace /a
    // as the page to go back to.
    QTest::newRow("a sign-on's page is not the mail server's")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a", "start https://sso.example.com/",
                       "stop https://sso.example.com/"}
        << "http://m.cn/a" << false;
    // "stop-" reports a load that ended without a page, so /b is not recorded and /a stays the
    // last good page.
    QTest::newRow("a page that stopped is not one that loaded")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a", "start http://m.cn/b", "stop- http://m.cn/b"}
        << "http://m.cn/a" << false;
    // A lost connection on the mail server puts the failed address ahead of the last good page.
    // The "stop-" that follows such a failure must not take it away again, or the clicked mail
    // would be lost to /a.
    QTest::newRow("the mail that was clicked, when the server was away")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a", "start http://m.cn/mail?id=3",
                       "fail connection http://m.cn/mail?id=3", "stop- http://m.cn/mail?id=3"}
        << "http://m.cn/mail?id=3" << false;
    QTest::newRow("a gateway away") << QStringList{"start http://m.cn/b", "fail 502 http://m.cn/b"} << "http://m.cn/b"
                                    << false;
    // Once the retry has loaded /b, the old failure is settled and /b is the last good page. The
    // later 502 belongs to another site and gives no address to retry, so the answer is /b and
    // neither /c nor the other site.
    QTest::newRow("a failed page loaded after all")
        << QStringList{"start http://m.cn/b",   "fail 502 http://m.cn/b", "retry",
                       "start http://m.cn/b",   "stop http://m.cn/b",     "start http://m.cn/c",
                       "fail 502 https://x.cn/"}
        << "http://m.cn/b" << false;
    QTest::newRow("a failed load that stops loads nothing new")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a", "start http://m.cn/b",
                       "fail connection http://m.cn/b", "stop http://m.cn/b"}
        << "http://m.cn/b" << false;
    QTest::newRow("another site away: the last good page")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a", "start https://sso.example.com/",
                       "fail connection https://sso.example.com/"}
        << "http://m.cn/a" << false;
    // A retry of /b would meet the same certificate again, so the answer falls back to the last
    // good page, /a. The next two rows have no good page before the failure and therefore fall
    // back to the mailbox.
    QTest::newRow("a certificate does not mend by itself")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a", "start http://m.cn/b",
                       "fail certificate http://m.cn/b"}
        << "http://m.cn/a" << false;
    QTest::newRow("nor an authentication")
        << QStringList{"start http://m.cn/b", "fail authentication http://m.cn/b"} << kMailbox.toString() << false;
    QTest::newRow("nor a proxy's password declined")
        << QStringList{"start http://m.cn/b", "fail proxy-declined http://m.cn/b"} << kMailbox.toString() << false;
    QTest::newRow("a 404 shows the server's page, the retry stays")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a", "start http://m.cn/b", "fail 404 http://m.cn/b"}
        << "http://m.cn/a" << false;
    // The retry's own load, /file, starts and stops without a page, and then a download comes of
    // it: the download is the retry's. The address to retry then goes back to /a, as asking for
    // /file again would only download it once more.
    QTest::newRow("a retry that turned into a download") << QStringList{"start http://m.cn/a",
                                                                        "stop http://m.cn/a",
                                                                        "start http://m.cn/file",
                                                                        "fail connection http://m.cn/file",
                                                                        "retry",
                                                                        "start http://m.cn/file",
                                                                        "stop- http://m.cn/file",
                                                                        "download"}
                                                         << "http://m.cn/a" << true;
    // Here the retry ended when /b loaded. The load of /file came after that, so its download is
    // not the retry's.
    QTest::newRow("a download the user clicked, after a retry that loaded") << QStringList{"start http://m.cn/b",
                                                                                           "fail 502 http://m.cn/b",
                                                                                           "retry",
                                                                                           "start http://m.cn/b",
                                                                                           "stop http://m.cn/b",
                                                                                           "start http://m.cn/file",
                                                                                           "stop- http://m.cn/file",
                                                                                           "download"}
                                                                            << "http://m.cn/b" << false;
    // The load that started after the retry is /other and not the /b that was asked for. Its
    // download therefore says nothing about the retry, and /b is still the address to load.
    QTest::newRow("a retry under way, another load's download")
        << QStringList{"start http://m.cn/b",     "fail 502 http://m.cn/b",  "retry",
                       "start http://m.cn/other", "stop- http://m.cn/other", "download"}
        << "http://m.cn/b" << false;
    // The second 502 ends the retry that was under way, so the download after it has no retry to
    // belong to, while /b remains the address to load.
    QTest::newRow("a retry that failed again is no retry under way")
        << QStringList{"start http://m.cn/b", "fail 502 http://m.cn/b", "retry",
                       "start http://m.cn/b", "fail 502 http://m.cn/b", "download"}
        << "http://m.cn/b" << false;
    QTest::newRow("the mailbox anew after a renewed session")
        << QStringList{"start http://m.cn/a", "stop http://m.cn/a", "renew http://m.cn/box?ClientToken=new"}
        << "http://m.cn/box?ClientToken=new" << false;
  }
  void retries() {
    QFETCH(QStringList, steps);
    QFETCH(QString, retry);
    QFETCH(bool, retryDownload);
    LoadWatch watch(kMailOrigin, kMailbox);
    // Rows without a "download" step leave this false, so their retryDownload column must be false
    // as well.
    bool becameDownload = false;
    for (const QString& step : steps) {
      // The words are parted by single spaces, so an address in a step must hold none. "start",
      // "stop", "stop-" and "renew" take one word after them, "fail" takes two.
      const QStringList word = step.split(u' ');
      if (word[0] == u"start") {
        watch.loadStarted(QUrl(word[1]));
      } else if (word[0] == u"stop" || word[0] == u"stop-") {
        watch.stopped(QUrl(word[1]), word[0] == u"stop");
      } else if (word[0] == u"retry") {
        // Called for its effect on the watcher, the address it returns being dropped. The "start"
        // step after it plays the load that the retry would bring about.
        watch.retry();
      } else if (word[0] == u"download") {
        becameDownload = watch.retryBecameDownload();
      } else if (word[0] == u"renew") {
        watch.setLastGood(QUrl(word[1]));
      } else if (word[0] == u"fail") {
        // "connection" needs no branch of its own, since the failure starts out as that kind. A
        // word that begins with a digit is a status: "fail 502 <url>" becomes an HttpStatus
        // failure with httpStatus 502.
        tk::LoadFailure failure = failureOf(F::Connection, word[2]);
        if (word[1] == u"certificate") failure.kind = F::Certificate;
        if (word[1] == u"authentication") failure.kind = F::Authentication;
        if (word[1] == u"proxy-declined") {
          failure.kind = F::Proxy;
          failure.proxyLoginDeclined = true;
        }
        if (word[1].front().isDigit()) failure = failureOf(F::HttpStatus, word[2], word[1].toInt());
        watch.failed(failure);
      } else {
        // QFAIL leaves the test function, so a mistyped step fails its row and is not passed over.
        QFAIL(qPrintable(step));
      }
    }
    QCOMPARE(becameDownload, retryDownload);
    QCOMPARE(watch.retry(), QUrl(retry));
  }

  // Whether stopped() says the load showed its page or had failed.
  void stoppedAfterFailure() {
    LoadWatch watch(kMailOrigin, kMailbox);
    watch.loadStarted(QUrl("http://m.cn/a"));
    QVERIFY(watch.stopped(QUrl("http://m.cn/a"), true));
    watch.loadStarted(QUrl("http://m.cn/b"));
    // The load ended without a page, yet stopped() returns true: the result is false only for the
    // load that had failed before, as /c below.
    QVERIFY(watch.stopped(QUrl("http://m.cn/b"), false));
    watch.loadStarted(QUrl("http://m.cn/c"));
    watch.failed(failureOf(F::HttpStatus, "http://m.cn/c", 404));
    QVERIFY(!watch.stopped(QUrl("http://m.cn/c"), true));
    // /b stopped without a page and /c had failed, although its stop was reported as good, so /a
    // is still the last good page. lastStarted() follows each start, whatever became of the load,
    // and is /c.
    QCOMPARE(watch.lastGood(), QUrl("http://m.cn/a"));
    QCOMPARE(watch.lastStarted(), QUrl("http://m.cn/c"));
  }

  // The wait for the server's first answer: what ends it, what holds it.
  void answerWait_data() {
    QTest::addColumn<QStringList>("steps");  // start, progress <n>, fail, stop, hold, release
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("no answer") << QStringList{"start"} << true;
    // The limit lies between 10 and 11: a progress of 10 leaves the wait running, 11 ends it.
    QTest::newRow("the engine's first step is no answer") << QStringList{"start", "progress 10"} << true;
    QTest::newRow("an answer") << QStringList{"start", "progress 11"} << false;
    QTest::newRow("a failure") << QStringList{"start", "fail"} << false;
    QTest::newRow("a stop") << QStringList{"start", "stop"} << false;
    QTest::newRow("a question open") << QStringList{"start", "hold"} << false;
    // Releasing the hold lets the wait run again as long as the load goes on, and it then ends in
    // a time-out. In the row before, the hold is never released and no time-out may come.
    QTest::newRow("a question answered, the load going on") << QStringList{"start", "hold", "release"} << true;
    // The release alone sets off the wait here, with no load started, so the failure reported has
    // an empty address.
    QTest::newRow("the mailbox's first load, before it started") << QStringList{"hold", "release"} << true;
    // The load stopped during the hold, so the release must not set the wait going again.
    QTest::newRow("a question answered after the load stopped")
        << QStringList{"start", "hold", "stop", "release"} << false;
    QTest::newRow("nothing started") << QStringList{} << false;
  }
  void answerWait() {
    QFETCH(QStringList, steps);
    QFETCH(bool, timesOut);
    LoadWatch watch(kMailOrigin, kMailbox);
    // Set before the steps, because they start the wait. The 100 ms also turn up in the failure's
    // technical text, compared below.
    watch.setAnswerWait(std::chrono::milliseconds(100));
    QSignalSpy noAnswer(&watch, &LoadWatch::noAnswer);
    for (const QString& step : steps) {
      if (step == u"start") watch.loadStarted(QUrl("http://m.cn/a"));
      // "progress " is nine characters long, so mid(9) of "progress 10" is "10".
      if (step.startsWith(u"progress")) watch.progressed(step.mid(9).toInt());
      if (step == u"fail") watch.failed(failureOf(F::Connection, "http://m.cn/a"));
      if (step == u"stop") watch.stopped(QUrl("http://m.cn/a"), true);
      if (step == u"hold") watch.holdAnswerWait(true);
      if (step == u"release") watch.holdAnswerWait(false);
    }
    // Three times the wait, and qWait lets the timer and the signal through meanwhile. The count
    // is compared with exactly 1, so a signal sent twice within this time fails the row too.
    QTest::qWait(300);
    QCOMPARE(noAnswer.size(), timesOut ? 1 : 0);
    if (timesOut) {
      const tk::LoadFailure failure = watch.noAnswerFailure();
      QCOMPARE(failure.kind, F::TimedOut);
      QCOMPARE(failure.url, steps.contains(u"start") ? QUrl("http://m.cn/a") : QUrl());
      QCOMPARE(failure.technical, QStringLiteral("no answer within 100 ms"));
    }
  }
};

// Gives the test an application object without a GUI; the wait for an answer needs its event loop.
QTEST_GUILESS_MAIN(LoadWatchTest)
#include "test_load_watch.moc"
