/*
 * Checks the rules on where a mailbox page may go: in the window shown, in a new window, to the
 * desktop's opener, or into a download. A data function fills a table, and the slot that shares
 * its name runs once for each row, builds a request from the cells and compares the answer. The
 * tests go from the parts to the whole: the window's bounds and the kind of a navigation are
 * checked alone, then the verdict from a given kind, then the verdict from the frames' reports.
 * What the frames, the user and the administrator would say comes from the rows, so no engine and
 * no window is needed. The slots share nothing but constants and can run singly or in any order.
 */
#include "app/mailbox/navigation_policy.h"

#include <QTest>

using namespace mivra;

// The tables hold these enums as typed cells, which Qt moves about by metatype. The macro
// specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(tk::NavigationKind)
Q_DECLARE_METATYPE(NavigationVerdict)
Q_DECLARE_METATYPE(NewWindowVerdict)

namespace {

using K = tk::NavigationKind;
using V = NavigationVerdict;
using W = NewWindowVerdict;

const QUrl kMailOrigin("http://m.cn");
const QString kMail = QStringLiteral("http://m.cn/src/boxList.php");
const QString kSso = QStringLiteral("https://sso.example.com/login");

}  // namespace

// Where the mailbox's pages may go, the mail server being http://m.cn.
class NavigationPolicyTest : public QObject {
  Q_OBJECT
 private slots:
  // Which navigations of a main frame stay in Mivra's window, the mail
  // server being http://m.cn.
  void windowBounds_data() {
    // The page shown (from) matters as much as the target. A form to another host stays when a
    // sign-on page sends it and does not when a mail page does. The kind travels as an int here
    // and is cast back in the test.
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
    // An origin is scheme, host and port together. Here 8080 stands against the default 80, and in
    // the next row https against http, so the same host is not enough.
    QTest::newRow("the same host, another port") << "http://m.cn:8080/" << int(K::Link) << mail << false;
    QTest::newRow("the same host, https") << "https://m.cn/" << int(K::Link) << mail << false;
    // A redirect may take the window off the mail server where a link, a form or a script may not.
    // That is how a sign-on page comes to be the page shown, from which the next rows start.
    QTest::newRow("a redirect to a sign-on") << sso << int(K::Redirect) << mail << true;
    QTest::newRow("the sign-on's own form") << "https://sso.example.com/check" << int(K::Form) << sso << true;
    // From a page outside the mail server a form may go on to a third host, as sign-on systems
    // post their answers to one another. A link from the same page may not, as the row to
    // news.example.com shows.
    QTest::newRow("the sign-on's form to its partner") << "https://idp.example.net/saml" << int(K::Form) << sso << true;
    QTest::newRow("the sign-on's own page") << "https://sso.example.com/help" << int(K::Link) << sso << true;
    QTest::newRow("a link on the sign-on elsewhere") << "https://news.example.com/" << int(K::Link) << sso << false;
    QTest::newRow("back from the sign-on") << mail << int(K::Form) << sso << true;
    // The application's own load may name a host that is neither the mail server nor the page
    // shown. It is still bound to web addresses: the data: row with the same kind further down
    // does not stay.
    QTest::newRow("the application's own load") << "http://other.example.com/" << int(K::Typed) << mail << true;
    QTest::newRow("a step in the history") << sso << int(K::BackForward) << mail << true;
    QTest::newRow("a reload") << sso << int(K::Reload) << sso << true;
    QTest::newRow("the mail server's blob:") << "blob:http://m.cn/1f2e" << int(K::Link) << mail << true;
    QTest::newRow("another site's blob:") << "blob:https://evil.example.com/1f2e" << int(K::Link) << mail << false;
    QTest::newRow("an opaque blob:") << "blob:null/1f2e" << int(K::Link) << mail << false;
    QTest::newRow("about:blank") << "about:blank" << int(K::Other) << mail << false;
    QTest::newRow("about:srcdoc") << "about:srcdoc" << int(K::Link) << mail << false;
    QTest::newRow("data:") << "data:text/html,<b>hi</b>" << int(K::Link) << mail << false;
    // This address names the mail server inside, much as a blob: address does, but it gets no such
    // treatment and does not stay.
    QTest::newRow("filesystem:") << "filesystem:http://m.cn/temporary/a" << int(K::Link) << mail << false;
    QTest::newRow("a file") << "file:///etc/passwd" << int(K::Link) << mail << false;
    QTest::newRow("a mail address") << "mailto:wang@m.cn" << int(K::Link) << mail << false;
    QTest::newRow("another scheme, even the application's own") << "data:text/html,x" << int(K::Typed) << mail << false;
    // The kind outweighs the target. The very address that stays as a Link in the first row does
    // not stay here, and in the next row even a target on the page's own origin does not help.
    QTest::newRow("another site's frame, to the mail server")
        << "http://m.cn/read?id=1" << int(K::OtherSite) << mail << false;
    QTest::newRow("another site's frame, to a sign-on") << sso << int(K::OtherSite) << sso << false;
    QTest::newRow("another site's link, clicked") << "http://m.cn/read?id=1" << int(K::OtherSiteLink) << mail << false;
  }
  void windowBounds() {
    QFETCH(QString, to);
    QFETCH(int, kind);
    QFETCH(QString, from);
    QFETCH(bool, stays);
    // The last two arguments are the page shown and the mail server's origin. Both are QUrl, so
    // swapping them would still compile.
    QCOMPARE(staysInWindow(QUrl(to), tk::NavigationKind(kind), QUrl(from), QUrl("http://m.cn")), stays);
  }

