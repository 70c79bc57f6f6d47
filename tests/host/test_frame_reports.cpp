/*
 * Tests the decoding of the JSON reports that a page's documents send, and the short memory kept
 * of them. decodes() and origins() check pure functions against tables. The other tests feed a
 * FrameBookkeeping with announcements, links or frame navigations, move a clock of their own
 * forward, and then take entries out again. Taking removes an entry, so the order of the take
 * calls within a test is part of what it checks.
 */
#include "host/webengine/frame_reports.h"

#include <QTest>

using namespace mivra;
using namespace std::chrono_literals;
using host::FrameBookkeeping;
using host::FrameReport;
using host::FrameStarter;
using Kind = FrameReport::Kind;
using Time = std::chrono::steady_clock::time_point;

// Lets the enum be a column type in the test tables, which store their values through Qt's
// meta-type system.
Q_DECLARE_METATYPE(FrameReport::Kind)

// What the page's documents report, decoded, and what is kept of it, with a
// clock of the test's own.
class FrameReportsTest : public QObject {
  Q_OBJECT

  Time now_{};
  // The clock function reads `now_` at each call, so a test lets time pass by adding to `now_`
  // after it has made the object. No test has to wait.
  FrameBookkeeping kept() {
    return FrameBookkeeping([this] { return now_; });
  }
  // The time stamp is the moment of this call: links must be built before the clock is moved.
  FrameStarter link(const QString& href, const QString& origin = QStringLiteral("https://m.cn"), bool user = true) {
    return {href, host::originOf(origin), user, now_};
  }

 private slots:
  // Qt Test calls this before each test function and again before each row of its table, so time
  // added in one row does not reach the next.
  void init() { now_ = Time{} + 1h; }