  // How a navigation came about, from the engine's kind and the frames'
  // words; and which words it used up (each is asked only when needed).
  void kinds_data() {
    // The column engine is what the engine calls the navigation, and kind is what navigationKindOf
    // must make of it. The last two columns say which callbacks it may call on the way. Some rows
    // give a word that must not be asked for, such as a followed of 1 with askedFollowed false, to
    // show that it has no effect.
    QTest::addColumn<K>("engine");
    QTest::addColumn<bool>("inFrame");
    QTest::addColumn<bool>("reportsKnown");
    QTest::addColumn<bool>("awaitingCommit");
    QTest::addColumn<bool>("announced");  // the page shown announced it
    QTest::addColumn<int>("followed");    // a frame's link to it: -1 none, 0 by a script, 1 by the user
    QTest::addColumn<K>("kind");
    QTest::addColumn<bool>("askedAnnounced");
    QTest::addColumn<bool>("askedFollowed");
    // An announcement settles the matter: the engine's kind is kept, and the frames' links are not
    // asked about.
    QTest::newRow("the page's announced link")
        << K::Link << false << true << false << true << -1 << K::Link << true << false;
    QTest::newRow("the page's announced form")
        << K::Form << false << true << false << true << -1 << K::Form << true << false;
    QTest::newRow("the page's announced script")
        << K::Other << false << true << false << true << -1 << K::Other << true << false;
    // Without an announcement the second callback is asked as well. No link (-1) and a script's
    // link (0) both make it OtherSite; a link the user followed (1) makes it OtherSiteLink.
    QTest::newRow("unannounced: another site's")
        << K::Link << false << true << false << false << -1 << K::OtherSite << true << true;
    QTest::newRow("unannounced, a script's link there")
        << K::Link << false << true << false << false << 0 << K::OtherSite << true << true;
    QTest::newRow("unannounced, the user's link there")
        << K::Link << false << true << false << false << 1 << K::OtherSiteLink << true << true;
    // The engine's Form is dropped in favour of the frame's word, just as Link is in the row
    // before.
    QTest::newRow("unannounced form, the user's link there")
        << K::Form << false << true << false << false << 1 << K::OtherSiteLink << true << true;
    // Until the navigation before it has committed, a redirect is a step of that same navigation,
    // so nobody is asked. After the commit the page shown is moving on by itself, and the next
    // rows treat it as they would a script: Other when announced, OtherSite when not.
    QTest::newRow("a redirect before the commit: the server's")
        << K::Redirect << false << true << true << false << -1 << K::Redirect << false << false;
    QTest::newRow("a redirect after the commit, announced: the page's")
        << K::Redirect << false << true << false << true << -1 << K::Other << true << false;
    QTest::newRow("a redirect after the commit, unannounced")
        << K::Redirect << false << true << false << false << -1 << K::OtherSite << true << true;
    // With no reports the redirect cannot be put down to a frame, yet it still does not remain a
    // Redirect. The difference counts: windowBounds lets a Redirect leave the mail server and
    // holds an Other back.
    QTest::newRow("a redirect after the commit, no reports")
        << K::Redirect << false << false << false << false << -1 << K::Other << false << false;
    // The followed link is there (1) but is not asked for, because reportsKnown is false.
    QTest::newRow("no reports: the engine's kind")
        << K::Link << false << false << false << false << 1 << K::Link << false << false;
    // Typed, Reload and BackForward do not come from a page's content, so these three rows expect
    // no question even though reports are known.
    QTest::newRow("the application's own load")
        << K::Typed << false << true << false << false << 1 << K::Typed << false << false;
    QTest::newRow("a reload") << K::Reload << false << true << false << false << -1 << K::Reload << false << false;
    QTest::newRow("a step in the history")
        << K::BackForward << false << true << false << false << -1 << K::BackForward << false << false;
    // Inside a frame the engine's kind passes through untouched. The next row shows it for a
    // redirect with awaitingCommit false, which in a main frame would have become Other or
    // OtherSite.
    QTest::newRow("a frame's link: the engine's kind")
        << K::Link << true << true << false << false << 1 << K::Link << false << false;
    QTest::newRow("a frame's redirect: the engine's kind")
        << K::Redirect << true << true << false << false << -1 << K::Redirect << false << false;
    // A kind that is OtherSite from the start is final, and no callback could turn it into the
    // page's own.
    QTest::newRow("a document that no navigation brought")
        << K::OtherSite << false << true << false << false << -1 << K::OtherSite << false << false;
  }
  void kinds() {
    QFETCH(K, engine);
    QFETCH(bool, inFrame);
    QFETCH(bool, reportsKnown);
    QFETCH(bool, awaitingCommit);
    QFETCH(bool, announced);
    QFETCH(int, followed);
    QFETCH(K, kind);
    QFETCH(bool, askedAnnounced);
    QFETCH(bool, askedFollowed);
    // The address and the page shown are the same in all rows, so a difference in the result comes
    // from the engine's kind, the flags or the words.
    tk::NavigationRequest request{QUrl("http://m.cn/read?id=1"), engine, QUrl(kMail)};
    request.inFrame = inFrame;
    request.reportsKnown = reportsKnown;
    request.awaitingCommit = awaitingCommit;
    int announcedAsks = 0;
    int followedAsks = 0;
    // Both callbacks count their calls in locals captured by reference, which holds because the
    // request is used in this function alone.
    request.pageAnnounced = [&] {
      ++announcedAsks;
      return announced;
    };
    request.followedLink = [&]() -> std::optional<bool> {
      ++followedAsks;
      // Turns the cell into three states: -1 gives no value, 0 gives false, 1 gives true.
      return followed < 0 ? std::nullopt : std::optional<bool>(followed == 1);
    };
    QCOMPARE(navigationKindOf(request), kind);
    // The count must match exactly. Asking twice fails the row just as asking without need does.
    QCOMPARE(announcedAsks, askedAnnounced ? 1 : 0);
    QCOMPARE(followedAsks, askedFollowed ? 1 : 0);
  }

  // A request without the frames' words: none announced, no link followed.
  void kindWithoutWords() {
    // Reports are known here but neither callback is set. The result has to be that of a request
    // with no announcement and no link: OtherSite, not the engine's Link.
    tk::NavigationRequest request{QUrl("http://m.cn/read?id=1"), K::Link, QUrl(kMail)};
    request.reportsKnown = true;
    QCOMPARE(navigationKindOf(request), K::OtherSite);
  }

  // The verdict on a navigation of a main frame, from its kind as the
  // reports tell it (the engine's kind here: no reports, and a navigation
  // let go before, so that a redirect is the server's), a click or a key a
  // moment ago, and the administrator's word on sign-on hosts (sso.example.com
  // allowed where the row says so).
  void mainFrame_data() {
    // The column userInput tells that there was a click or a key, not what it was meant for.
    // Several rows set it to true and still expect Refuse, because the kind or the scheme speaks
    // against the navigation.
    QTest::addColumn<QString>("to");
    QTest::addColumn<K>("kind");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("userInput");
    QTest::addColumn<bool>("adminAllows");
    QTest::addColumn<V>("verdict");
    QTest::newRow("the mail server's page") << "http://m.cn/read?id=1" << K::Link << kMail << false << false << V::Stay;
    QTest::newRow("a redirect to an allowed sign-on") << kSso << K::Redirect << kMail << false << true << V::Stay;
    // This differs from the row before in the administrator's word alone. The verdict has a value
    // of its own, so a caller can tell it from a plain Refuse.
    QTest::newRow("a redirect to a sign-on the administrator refuses")
        << kSso << K::Redirect << kMail << false << false << V::RefusedByAdministrator;
    // The administrator allows nothing in this row, yet the page stays: the mail server's own
    // origin is not put to the administrator. The same goes for its blob: address in the next row.
    QTest::newRow("the mail server's page, whatever the administrator says")
        << "http://m.cn/" << K::Redirect << kSso << false << false << V::Stay;
    QTest::newRow("the mail server's blob:, whatever the administrator says")
        << "blob:http://m.cn/1f2e" << K::Link << kMail << false << false << V::Stay;
    // A mail link does not stay in the window, but with input it starts a new mail. In the next
    // row the input is missing, and the same link goes nowhere.
    QTest::newRow("a mail link the user followed")
        << "mailto:wang@m.cn" << K::Link << kMail << true << true << V::WriteMail;
    QTest::newRow("a mail link by a script") << "mailto:wang@m.cn" << K::Link << kMail << false << true << V::Refuse;
    // QUrl lower-cases the scheme when it parses, so MAILTO: counts as mailto:. A link the user
    // followed in another site's frame has the same right to a new mail as the page's own.
    QTest::newRow("a mail link the user followed in another site's frame")
        << "MAILTO:wang@m.cn" << K::OtherSiteLink << kMail << true << true << V::WriteMail;
    // There was input, but no frame reports a followed link, so the kind is OtherSite. The click
    // may have landed anywhere in the window and does not count for this navigation.
    QTest::newRow("a mail link another site's frame sent the window to")
        << "mailto:wang@m.cn" << K::OtherSite << kMail << true << true << V::Refuse;
    // Three things come together for OpenOutside: the kind is a followed link, there was input,
    // and the address is a web page. The rows below take away one at a time.
    QTest::newRow("a link elsewhere the user followed")
        << "https://news.example.com/" << K::Link << kMail << true << true << V::OpenOutside;
    QTest::newRow("a link elsewhere by a script")
        << "https://news.example.com/" << K::Link << kMail << false << true << V::Refuse;
    // Input does not make up for the kind. With the same click a Link would open outside, while a
    // Form here and an Other in the next row are refused.
    QTest::newRow("a form elsewhere the user sent")
        << "https://evil.example.com/post" << K::Form << kMail << true << true << V::Refuse;
    QTest::newRow("a script elsewhere after a click")
        << "https://evil.example.com/" << K::Other << kMail << true << true << V::Refuse;
    QTest::newRow("another site's link the user followed, to a web page")
        << "https://news.example.com/" << K::OtherSiteLink << kMail << true << true << V::OpenOutside;
    // Even the mail server's own page leaves for the browser when the link stood in another site's
    // frame. The kind keeps it out of the window, and from there on it is a web page like the one
    // in the row before.
    QTest::newRow("another site's link the user followed, to the mail server")
        << "http://m.cn/read?id=1" << K::OtherSiteLink << kMail << true << true << V::OpenOutside;
    QTest::newRow("another site's link the user followed, to a file")
        << "file:///etc/passwd" << K::OtherSiteLink << kMail << true << true << V::Refuse;
    QTest::newRow("another site's frame, no click")
        << "https://news.example.com/" << K::OtherSite << kMail << true << true << V::Refuse;
    // From here on kind and input are both in order, and the scheme alone decides. Files, shares,
    // programs' schemes, about: and data: are not handed on.
    QTest::newRow("a link to a file the user followed")
        << "file:///etc/passwd" << K::Link << kMail << true << true << V::Refuse;
    QTest::newRow("a link to a share the user followed")
        << "smb://server/share" << K::Link << kMail << true << true << V::Refuse;
    QTest::newRow("a link to a program's scheme")
        << "zoommtg://join?id=1" << K::Link << kMail << true << true << V::Refuse;
    QTest::newRow("about:blank#blocked") << "about:blank#blocked" << K::Link << kMail << true << true << V::Refuse;
    QTest::newRow("data: by the user") << "data:text/html,<b>hi</b>" << K::Link << kMail << true << true << V::Refuse;
  }
  void mainFrame() {
    QFETCH(QString, to);
    QFETCH(K, kind);
    QFETCH(QString, from);
    QFETCH(bool, userInput);
    QFETCH(bool, adminAllows);
    QFETCH(V, verdict);
    tk::NavigationRequest request{QUrl(to), kind, QUrl(from)};
    request.awaitingCommit = true;  // a redirect now is the server's
    QStringList askedHosts;
    // Records each host it is asked about, for the count below. It allows one host only, so
    // adminAllows does not open the way to others.
    const HostAllowed allowed = [&](const QUrl& address) {
      askedHosts << address.host();
      return adminAllows && address.host() == u"sso.example.com";
    };
    QCOMPARE(judgeNavigation(request, kMailOrigin, userInput, allowed), verdict);
    // The administrator is asked about another origin's page that would stay, alone.
    const bool otherOriginStays =
        verdict == V::RefusedByAdministrator ||
        (verdict == V::Stay && !tk::sameOrigin(QUrl(to), kMailOrigin) && !to.startsWith(u"blob:"));
    // A redirect to the sign-on expects one question, whichever way it is answered. A refused link
    // to news.example.com expects none, so an address that is turned down anyway does not reach
    // the administrator. A blob: address that stays is the mail server's own and is therefore left
    // out of the count by its prefix.
    QCOMPARE(askedHosts.size(), otherOriginStays ? 1 : 0);
  }