  // The columns stand for the fields of a decoded report. A row leaves at "" or false what its
  // kind does not fill, and decodes() checks those too, so a value that lands in the wrong field
  // is noticed.
  void decodes_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");  // "" for an opaque one
    QTest::addColumn<QString>("href");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("user");
    QTest::addColumn<bool>("large");
    QTest::newRow("document") << R"({"document":"https://m.cn/inbox#3","origin":"https://m.cn"})" << Kind::Document
                              << "https://m.cn/inbox#3"
                              << "https://m.cn"
                              << "" << QStringList{} << "" << false << false;
    // The text "null" is how a browser writes an opaque origin.
    QTest::newRow("document, opaque") << R"({"document":"about:blank","origin":"null"})" << Kind::Document
                                      << "about:blank"
                                      << ""
                                      << "" << QStringList{} << "" << false << false;
    // An origin with a scheme but no host is treated as opaque as well.
    QTest::newRow("document, no host: opaque")
        << R"({"document":"data:text/html,x","origin":"data:"})" << Kind::Document << "data:text/html,x"
        << ""
        << "" << QStringList{} << "" << false << false;
    // The address is the value of "signIn" itself. The report has no "origin", and decodes() does
    // not compare one for this kind.
    QTest::newRow("sign-in form") << R"({"signIn":"https://m.cn/login"})" << Kind::SignIn << "https://m.cn/login"
                                  << ""
                                  << "" << QStringList{} << "" << false << false;
    QTest::newRow("pressed") << R"({"pressed":["注销","退出"],"address":"https://m.cn/logout"})" << Kind::Pressed << ""
                             << ""
                             << "" << QStringList{"注销", "退出"} << "https://m.cn/logout" << false << false;
    // An empty list and an empty address still make a Pressed report: the kind depends on the key,
    // not on its content.
    QTest::newRow("pressed, nowhere") << R"({"pressed":[],"address":""})" << Kind::Pressed << ""
                                      << ""
                                      << "" << QStringList{} << "" << false << false;
    QTest::newRow("navigate") << R"({"navigate":"https://m.cn/next"})" << Kind::Navigate << "https://m.cn/next"
                              << ""
                              << "" << QStringList{} << "" << false << false;
    // For a link the target goes to `href` as text, and `url` stays empty.
    QTest::newRow("link by the user") << R"({"link":"https://b.cn/f.pdf","origin":"https://a.cn","user":true})"
                                      << Kind::Link << ""
                                      << "https://a.cn"
                                      << "https://b.cn/f.pdf" << QStringList{} << "" << true << false;
    QTest::newRow("link by a script, opaque")
        << R"({"link":"data:text/plain,abc","origin":"null","user":false})" << Kind::Link << ""
        << ""
        << "data:text/plain,abc" << QStringList{} << "" << false << false;
    // Shares the fields of a link, `href`, `origin` and `userAsked`; only the kind tells the two
    // apart.
    QTest::newRow("a frame's own navigation, by a timer")
        << R"({"frameNavigate":"https://m.cn/get?id=1","origin":"https://a.cn","user":false})" << Kind::FrameNavigate
        << ""
        << "https://a.cn"
        << "https://m.cn/get?id=1" << QStringList{} << "" << false << false;
    QTest::newRow("a frame's own navigation, clicked, opaque")
        << R"({"frameNavigate":"data:application/pdf;base64,JVBE","origin":"null","user":true})" << Kind::FrameNavigate
        << ""
        << ""
        << "data:application/pdf;base64,JVBE" << QStringList{} << "" << true << false;
    // `large` is set for the value "large" alone; the next row, "unasked", is also Refused but
    // leaves it false.
    QTest::newRow("refused, large") << R"({"refused":"large","origin":"https://m.cn","user":true})" << Kind::Refused
                                    << ""
                                    << "https://m.cn"
                                    << "" << QStringList{} << "" << true << true;
    QTest::newRow("refused, unasked") << R"({"refused":"unasked","origin":"https://a.cn","user":false})"
                                      << Kind::Refused << ""
                                      << "https://a.cn"
                                      << "" << QStringList{} << "" << false << false;
    // The document comes first: a report is of one kind.
    QTest::newRow("document before the rest")
        << R"({"navigate":"https://m.cn/x","document":"https://m.cn/"})" << Kind::Document << "https://m.cn/"
        << ""
        << "" << QStringList{} << "" << false << false;
    // Valid JSON without a known key gives the kind None, as do the two malformed inputs below.
    QTest::newRow("unknown") << R"({"other":1})" << Kind::None << ""
                             << ""
                             << "" << QStringList{} << "" << false << false;
    QTest::newRow("not JSON") << "document" << Kind::None << ""
                              << ""
                              << "" << QStringList{} << "" << false << false;
    // Well-formed JSON, but an array: the word "document" in it is not a key.
    QTest::newRow("not an object") << R"(["document"])" << Kind::None << ""
                                   << ""
                                   << "" << QStringList{} << "" << false << false;
  }
  void decodes() {
    QFETCH(QString, json);
    QFETCH(Kind, kind);
    const FrameReport report = host::decodeFrameReport(json);
    QCOMPARE(report.kind, kind);
    // QTEST compares with the column of that name in the current row.
    QTEST(report.url.toString(), "url");
    QFETCH(QString, origin);
    // Only these four kinds are held to an origin; for the others the column is left unchecked.
    if (kind == Kind::Document || kind == Kind::Link || kind == Kind::Refused || kind == Kind::FrameNavigate) {
      // An empty column means opaque, and an opaque origin must also carry an empty address.
      QCOMPARE(report.origin.opaque, origin.isEmpty());
      QCOMPARE(report.origin.origin, origin.isEmpty() ? QUrl() : QUrl(origin));
    }
    QTEST(report.href, "href");
    QTEST(report.words, "words");
    QTEST(report.address.toString(), "address");
    QTEST(report.userAsked, "user");
    QTEST(report.large, "large");
  }

  void origins_data() {
    QTest::addColumn<QString>("serialized");
    QTest::addColumn<bool>("opaque");
    QTest::newRow("https") << "https://m.cn" << false;
    QTest::newRow("with a port") << "http://127.0.0.1:8080" << false;
    QTest::newRow("null") << "null" << true;
    QTest::newRow("empty") << "" << true;
    // A file address has no host, so it is opaque, like "null" and the empty text.
    QTest::newRow("file") << "file://" << true;
    QTest::newRow("not an address") << "::" << true;
  }
  void origins() {
    QFETCH(QString, serialized);
    const tk::DocumentOrigin origin = host::originOf(serialized);
    QTEST(origin.opaque, "opaque");
    // For opaque ones `opaque` alone is checked here; the rest must come back as the same address.
    if (!origin.opaque) QCOMPARE(origin.origin, QUrl(serialized));
  }

  // A navigation announced (or expected) is taken once, within 5 s, without
  // its fragment.
  void announced_data() {
    // Each row says one address, lets `after` milliseconds pass and asks for another. `found` is
    // the answer to the first request only.
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("expected");  // by the application, not the page
    QTest::addColumn<int>("after");      // milliseconds
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::newRow("at once") << "https://m.cn/a" << false << 0 << "https://m.cn/a" << true;
    QTest::newRow("expected") << "https://m.cn/a" << true << 0 << "https://m.cn/a" << true;
    // The limit is inclusive: 5000 ms is still found, 5001 ms in the next row is not.
    QTest::newRow("at 5 s") << "https://m.cn/a" << false << 5000 << "https://m.cn/a" << true;
    QTest::newRow("after 5 s") << "https://m.cn/a" << false << 5001 << "https://m.cn/a" << false;
    QTest::newRow("expected, after 5 s") << "https://m.cn/a" << true << 5001 << "https://m.cn/a" << false;
    // The fragment is ignored on both sides: "#1" was said, "#2" is asked, and they match. A
    // differing query, in the next row, does not.
    QTest::newRow("another fragment") << "https://m.cn/a#1" << false << 0 << "https://m.cn/a#2" << true;
    QTest::newRow("another query") << "https://m.cn/a?1" << false << 0 << "https://m.cn/a?2" << false;
    QTest::newRow("another address") << "https://m.cn/a" << false << 0 << "https://m.cn/b" << false;
  }
  void announced() {
    QFETCH(QString, said);
    QFETCH(bool, expected);
    QFETCH(int, after);
    QFETCH(QString, asked);
    FrameBookkeeping frames = kept();
    // Both ways in are read by the same takeAnnounced(), with the same time limit.
    if (expected) {
      frames.expected(QUrl(said));
    } else {
      frames.announced(QUrl(said));
    }
    now_ += std::chrono::milliseconds(after);
    QTEST(frames.takeAnnounced(QUrl(asked)), "found");
    // Holds for each row: a hit was removed by the first call, and a miss stays a miss.
    QVERIFY(!frames.takeAnnounced(QUrl(asked)));  // once
  }

  // The page's word is bounded; what the application expects is not dropped.
  void announcedBounded() {
    FrameBookkeeping frames = kept();
    frames.announced(QUrl(QStringLiteral("https://m.cn/first")));
    // Adds the addresses 0 to kKept, so kKept + 2 have been announced with the first one. That one
    // must be gone, while 0, the oldest after it, and the last must still be there. Changing the
    // loop's end by one would change which entry is at the edge.
    for (int i = 0; i < FrameBookkeeping::kKept + 1; ++i)
      frames.announced(QUrl(QStringLiteral("https://m.cn/%1").arg(i)));
    QVERIFY(!frames.takeAnnounced(QUrl(QStringLiteral("https://m.cn/first"))));
    QVERIFY(frames.takeAnnounced(QUrl(QStringLiteral("https://m.cn/0"))));
    QVERIFY(frames.takeAnnounced(QUrl(QStringLiteral("https://m.cn/%1").arg(FrameBookkeeping::kKept))));
  }

  // Who followed a link to an address: the latest link, within 5 s; a data:
  // address by its kind alone; no fragment.
  void starters_data() {
    QTest::addColumn<QStringList>("links");  // followed in this order, by origins https://o0.cn, https://o1.cn, ...
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("starter");  // which link; -1: none
    QTest::newRow("the one") << QStringList{"https://b.cn/f"} << 0 << "https://b.cn/f" << 0;
    // Links 0 and 2 have the same address; 2 is expected because it was followed last. Link 1 goes
    // elsewhere and must not be chosen.
    QTest::newRow("latest wins") << QStringList{"https://b.cn/f", "https://b.cn/g", "https://b.cn/f"} << 0
                                 << "https://b.cn/f" << 2;
    QTest::newRow("fragment ignored") << QStringList{"https://b.cn/f#top"} << 0 << "https://b.cn/f#end" << 0;
    QTest::newRow("after 5 s") << QStringList{"https://b.cn/f"} << 5001 << "https://b.cn/f" << -1;
    QTest::newRow("at 5 s") << QStringList{"https://b.cn/f"} << 5000 << "https://b.cn/f" << 0;
    // Type and content differ between the link and the request, yet link 1 matches, because both
    // are data: addresses.
    QTest::newRow("data: by its kind") << QStringList{"https://b.cn/f", "data:text/plain;base64,QUJD"} << 0
                                       << "data:application/pdf;base64,JVBERi0x" << 1;
    // The scheme is compared without regard to case.
    QTest::newRow("data: in capitals") << QStringList{"DATA:text/plain,a"} << 0 << "data:text/plain,b" << 0;
    // The looser match does not work the other way: an https request does not take a data: link.
    QTest::newRow("data: for data: only") << QStringList{"data:text/plain,a"} << 0 << "https://b.cn/f" << -1;
    // Unlike data:, a blob: address must match in full: the older link 0 is found, although link 1
    // came later.
    QTest::newRow("blob: by its text") << QStringList{"blob:https://m.cn/1", "blob:https://m.cn/2"} << 0
                                       << "blob:https://m.cn/1" << 0;
    QTest::newRow("none") << QStringList{} << 0 << "https://b.cn/f" << -1;
  }
  void starters() {
    QFETCH(QStringList, links);
    QFETCH(int, after);
    QFETCH(QString, asked);
    QFETCH(int, starter);
    FrameBookkeeping frames = kept();
    for (qsizetype i = 0; i < links.size(); ++i) {
      // Links with an even index count as followed by the user, the odd ones as a script's, so
      // `userAsked` also shows which link came back.
      frames.followed(link(links[i], QStringLiteral("https://o%1.cn").arg(i), i % 2 == 0));
    }
    now_ += std::chrono::milliseconds(after);
    const std::optional<FrameStarter> found = frames.takeStarter(QUrl(asked));
    QCOMPARE(found.has_value(), starter >= 0);
    if (!found) return;
    QCOMPARE(found->href, links[starter]);
    QCOMPARE(found->origin.origin, QUrl(QStringLiteral("https://o%1.cn").arg(starter)));
    QCOMPARE(found->userAsked, starter % 2 == 0);
    // Taken: never found again (each link here has an origin of its own).
    const std::optional<FrameStarter> again = frames.takeStarter(QUrl(asked));
    QVERIFY(!again || again->origin.origin != found->origin.origin);
  }

  // A frame's own navigation starts what comes of it as a link does; a link
  // to the same address wins. Of those that nothing else names, the latest of
  // another origin than the mail server's.
  void frameNavigations_data() {
    QTest::addColumn<QStringList>("navigations");  // "origin address", in this order
    QTest::addColumn<QStringList>("links");        // the same
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("byAddress");  // the starter's origin, "" for none
    QTest::addColumn<QString>("otherSite");  // the starter of another origin, by time, "" for none
    QTest::newRow("by its address") << QStringList{"https://a.cn https://m.cn/get?id=1"} << QStringList{} << 0
                                    << "https://m.cn/get?id=1"
                                    << "https://a.cn"
                                    << "";
    QTest::newRow("a link to the same address first")
        << QStringList{"https://a.cn https://m.cn/get?id=1"} << QStringList{"https://m.cn https://m.cn/get?id=1"} << 0
        << "https://m.cn/get?id=1"
        << "https://m.cn"
        << "https://a.cn";
    QTest::newRow("sent on elsewhere: by time")
        << QStringList{"https://a.cn https://a.cn/next"} << QStringList{} << 0 << "https://m.cn/get?id=1"
        << ""
        << "https://a.cn";
    QTest::newRow("the mail server's frame: not by time")
        << QStringList{"https://m.cn https://m.cn/next"} << QStringList{} << 0 << "https://m.cn/get?id=1"
        << ""
        << "";
    QTest::newRow("the latest of another origin")
        << QStringList{"https://a.cn https://a.cn/1", "https://b.cn https://b.cn/2", "https://m.cn https://m.cn/3"}
        << QStringList{} << 0 << "https://m.cn/get?id=1"
        << ""
        << "https://b.cn";
    // An opaque origin counts as different from the mail server's, even when the address it goes
    // to is there.
    QTest::newRow("an opaque frame's") << QStringList{"null https://m.cn/next"} << QStringList{} << 0
                                       << "https://m.cn/get?id=1"
                                       << ""
                                       << "null";
    // The time limit applies to both requests: neither finds anything after 5001 ms.
    QTest::newRow("after 5 s") << QStringList{"https://a.cn https://m.cn/get?id=1"} << QStringList{} << 5001
                               << "https://m.cn/get?id=1"
                               << ""
                               << "";
  }
  void frameNavigations() {
    QFETCH(QStringList, navigations);
    QFETCH(QStringList, links);
    QFETCH(int, after);
    QFETCH(QString, asked);
    QFETCH(QString, byAddress);
    QFETCH(QString, otherSite);
    FrameBookkeeping frames = kept();
    for (const QString& navigation : navigations) {
      const QStringList said = navigation.split(u' ');
      // The entry reads "origin address", while link() takes the address first; hence said[1]
      // before said[0]. `false` marks the navigation as not asked for by the user, which is
      // checked again below.
      frames.navigated(link(said[1], said[0], false));
    }
    for (const QString& followed : links) {
      const QStringList said = followed.split(u' ');
      frames.followed(link(said[1], said[0], true));
    }
    now_ += std::chrono::milliseconds(after);
    const std::optional<FrameStarter> found = frames.takeStarter(QUrl(asked));
    QCOMPARE(found.has_value(), !byAddress.isEmpty());
    // Compares both fields, since an opaque origin has no address by which it could be recognised.
    const auto same = [](const tk::DocumentOrigin& origin, const QString& serialized) {
      const tk::DocumentOrigin wanted = host::originOf(serialized);
      return origin.opaque == wanted.opaque && origin.origin == wanted.origin;
    };
    if (found) QVERIFY(same(found->origin, byAddress));
    // Has to follow takeStarter(), as the table's second result assumes that the first request has
    // already taken its entry.
    const std::optional<FrameStarter> other = frames.takeOtherSiteNavigation(QUrl(QStringLiteral("https://m.cn")));
    QCOMPARE(other.has_value(), !otherSite.isEmpty());
    if (other) {
      QVERIFY(same(other->origin, otherSite));
      QVERIFY(!other->userAsked);
      // Taken: never found again (each navigation here has an origin of its own).
      const std::optional<FrameStarter> again = frames.takeOtherSiteNavigation(QUrl(QStringLiteral("https://m.cn")));
      QVERIFY(!again || !same(again->origin, otherSite));
    }
  }

  // The same limit as for announcements: after kKept + 1 further links the first is gone, and link
  // 0 is still kept.
  void startersBounded() {
    FrameBookkeeping frames = kept();
    frames.followed(link(QStringLiteral("https://b.cn/first")));
    for (int i = 0; i < FrameBookkeeping::kKept + 1; ++i)
      frames.followed(link(QStringLiteral("https://b.cn/%1").arg(i)));
    QVERIFY(!frames.takeStarter(QUrl(QStringLiteral("https://b.cn/first"))));
    QVERIFY(frames.takeStarter(QUrl(QStringLiteral("https://b.cn/0"))));
  }

  // A Link report makes a starter stamped now.
  void starterOfReport() {
    // Declared const, so this also makes sure that starterOf() can be called without changing what
    // is kept: it builds a starter but does not record it.
    const FrameBookkeeping frames = kept();
    const FrameReport report =
        host::decodeFrameReport(QStringLiteral("{\"link\":\"https://b.cn/f\",\"origin\":\"null\",\"user\":true}"));
    const FrameStarter starter = frames.starterOf(report);
    QCOMPARE(starter.href, QStringLiteral("https://b.cn/f"));
    QVERIFY(starter.origin.opaque);
    QVERIFY(starter.userAsked);
    // The report carries no time of its own; the stamp comes from the test's clock, which has not
    // moved since init().
    QVERIFY(starter.at == now_);
  }
};

// Runs without a GUI application, so neither a display nor the web engine is needed.
QTEST_GUILESS_MAIN(FrameReportsTest)
#include "test_frame_reports.moc"