  // The whole way, from the engine's facts: an unannounced link that the
  // user followed in another site's frame, to a web page, leaves for the
  // browser; the same by a script there goes nowhere; the page's own
  // announced link to the mail server stays.
  void mainFrameFromReports_data() {
    // The engine's kind is Link and the input is true in all these rows, so the target and the two
    // words make the whole difference.
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<int>("followed");
    QTest::addColumn<V>("verdict");
    QTest::newRow("announced, the mail server's") << "http://m.cn/read?id=1" << true << -1 << V::Stay;
    // The address is the mail server's own, but with no announcement and no followed link the kind
    // becomes OtherSite, which may not steer the window even there.
    QTest::newRow("unannounced, the mail server's") << "http://m.cn/read?id=1" << false << -1 << V::Refuse;
    QTest::newRow("unannounced, the user's link there") << "https://news.example.com/" << false << 1 << V::OpenOutside;
    // There was input in this row too, but the frame says that a script followed the link, and
    // that word decides.
    QTest::newRow("unannounced, a script's link there") << "https://news.example.com/" << false << 0 << V::Refuse;
    QTest::newRow("unannounced mail link, the user's there") << "mailto:a@m.cn" << false << 1 << V::WriteMail;
    QTest::newRow("unannounced mail link, a script's there") << "mailto:a@m.cn" << false << 0 << V::Refuse;
  }
  void mainFrameFromReports() {
    QFETCH(QString, to);
    QFETCH(bool, announced);
    QFETCH(int, followed);
    QFETCH(V, verdict);
    tk::NavigationRequest request{QUrl(to), K::Link, QUrl(kMail)};
    request.reportsKnown = true;
    request.pageAnnounced = [announced] { return announced; };
    request.followedLink = [followed]() -> std::optional<bool> {
      return followed < 0 ? std::nullopt : std::optional<bool>(followed == 1);
    };
    // The administrator's callback is left empty. That does for these rows, since the one that
    // stays goes to the mail server's origin, about which nobody is asked. A row that stays
    // elsewhere would need a real callback.
    QCOMPARE(judgeNavigation(request, kMailOrigin, true, {}), verdict);
  }

  // The verdict on a new window that a page asks for.
  void newWindow_data() {
    // A new window has no kind. Whether another site's frame asked, and whether the user did,
    // takes its place.
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("fromOtherSite");
    QTest::addColumn<bool>("userAsked");
    QTest::addColumn<W>("verdict");
    // An empty address and, in the next row, a word without a scheme name nothing that could be
    // opened. They are ignored, which is a verdict apart from refusing.
    QTest::newRow("nothing") << "" << false << false << W::Ignore;
    QTest::newRow("no scheme") << "just-a-word" << false << true << W::Ignore;
    // The mail page needs no click for its own windows: userAsked is false here and in the next
    // three rows. Only the exact origin gets a popup, so port 8080 in the next row goes to the
    // browser.
    QTest::newRow("the mail server's print view") << "http://m.cn/print?id=1" << false << false << W::Popup;
    QTest::newRow("the mail server's, another port") << "http://m.cn:8080/" << false << false << W::OpenOutside;
    QTest::newRow("another site's page") << "https://news.example.com/" << false << false << W::OpenOutside;
    QTest::newRow("a mail link") << "mailto:wang@m.cn" << false << false << W::WriteMail;
    // The user asked for this one and the next two, which shows that a click does not make up for
    // the scheme.
    QTest::newRow("a file") << "file:///etc/passwd" << false << true << W::Refuse;
    QTest::newRow("about:blank") << "about:blank" << false << true << W::Refuse;
    QTest::newRow("a program's scheme") << "zoommtg://join" << false << true << W::Refuse;
    QTest::newRow("another site's frame, the user's link")
        << "https://news.example.com/" << true << true << W::OpenOutside;
    // The mail server's address would be a popup if the mail page asked. Asked for from another
    // site's frame, it opens outside.
    QTest::newRow("another site's frame, the user's link to the mail server")
        << "http://m.cn/read?id=1" << true << true << W::OpenOutside;
    // Without the user's word another site's frame opens nothing, neither this web page nor the
    // mail link in the last row, though the mail page could open both.
    QTest::newRow("another site's frame, a script") << "https://news.example.com/" << true << false << W::Refuse;
    QTest::newRow("another site's frame, the user's link to a file")
        << "file:///etc/passwd" << true << true << W::Refuse;
    QTest::newRow("another site's frame, the user's mail link") << "mailto:wang@m.cn" << true << true << W::WriteMail;
    QTest::newRow("another site's frame, a script's mail link") << "mailto:wang@m.cn" << true << false << W::Refuse;
  }
  void newWindow() {
    QFETCH(QString, to);
    QFETCH(bool, fromOtherSite);
    QFETCH(bool, userAsked);
    QFETCH(W, verdict);
    // The two flags stand side by side as bools, so their order matters: first another site, then
    // the user.
    tk::NewWindowRequest request{QUrl(to), fromOtherSite, userAsked};
    QCOMPARE(judgeNewWindow(request, kMailOrigin), verdict);
    QVERIFY(!request.openAsPopup);  // the verdict only; the view carries it out
  }

  // Which addresses the desktop's opener may have.
  void outside_data() {
    // A list of what is allowed, not of what is forbidden: http, https and mailto pass, and the
    // other rows stand for schemes that are not on it.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("http") << "http://news.example.com/" << true;
    QTest::newRow("https") << "https://news.example.com/" << true;
    QTest::newRow("upper case") << "HTTPS://news.example.com/" << true;
    QTest::newRow("mailto") << "mailto:wang@m.cn" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("smb") << "smb://server/share" << false;
    QTest::newRow("a program's own") << "zoommtg://join?id=1" << false;
    QTest::newRow("about:blank#blocked") << "about:blank#blocked" << false;
    QTest::newRow("data") << "data:text/html,x" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // Without a scheme QUrl takes the whole text for a path. It looks like a web address but has
    // neither a scheme nor a host to go by.
    QTest::newRow("no scheme") << "news.example.com" << false;
  }
  void outside() {
    QFETCH(QString, url);
    QFETCH(bool, opens);
    QCOMPARE(mayOpenOutside(QUrl(url)), opens);
  }

  // Which downloads may be offered, and as whose. A click elsewhere in the
  // window is no word of the frame's: it is not asked.
  void downloads_data() {
    // An empty otherSite means the mail server's own file, unless embedded is true. Then the file
    // comes from another page that has no name to show, and the text has to do without one.
    QTest::addColumn<QString>("otherSite");
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<int>("userAsked");     // the frame's word: -1 none, 0 no, 1 yes
    QTest::addColumn<qint64>("dataBytes");  // -1: not a data: address
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<QString>("offeredBy");
    const qint64 most = tk::kLargestDataFile;
    // The mail server's files are offered whatever the frame says of a click. The -1 is wrapped
    // because QTest wants each cell to have its column's type, here qint64.
    QTest::newRow("the mail server's") << "" << false << -1 << qint64(-1) << true << false << "";
    QTest::newRow("the mail server's, the frame says no click")
        << "" << false << 0 << qint64(-1) << true << false << "";
    QTest::newRow("another site's, clicked there")
        << "127.0.0.1:8082" << false << 1 << qint64(-1) << true << false << "来自 127.0.0.1:8082 的文件";
    // A file of another site needs the frame's yes. A no and, in the next row, no word at all both
    // hold it back. The text that names its source is made all the same.
    QTest::newRow("another site's, not clicked there")
        << "ads.example.com" << false << 0 << qint64(-1) << false << false << "来自 ads.example.com 的文件";
    QTest::newRow("another site's, no word")
        << "ads.example.com" << false << -1 << qint64(-1) << false << false << "来自 ads.example.com 的文件";
    QTest::newRow("an embedded page, clicked there")
        << "" << true << 1 << qint64(-1) << true << false << "来自嵌入的其他网页的文件";
    QTest::newRow("an embedded page, no click")
        << "" << true << 0 << qint64(-1) << false << false << "来自嵌入的其他网页的文件";
    QTest::newRow("an embedded page, no word")
        << "" << true << -1 << qint64(-1) << false << false << "来自嵌入的其他网页的文件";
    // The largest size is itself still offered. One byte more, in the next row, is too large even
    // for the mail server's own file.
    QTest::newRow("data: of the mail server's, 2 MiB") << "" << false << 1 << most << true << false << "";
    QTest::newRow("data: of the mail server's, 2 MiB and a byte")
        << "" << false << 1 << most + 1 << false << true << "";
    QTest::newRow("data: of no site, clicked there, 2 MiB")
        << "" << true << 1 << most << true << false << "来自嵌入的其他网页的文件";
    QTest::newRow("data: of no site, clicked there, 300 MiB")
        << "" << true << 1 << qint64(300) * 1024 * 1024 << false << true << "来自嵌入的其他网页的文件";
    // Size is judged apart from the click: the file would be held back for want of a word, and it
    // is reported as too large as well.
    QTest::newRow("data: of no site, no word, 3 MiB")
        << "" << true << -1 << qint64(3) * 1024 * 1024 << false << true << "来自嵌入的其他网页的文件";
    // Zero bytes is a data: address with nothing in it and is offered. Only a negative size means
    // that the address is of another kind.
    QTest::newRow("data: empty") << "" << false << -1 << qint64(0) << true << false << "";
  }
  void downloads() {
    QFETCH(QString, otherSite);
    QFETCH(bool, embedded);
    QFETCH(int, userAsked);
    QFETCH(qint64, dataBytes);
    QFETCH(bool, offered);
    QFETCH(bool, tooLarge);
    QFETCH(QString, offeredBy);
    tk::DownloadRequest request;
    // The data: address is this short whatever dataBytes says, so the rows hold only if the size
    // is taken from the field and not measured from the address.
    request.url = dataBytes < 0 ? QStringLiteral("http://m.cn/file?id=1") : QStringLiteral("data:text/plain,x");
    request.otherSite = otherSite;
    request.fromEmbeddedPage = embedded;
    request.dataBytes = dataBytes;
    // With -1 the field stays unset, which is how a request says that the frame gave no word.
    if (userAsked >= 0) request.userAsked = userAsked == 1;
    QCOMPARE(mayOfferDownload(request), offered);
    QCOMPARE(tooLargeDataFile(request), tooLarge);
    // The namespace is spelled out because the local cell of the same name hides the function.
    QCOMPARE(mivra::offeredBy(request), offeredBy);
  }
};

// Starts a QCoreApplication without a display, which is enough for rules on addresses. The moc
// output is included below because the class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(NavigationPolicyTest)
#include "test_navigation_policy.moc"
