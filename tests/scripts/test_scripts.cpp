/*
 * Runs the JavaScript that the host puts into pages inside a QJSEngine, with a small imitation of
 * the page around it, and checks what the scripts do. A script speaks through console.debug; the
 * imitation gathers the messages in said, and a test cuts off the tag and gives the rest to
 * decodeFrameReport. Globals that a script reads as it starts must be set before its source is
 * run, and the tests of the watch run HoldPage, SignInCheck and SignInWatch in that order. Events,
 * frames and timers come only when a test fires them, so no result hangs on real time.
 */
#include "host/webengine/frame_reports.h"
#include "host/webengine/script_injector.h"

#include <QDirIterator>
#include <QJSEngine>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace mivra;
using host::PageScript;
using Kind = host::FrameReport::Kind;

Q_DECLARE_METATYPE(host::FrameReport::Kind)

namespace {

// Every script that Mivra puts into pages, as compiled in: the engine half's
// and the application's.
const QStringList kScriptFolders{QStringLiteral(":/webengine/scripts"), QStringLiteral(":/mailbox/scripts")};

// Kept by hand: a new PageScript has to be added here too, because everyScriptIsThere loops over
// this list and measures the compiled-in files against its length.
const QList<PageScript> kPageScripts{PageScript::HoldPage,       PageScript::HoldBack,    PageScript::Show,
                                     PageScript::SignInCheck,    PageScript::SignInWatch, PageScript::Frames,
                                     PageScript::PrintThenClose, PageScript::NoOpener,    PageScript::ForgetStorage};

// A file that can't be opened and an empty one both give an empty string, so a caller that needs
// the script must check for that, as parses() does.
QString resourceText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Whether this QJSEngine parses async functions (Qt 6.4's does not; the
// engine's V8 does).
bool parsesAsync() {
  // Asks the engine itself instead of comparing versions. Evaluating the text only makes the
  // function and never calls it, so the await doesn't run; an engine without the syntax returns a
  // SyntaxError as the value.
  QJSEngine engine;
  return !engine.evaluate(QStringLiteral("(async () => { await 1; })")).isError();
}

// `text` as this QJSEngine can parse it: where it knows no async functions,
// without the words async and await, which leaves the rest of the syntax as it
// was (an await's operand is an expression of its own).
QString parseable(QString text) {
  // Only parses() goes through here. The scripts that run in a World come from the injector as
  // they are, so those must keep to syntax that the oldest QJSEngine in use can parse.
  if (parsesAsync()) return text;
  // The lookahead leaves what follows in place: "async (x) => await f(x)" becomes "(x) => f(x)".
  // It knows a parameter list, a single parameter before an arrow, and the word function; an
  // object's method written "async name() {}" matches none of them and would keep its async.
  static const QRegularExpression async(QString::fromUtf8(R"(\basync\s+(?=\(|[A-Za-z_$][\w$]*\s*=>|function\b))"));
  static const QRegularExpression await(QString::fromUtf8(R"(\bawait\s+)"));
  return text.remove(async).remove(await);
}

// A script engine standing in for a page's world: what the scripts under
// test call of the page, and nothing more.
struct World {
  QJSEngine engine;
  World() {
    QJSValue global = engine.globalObject();
    // Set by hand so that scripts can use the name whether or not the engine provides it.
    global.setProperty(QStringLiteral("globalThis"), global);
    // The defaults describe a loaded main frame of the mail origin: window is top, a password
    // field exists, loading ended at 100 and the clock stands at 130. They are plain global
    // variables, so a test changes the page by assigning to them. Listeners, observers and frame
    // callbacks are only stored until fire(), mutate() or drawFrame() calls them. drawFrame()
    // empties the list before it calls anything, so a callback that asks for another frame gets it
    // at the next drawFrame(), not in the same one.
    run(QString::fromUtf8(R"(
      if (!Array.prototype.flatMap) {
        Array.prototype.flatMap = function (f) { return [].concat(...this.map(f)); };
      }
      var said = [];
      var console = {debug: (message) => said.push(message)};
      var listeners = [];
      var addEventListener = (type, listener) => listeners.push({type, listener});
      var fire = (type, event) => listeners.filter((l) => l.type === type).forEach((l) => l.listener(event));
      var Element = function () {};
      var style = {props: {}, setProperty(name, value, priority) { this.props[name] = value + ' ' + priority; },
                   removeProperty(name) { delete this.props[name]; }};
      var password = true;
      var document = {documentElement: {dataset: {}, style}, getElementById: () => null,
                      querySelector: (selector) => password && selector === 'input[type=password i]' ? {} : null};
      var loadEnd = 100;
      var performance = {getEntriesByType: (type) => type === 'navigation' ? [{loadEventEnd: loadEnd}] : [],
                         now: () => 130};
      var observers = [];
      var MutationObserver = function (callback) { this.callback = callback; observers.push(this); };
      MutationObserver.prototype.observe = function () {};
      MutationObserver.prototype.disconnect = function () { this.callback = null; };
      var mutate = () => observers.forEach((o) => o.callback && o.callback([]));
      var frames = [];
      var requestAnimationFrame = (f) => frames.push(f);
      var drawFrame = () => frames.splice(0).forEach((f) => f());
      var location = {href: 'https://m.cn/inbox', origin: 'https://m.cn'};
      var top = {};
      var window = top;
      var self = {origin: 'https://m.cn'};
      var navigator = {userActivation: {isActive: false}};
      var formSays = 'no';
    )"));
  }
  // A script's exception doesn't stop the test: it comes back as an error value, and the warning
  // with the first 200 characters of the source is the only sign at this point. A puzzling failure
  // further down often begins with that warning.
  QJSValue run(const QString& source) {
    const QJSValue value = engine.evaluate(source);
    if (value.isError()) qWarning().noquote() << value.toString() << source.left(200);
    return value;
  }
  // The whole list since the World was made, as a copy. It isn't emptied by reading, so a test
  // that looks twice has to pick out the newest message or compare sizes.
  QStringList said() { return run(QStringLiteral("said")).toVariant().toStringList(); }
};

}  // namespace

// The tests that need a page share one pattern: make a World, set its globals, run the sources
// under test, fire an event, then read said() or the page's dataset and style. Each run of a test
// makes its own World, so nothing carries over from one row to the next.
class ScriptsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each script is a function expression: evaluating it makes the function
  // and runs none of its calls of the page.
  void parses_data() {
    QTest::addColumn<QString>("path");
    // The rows come from the folders, not from kPageScripts, so a script added to the resources is
    // parsed here without a change to this test.
    for (const QString& folder : kScriptFolders) {
      QDirIterator files(folder, {QStringLiteral("*.js")}, QDir::Files);
      while (files.hasNext()) {
        const QString path = files.next();
        QTest::newRow(qPrintable(path)) << path;
      }
    }
  }
  void parses() {
    QFETCH(QString, path);
    const QString text = resourceText(path);
    QVERIFY(!text.isEmpty());
    QJSEngine engine;
    // The path goes in as the file's name, so that the engine's error belongs to the script and
    // carries the lineNumber used in the message below.
    const QJSValue function = engine.evaluate(parseable(text), path);
    QVERIFY2(!function.isError(), qPrintable(function.toString() + u' ' + path + u':' +
                                             function.property(QStringLiteral("lineNumber")).toString()));
    // Parsing alone isn't enough: a file of plain statements could evaluate without error to some
    // other value, and then there would be nothing to call with the arguments.
    QVERIFY(function.isCallable());
  }

  // Every script the injector knows is compiled in, and is one of those
  // checked above; and there are all the files.
  void everyScriptIsThere() {
    QStringList files;
    for (const QString& folder : kScriptFolders) {
      QDirIterator found(folder, {QStringLiteral("*.js")}, QDir::Files);
      while (found.hasNext()) files << found.next();
    }
    // The nine entries of kPageScripts and the sign-in form make ten files. A script file that was
    // added without an entry in the list fails here, and so does an entry whose file is gone.
    QCOMPARE(files.size(), kPageScripts.size() + 1);  // with the application's sign-in form
    QVERIFY(files.contains(QStringLiteral(":/mailbox/scripts/sign_in_form.js")));
    QStringList names;
    for (const PageScript script : kPageScripts) {
      const QString text = host::injector::fileText(script);
      QVERIFY(!text.isEmpty());
      // The injector gives a script's text and no path, so the file is found by its contents.
      const auto same = [&text](const QString& path) { return resourceText(path) == text; };
      QVERIFY(std::any_of(files.begin(), files.end(), same));
      names << host::injector::documentScript(script).name();
    }
    // Works in place: if two scripts had the same name, nine names would shrink to eight and the
    // comparison below would fail.
    names.removeDuplicates();
    QCOMPARE(names.size(), kPageScripts.size());  // a name each, for removing it again
  }

  // The arguments go in as one JSON object, whatever they hold.
  void argumentsArriveWhole_data() {
    QTest::addColumn<QString>("tag");
    QTest::newRow("a page's tag") << "mivra:0f8fad5bd9cb469fa16570867728950e:";
    // Each piece breaks one careless way of building the source: the quotes and backslashes end or
    // alter a string literal, %1 would be filled in by a later QString::arg, and the backquote and
    // ${x} matter inside a template literal.
    QTest::newRow("quotes and backslashes") << R"(it's "quoted" \ \n %1 ${x} `)";
    // The closing script tag would end an inline script, U+2028 and U+2029 counted as line ends
    // inside JavaScript strings before ES2019, and the NUL would cut the text short wherever it is
    // handled as a C string.
    QTest::newRow("markup, separators, Chinese")
        << QStringLiteral("</script><!-- \u2028\u2029 登录 ") + QChar(0) + QStringLiteral(" end");
  }
  void argumentsArriveWhole() {
    QFETCH(QString, tag);
    World world;
    // The tag makes the full round: into the source as an argument, through the script, and out
    // again at the head of its message. Any character changed on the way makes startsWith fail.
    world.run(host::injector::source(PageScript::Frames, {{QStringLiteral("tag"), tag},
                                                          {QStringLiteral("origin"), QStringLiteral("https://m.cn")}}));
    const QStringList said = world.said();
    // Running the source is enough for one message, because the World is a main frame by default
    // and its document reports itself at once.
    QCOMPARE(said.size(), 1);
    QVERIFY(said.first().startsWith(tag));
    const host::FrameReport report = host::decodeFrameReport(said.first().mid(tag.size()));
    QCOMPARE(report.kind, Kind::Document);
    QCOMPARE(report.url, QUrl(QStringLiteral("https://m.cn/inbox")));
  }

  // The mail origin as the scripts compare it with location.origin.
  void originText_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "https://m.cn"
                           << "https://m.cn";
    // Path, query, fragment and even the final slash must go, since location.origin has none of
    // them and the scripts would otherwise take the mail's own pages for another site's.
    QTest::newRow("a path, a slash") << "https://m.cn/webmail/?a=1#x"
                                     << "https://m.cn";
    QTest::newRow("a port") << "http://127.0.0.1:8080/"
                            << "http://127.0.0.1:8080";
  }
  void originText() {
    QFETCH(QString, url);
    // QTEST takes the expected value straight from the row's column "text", which is why that
    // column isn't fetched above.
    QTEST(host::originText(QUrl(url)), "text");
  }

  // What a frame's document says of itself, as the engine half decodes it.
  void framesReport_data() {
    QTest::addColumn<QString>("frameOrigin");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<QString>("href");  // of the link clicked; "" for none
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("trusted");   // the user's click
    QTest::addColumn<bool>("active");    // the user's activation still on
    QTest::addColumn<QString>("kinds");  // the reports, in order: d(ocument) p(ressed) l(ink) r(efused)
    QTest::addColumn<bool>("prevented");
    QTest::addColumn<QString>("linkHref");
    QTest::addColumn<bool>("user");
    QTest::addColumn<bool>("large");
    // The prefix "data:text/plain," is 16 characters long, so big has 2,097,168 characters and
    // small 116. Of small, a report keeps the first 64: the prefix and 48 times the letter a.
    const QString big = QStringLiteral("data:text/plain,") + QString(2 * 1024 * 1024, u'a');
    const QString small = QStringLiteral("data:text/plain,") + QString(100, u'a');
    QTest::newRow("the main frame's document")
        << "https://m.cn" << true << "" << false << false << false << "d" << false << "" << false << false;
    QTest::newRow("an opaque main frame")
        << "null" << true << "" << false << false << false << "d" << false << "" << false << false;
    QTest::newRow("a sub-frame says no document")
        << "https://a.cn" << false << "" << false << false << false << "" << false << "" << false << false;
    // The reports follow the order of events: the document as the script starts, then the press,
    // then the link that it led to.
    QTest::newRow("the user's link in the mailbox")
        << "https://m.cn" << true << "https://m.cn/read?id=1" << false << true << false << "dpl" << false
        << "https://m.cn/read?id=1" << true << false;
    // A click made by a script isn't trusted, so there is no press to report; in the mail's own
    // page the download still goes ahead, marked as not the user's.
    QTest::newRow("a script's download in the mailbox")
        << "https://m.cn" << true << "https://m.cn/att/1" << true << false << false << "dl" << false
        << "https://m.cn/att/1" << false << false;
    // The same download as in the row above is refused once the frame belongs to another site: the
    // click is prevented, and the report carries no address.
    QTest::newRow("a script's download in another site's frame")
        << "https://a.cn" << false << "https://a.cn/f.exe" << true << false << false << "r" << true << "" << false
        << false;
    // The event itself isn't trusted here, but the activation still on counts as the user's
    // asking, so the link passes. The next row gets the same result the other way round, from a
    // trusted click without activation.
    QTest::newRow("another site's download, the user's activation")
        << "https://a.cn" << false << "https://a.cn/f.exe" << true << false << true << "l" << false
        << "https://a.cn/f.exe" << true << false;
    QTest::newRow("another site's download, the user's click")
        << "https://a.cn" << false << "https://a.cn/f.exe" << true << true << false << "l" << false
        << "https://a.cn/f.exe" << true << false;
    // This link and the next have no download attribute; the scheme alone is enough for a refusal
    // when a script clicks in such a frame. The last row is the counterpart: an ordinary https:
    // link clicked by a script passes, with user false.
    QTest::newRow("a script's blob: in an opaque frame")
        << "null" << false << "blob:null/5d2c" << false << false << false << "r" << true << "" << false << false;
    QTest::newRow("a script's data: in another site's frame")
        << "https://a.cn" << false << small << false << false << false << "r" << true << "" << false << false;
    QTest::newRow("a data: link, cut short") << "https://a.cn" << false << small << false << true << false << "l"
                                             << false << small.left(64) << true << false;
    // Size outweighs the user's wish. The report has both user and large set, so the receiver can
    // tell this refusal from one of a script's click.
    QTest::newRow("a large data: link, even the user's")
        << "https://a.cn" << false << big << false << true << false << "r" << true << "" << true << true;
    // The press is still reported before the refusal, and the mail's own page gets no exception
    // from the limit on size.
    QTest::newRow("a large data: link in the mailbox")
        << "https://m.cn" << true << big << false << true << false << "dpr" << true << "" << true << true;
    QTest::newRow("a plain link of another site's frame, by a script")
        << "https://a.cn" << false << "https://b.cn/" << false << false << false << "l" << false << "https://b.cn/"
        << false << false;
  }
  void framesReport() {
    QFETCH(QString, frameOrigin);
    QFETCH(bool, mainFrame);
    QFETCH(QString, href);
    QFETCH(bool, download);
    QFETCH(bool, trusted);
    QFETCH(bool, active);
    QFETCH(QString, kinds);
    QFETCH(QString, linkHref);
    World world;
    const QString tag = QStringLiteral("tag:");
    // Handed over as properties instead of being written into the source, so a value of any length
    // or with any character needs no quoting.
    world.engine.globalObject().setProperty(QStringLiteral("frameOrigin"), frameOrigin);
    world.engine.globalObject().setProperty(QStringLiteral("linkHref"), href);
    // Must come before the Frames source, which reports the document as soon as it is run. The new
    // object makes window differ from top, and that is what makes this page a sub-frame.
    world.run(QStringLiteral("self.origin = frameOrigin; navigator.userActivation.isActive = %1; %2")
                  .arg(active ? u"true" : u"false", mainFrame ? u"" : u"window = {};"));
    world.run(host::injector::source(PageScript::Frames, {{QStringLiteral("tag"), tag},
                                                          {QStringLiteral("origin"), QStringLiteral("https://m.cn")}}));
    bool prevented = false;
    // A row without an address clicks nothing, so prevented stays false, as those rows expect.
    if (!href.isEmpty()) {
      // The link answers only what a click handler asks of an element, and closest() returns the
      // link itself, as if the mouse were right on it. The blanks around its text are there on
      // purpose: the report of the press must come without them. The function returns whether
      // preventDefault() was called.
      prevented = world
                      .run(QString::fromUtf8(R"((() => {
        const link = new Element();
        Object.assign(link, {href: linkHref, localName: 'a', innerText: ' 附件 ', value: '',
                             getAttribute: () => null, hasAttribute: (name) => name === 'download' && %1,
                             closest: () => link, querySelectorAll: () => []});
        const event = {isTrusted: %2, target: link, prevented: false, preventDefault() { this.prevented = true; }};
        fire('click', event);
        return event.prevented;
      })())")
                               .arg(download ? u"true" : u"false", trusted ? u"true" : u"false"))
                      .toBool();
    }
    const QStringList said = world.said();
    QString found;
    host::FrameReport last;
    for (const QString& message : said) {
      QVERIFY(message.startsWith(tag));
      // Holds the newest report after each turn, so the checks after the loop see the final one,
      // which in a row with a click is the link or its refusal.
      last = host::decodeFrameReport(message.mid(tag.size()));
      switch (last.kind) {
        case Kind::Document:
          found += u'd';
          QCOMPARE(last.url, QUrl(QStringLiteral("https://m.cn/inbox")));
          // An opaque origin is written as the string "null" in the page, and it has to arrive as
          // a flag, not as an address of that name.
          QCOMPARE(last.origin.opaque, frameOrigin == u"null");
          break;
        case Kind::Pressed:
          found += u'p';
          QCOMPARE(last.words, QStringList{QStringLiteral("附件")});
          // (A data: address by its start: the whole of it may be a large file.)
          QCOMPARE(last.address.toString(), href.startsWith(u"data:") ? href.left(64) : href);
          break;
        case Kind::Link:
          found += u'l';
          break;
        case Kind::Refused:
          found += u'r';
          break;
        default:
          // An unexpected kind leaves a mark in the string, so the comparison with the row fails
          // and shows at which place it came.
          found += u'?';
      }
    }
    QCOMPARE(found, kinds);
    QTEST(prevented, "prevented");
    // In rows without a click the last report is the document, which has no link to compare.
    if (last.kind == Kind::Link || last.kind == Kind::Refused) {
      QCOMPARE(last.href, linkHref);
      QTEST(last.userAsked, "user");
      QTEST(last.large, "large");
      QCOMPARE(last.origin.opaque, frameOrigin == u"null");
      // An opaque frame has no address to compare, so the flag above is all that can be checked
      // for it.
      if (!last.origin.opaque) QCOMPARE(last.origin.origin, QUrl(frameOrigin));
    }
  }

  // An icon button: the icon under the mouse (its ligature is its text)
  // inside a link named by its accessible name. What was pressed is the
  // link, and its words begin with that name.
  void framesPressIconButton() {
    World world;
    world.run(host::injector::source(PageScript::Frames, {{QStringLiteral("tag"), QStringLiteral("t:")},
                                                          {QStringLiteral("origin"), QStringLiteral("https://m.cn")}}));
    // The icon has an aria-label of its own, equal to its ligature, so a script that named the
    // element under the mouse would say settings_power. Its closest() finds the link only when the
    // selector asks for a[href], and the link's label is the one expected first.
    world.run(QString::fromUtf8(R"((() => {
      const link = new Element();
      const icon = new Element();
      Object.assign(link, {href: 'https://m.cn/so/wang/logoff', localName: 'a', innerText: 'settings_power', value: '',
                           getAttribute: (name) => name === 'aria-label' ? '注销' : null, hasAttribute: () => false,
                           closest: () => link, querySelectorAll: () => [icon]});
      Object.assign(icon, {localName: 'md-icon', innerText: 'settings_power',
                           getAttribute: (name) => name === 'aria-label' ? 'settings_power' : null,
                           closest: (selector) => selector.includes('a[href]') ? link : null});
      fire('click', {isTrusted: true, target: icon, preventDefault() {}});
    })())"));
    host::FrameReport report;
    // The same click also brings reports of other kinds, such as the document's; only the press
    // matters here. Taking off 2 characters removes the tag "t:".
    for (const QString& message : world.said()) {
      const host::FrameReport one = host::decodeFrameReport(message.mid(2));
      if (one.kind == Kind::Pressed) report = one;
    }
    QCOMPARE(report.kind, Kind::Pressed);
    // value(0) gives an empty string if there are no words, so the test fails with a comparison
    // instead of stopping at an index out of range.
    QCOMPARE(report.words.value(0), QStringLiteral("注销"));
    QVERIFY(report.words.contains(QStringLiteral("settings_power")));
    QCOMPARE(report.address, QUrl(QStringLiteral("https://m.cn/so/wang/logoff")));
  }

  // The main frame's document says where it is about to go, not where it
  // moves within itself.
  void framesNavigate() {
    World world;
    // The navigation object has to exist before the script runs, because the script adds its
    // listener at that time. The imitation ignores the event's type and keeps the listener for the
    // test to call.
    world.run(
        QStringLiteral("var navigating = []; self.navigation = {addEventListener: (type, l) => navigating.push(l)};"
                       "var navigation = self.navigation;"));
    world.run(host::injector::source(PageScript::Frames, {{QStringLiteral("tag"), QStringLiteral("t:")},
                                                          {QStringLiteral("origin"), QStringLiteral("https://m.cn")}}));
    world.run(QStringLiteral(
        "navigating.forEach((l) => { l({destination: {sameDocument: true, url: 'https://m.cn/inbox#2'}});"
        " l({destination: {sameDocument: false, url: 'https://m.cn/next'}}); });"));
    const QStringList said = world.said();
    // One message for the document and one for the move to /next; the move to #2 stays within the
    // document and adds none.
    QCOMPARE(said.size(), 2);
    const host::FrameReport report = host::decodeFrameReport(said.last().mid(2));
    QCOMPARE(report.kind, Kind::Navigate);
    QCOMPARE(report.url, QUrl(QStringLiteral("https://m.cn/next")));
    // A data: address by its start: the whole of it may be a file of
    // hundreds of MiB.
    world.run(QStringLiteral("navigating.forEach((l) => l({destination: {sameDocument: false, url: "
                             "'data:application/octet-stream;base64,' + 'QUJD'.repeat(100000)}}));"));
    const QString data = world.said().last().mid(2);
    // The address has 400,037 characters. A limit on the whole message, not just on its url, shows
    // that no full copy travels in another part of it.
    QVERIFY2(data.size() < 100, qPrintable(data.left(200)));
    // The prefix up to the comma is 37 characters, and 27 of the 28 characters in seven times QUJD
    // fill it up to 64.
    QCOMPARE(host::decodeFrameReport(data).url.toString(),
             QStringLiteral("data:application/octet-stream;base64,") + QStringLiteral("QUJD").repeated(7).left(27));
  }

  // A frame other than the main one says where it navigates itself, with
  // its origin and whether the user's click or key led there (a data:
  // address by its start); its moves within itself it keeps to itself.
  void framesFrameNavigate_data() {
    QTest::addColumn<QString>("frameOrigin");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reported");
    QTest::newRow("another site's, by a timer") << "https://a.cn" << false << "https://m.cn/get?id=1"
                                                << "https://m.cn/get?id=1";
    QTest::newRow("another site's, clicked") << "https://a.cn" << true << "https://a.cn/f"
                                             << "https://a.cn/f";
    // The expected address is cut at 64 characters as well: 37 of prefix leave room for 27 of the
    // 100 letters.
    QTest::newRow("opaque, data:") << "null" << false << "data:application/octet-stream;base64," + QString(100, u'A')
                                   << "data:application/octet-stream;base64," + QString(64 - 37, u'A');
  }
  void framesFrameNavigate() {
    QFETCH(QString, frameOrigin);
    QFETCH(bool, active);
    QFETCH(QString, url);
    QFETCH(QString, reported);
    World world;
    world.engine.globalObject().setProperty(QStringLiteral("frameOrigin"), frameOrigin);
    world.engine.globalObject().setProperty(QStringLiteral("destination"), url);
    // window becomes an object other than top, which makes this a sub-frame, and the activation is
    // set here because a navigation has no trusted click to go by.
    world.run(QStringLiteral("self.origin = frameOrigin; navigator.userActivation.isActive = %1; window = {};"
                             "var navigating = []; self.navigation = {addEventListener: (type, l) => "
                             "navigating.push(l)}; var navigation = self.navigation;")
                  .arg(active ? u"true" : u"false"));
    world.run(host::injector::source(PageScript::Frames, {{QStringLiteral("tag"), QStringLiteral("t:")},
                                                          {QStringLiteral("origin"), QStringLiteral("https://m.cn")}}));
    world.run(
        QStringLiteral("navigating.forEach((l) => { l({destination: {sameDocument: true, url: 'https://a.cn/#2'}});"
                       " l({destination: {sameDocument: false, url: destination}}); });"));
    const QStringList said = world.said();
    QCOMPARE(said.size(), 1);  // not the document: a frame's
    const host::FrameReport report = host::decodeFrameReport(said.last().mid(2));
    QCOMPARE(report.kind, Kind::FrameNavigate);
    // A sub-frame's address arrives in href, beside its origin and userAsked, whereas the main
    // frame's Navigate report has it in url.
    QCOMPARE(report.href, reported);
    QCOMPARE(report.userAsked, active);
    QCOMPARE(report.origin.opaque, frameOrigin == u"null");
    if (!report.origin.opaque) QCOMPARE(report.origin.origin, QUrl(frameOrigin));
  }

  // The sign-in check's verdicts on a page as the test of the form finds it:
  // a page held back is shown for the look, and stays held after it unless
  // it is not the form and the check may release it.
  void signInCheck_data() {
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("form");  // what the application's test says: yes, no, throws
    QTest::addColumn<bool>("release");
    QTest::addColumn<int>("loadEnd");  // 0: not loaded yet
    QTest::addColumn<bool>("signIn");
    QTest::addColumn<bool>("heldAfter");
    QTest::addColumn<int>("afterLoad");
    QTest::addColumn<bool>("threw");
    // The clock stands at 130 and loading ended at 100, hence an afterLoad of 30. In the rows that
    // throw, the 0 is only a filler, since no result is compared there.
    QTest::newRow("shown, not the form") << false << "no" << true << 100 << false << false << 30 << false;
    QTest::newRow("shown, the form") << false << "yes" << true << 100 << true << false << 30 << false;
    QTest::newRow("held, not the form: shown") << true << "no" << true << 100 << false << false << 30 << false;
    QTest::newRow("held, the form: held") << true << "yes" << true << 100 << true << true << 30 << false;
    // Without leave to release, the check only gives its verdict, and a page that isn't the form
    // stays held until something else shows it.
    QTest::newRow("held, not the form, kept") << true << "no" << false << 100 << false << true << 30 << false;
    QTest::newRow("held, the form, kept") << true << "yes" << false << 100 << true << true << 30 << false;
    // A test of the form that throws must not leave the user before a blank page: with release the
    // page is shown, and the error still reaches the caller.
    QTest::newRow("held, a failing test: shown") << true << "throws" << true << 100 << false << false << 0 << true;
    QTest::newRow("held, a failing test, kept") << true << "throws" << false << 100 << false << true << 0 << true;
    // A loadEnd of 0 means that loading hasn't ended, and afterLoad is then -1 instead of a time.
    // The form is recognised all the same.
    QTest::newRow("not loaded yet") << true << "yes" << true << 0 << true << true << -1 << false;
  }
  void signInCheck() {
    QFETCH(bool, held);
    QFETCH(QString, form);
    QFETCH(bool, release);
    QFETCH(int, loadEnd);
    World world;
    world.engine.globalObject().setProperty(QStringLiteral("formSays"), form);
    world.engine.globalObject().setProperty(QStringLiteral("loadEnd"), loadEnd);
    // This only defines mivraHold(); the page is held when that function is called, further down
    // and only in the rows that ask for it.
    world.run(host::injector::source(PageScript::HoldPage));
    world.run(host::injector::source(PageScript::SignInCheck));
    // The text ends in a line comment without a line break after it. If the injector closed its
    // wrapping on the same line, the comment would swallow the end and the definition wouldn't
    // parse.
    world.run(host::injector::definition(QStringLiteral("form"), QStringLiteral("mivraSignInForm"),
                                         QStringLiteral("() => { if (formSays === 'throws') throw new Error('x');"
                                                        " return formSays === 'yes'; }\n// the end"),
                                         QWebEngineScript::ApplicationWorld)
                  .sourceCode());
    if (held) world.run(QStringLiteral("mivraHold()"));
    // The catch turns an exception into an ordinary object, so the test can compare it and run()
    // doesn't log an expected error.
    const QJSValue result = world.run(
        QStringLiteral(
            "(() => { try { return mivraSignInCheck({release: %1}); } catch (e) { return {threw: true}; } })()")
            .arg(release ? u"true" : u"false"));
    QFETCH(bool, threw);
    // A normal result has no property threw; it reads as undefined, which toBool() makes false.
    QCOMPARE(result.property(QStringLiteral("threw")).toBool(), threw);
    if (!threw) {
      QTEST(result.property(QStringLiteral("signIn")).toBool(), "signIn");
      QTEST(result.property(QStringLiteral("afterLoad")).toInt(), "afterLoad");
    }
    QFETCH(bool, heldAfter);
    QCOMPARE(world.run(QStringLiteral("'mivraHeld' in document.documentElement.dataset")).toBool(), heldAfter);
    // The imitated setProperty stores the value, a blank and the priority, hence "hidden
    // important". The hold sets both visibility and opacity, and a release has to remove both, or
    // the page would stay invisible.
    QCOMPARE(world.run(QStringLiteral("style.props.visibility || ''")).toString(),
             heldAfter ? QStringLiteral("hidden important") : QString());
    QCOMPARE(world.run(QStringLiteral("style.props.opacity || ''")).toString(),
             heldAfter ? QStringLiteral("0 important") : QString());
  }

  // A page whose password fields are still settling (a transition or a
  // finite animation on a field or a box around it) stays held, however the
  // check is asked, and the watch is told when to look again; what holding
  // the page changes itself, or what never ends, is no settling.
  void signInCheckSettling_data() {
    QTest::addColumn<QString>("target");  // box (around the field), root, other
    QTest::addColumn<QString>("property");
    QTest::addColumn<double>("end");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("now");  // the page's clock; it loaded at 100
    QTest::addColumn<int>("settling");
    // The animation is at 400 of its 1000 ms and runs at normal speed, so 600 ms are left. For the
    // field's own transition below, it is 500 - 400 = 100.
    QTest::newRow("a box around the field fades in") << "box"
                                                     << "opacity" << 1000.0 << "running" << 130 << 600;
    QTest::newRow("the field itself moves in") << "field"
                                               << "transform" << 500.0 << "running" << 130 << 100;
    // Holding the page changes its visibility, and that can start transitions in the page; if they
    // counted, the hold would prolong itself.
    QTest::newRow("its visibility: the hold's own") << "box"
                                                    << "visibility" << 1000.0 << "running" << 130 << 0;
    QTest::newRow("the root's") << "root"
                                << "opacity" << 1000.0 << "running" << 130 << 0;
    QTest::newRow("elsewhere in the page") << "other"
                                           << "opacity" << 1000.0 << "running" << 130 << 0;
    // The empty property becomes undefined in the page, as for an animation that is no transition.
    // Its end is infinite, and waiting for it would keep the page hidden up to the limit.
    QTest::newRow("one that never ends") << "box"
                                         << "" << qInf() << "running" << 130 << 0;
    QTest::newRow("paused") << "box"
                            << "opacity" << 1000.0 << "paused" << 130 << 0;
    // The page loaded at 100, so at 3200 it is 3100 ms past the load, beyond the 3000 ms in which
    // settling may hold it.
    QTest::newRow("long after the load") << "box"
                                         << "opacity" << 1000.0 << "running" << 3200 << 0;
    // 9600 ms of the animation are left, but 30 of the 3000 ms since the load are used up, so the
    // wait is cut to 2970.
    QTest::newRow("at most 3 s after the load") << "box"
                                                << "opacity" << 10000.0 << "running" << 130 << 2970;
  }
  void signInCheckSettling() {
    QFETCH(QString, target);
    QFETCH(QString, property);
    QFETCH(double, end);
    QFETCH(QString, state);
    QFETCH(int, now);
    QFETCH(int, settling);
    World world;
    QJSValue global = world.engine.globalObject();
    global.setProperty(QStringLiteral("formSays"), QStringLiteral("no"));
    global.setProperty(QStringLiteral("target"), target);
    global.setProperty(QStringLiteral("property"), property);
    global.setProperty(QStringLiteral("end"), end);
    global.setProperty(QStringLiteral("state"), state);
    global.setProperty(QStringLiteral("now"), now);
    // Replaces parts of the World's page: the field sits in box, while "other" is tied to neither,
    // and the single animation has the target that the row names. mivraSignInSettle stands in for
    // the watch's function and only records how long it was told to wait.
    world.run(QString::fromUtf8(R"(
      performance.now = () => now;
      var box = {parentElement: null};
      var field = {parentElement: box};
      var targets = {box, field, root: document.documentElement, other: {parentElement: null}};
      document.querySelectorAll = (selector) => selector === 'input[type=password i]' ? [field] : [];
      document.getAnimations = () => [{effect: {target: targets[target], getComputedTiming: () => ({endTime: end})},
                                       transitionProperty: property || undefined, playState: state,
                                       currentTime: 400, playbackRate: 1}];
      var settleAsked = [];
      var mivraSignInSettle = (ms) => settleAsked.push(ms);
    )"));
    world.run(host::injector::source(PageScript::HoldPage));
    world.run(host::injector::source(PageScript::SignInCheck));
    // The test of the form says no and release is given below, so settling is the only thing left
    // that can keep the page held.
    world.run(QStringLiteral("var mivraSignInForm = () => false; mivraHold();"));
    const QJSValue result = world.run(QStringLiteral("mivraSignInCheck({release: true})"));
    QCOMPARE(result.property(QStringLiteral("signIn")).toBool(), false);
    QCOMPARE(result.property(QStringLiteral("settling")).toInt(), settling);
    QCOMPARE(world.run(QStringLiteral("'mivraHeld' in document.documentElement.dataset")).toBool(), settling > 0);
    // join() writes a single request as its bare number and an empty list as an empty string, so
    // this also shows that the watch is asked once at most.
    QCOMPARE(world.run(QStringLiteral("settleAsked.join()")).toString(),
             settling > 0 ? QString::number(settling) : QString());
  }

  // Told to look again once the fields have settled, the watch does, and
  // then shows a page still held unless it is the form (which it says).
  void signInWatchSettles_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("said");
    QTest::newRow("the form, once settled") << "yes" << true;
    QTest::newRow("not the form: shown") << "no" << false;
  }
  void signInWatchSettles() {
    QFETCH(QString, form);
    QFETCH(bool, said);
    World world;
    world.engine.globalObject().setProperty(QStringLiteral("formSays"), form);
    // Keeps each callback with its delay instead of waiting, so the test can read the delay and
    // run the look itself. The returned numbers start at 1, like a browser's timer ids.
    world.run(
        QStringLiteral("var timers = []; var setTimeout = (f, ms) => { timers.push({f, ms}); return timers.length; };"
                       "var mivraSignInForm = () => formSays === 'yes';"));
    world.run(host::injector::source(PageScript::HoldPage));
    world.run(host::injector::source(PageScript::SignInCheck));
    world.run(
        host::injector::source(PageScript::SignInWatch, {{QStringLiteral("tag"), QStringLiteral("t:")},
                                                         {QStringLiteral("origin"), QStringLiteral("https://m.cn")}}));
    // The request for 600 ms becomes a timer of 650, and the second request, for 700, adds none
    // while the first is pending.
    world.run(QStringLiteral("fire('load', {}); mivraHold(); mivraSignInSettle(600); mivraSignInSettle(700);"));
    // Once, a little after the fields have settled.
    QCOMPARE(world.run(QStringLiteral("timers.map((t) => t.ms).join()")).toString(), QStringLiteral("650"));
    QVERIFY(world.said().isEmpty());
    // With the password field gone, a look after a mere change of the page would say nothing, as
    // signInWatch shows. The look after settling must ask the test of the form even so, because a
    // held page would otherwise never be shown.
    world.run(QStringLiteral("password = false; timers[0].f();"));  // whatever the page has become
    QCOMPARE(world.said().size(), said ? 1 : 0);
    // The page stays held exactly when the form was reported: whoever hears the report takes over
    // from there, and in the other case the watch must show the page itself.
    QCOMPARE(world.run(QStringLiteral("'mivraHeld' in document.documentElement.dataset")).toBool(), said);
  }

  // A transition's or an animation's end changes no node, and the watch
  // looks then too.
  void signInWatchAtAnEnd_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("a transition's end") << "transitionend";
    QTest::newRow("an animation's end") << "animationend";
  }
  void signInWatchAtAnEnd() {
    QFETCH(QString, event);
    World world;
    world.engine.globalObject().setProperty(QStringLiteral("formSays"), QStringLiteral("yes"));
    world.engine.globalObject().setProperty(QStringLiteral("ended"), event);
    world.run(QStringLiteral("var mivraSignInForm = () => formSays === 'yes';"));
    world.run(host::injector::source(PageScript::HoldPage));
    world.run(host::injector::source(PageScript::SignInCheck));
    world.run(
        host::injector::source(PageScript::SignInWatch, {{QStringLiteral("tag"), QStringLiteral("t:")},
                                                         {QStringLiteral("origin"), QStringLiteral("https://m.cn")}}));
    world.run(QStringLiteral("fire(ended, {})"));  // before the load: nothing looks
    QCOMPARE(world.run(QStringLiteral("frames.length")).toInt(), 0);
    // Two ends before the next frame share one look, so a page with many transitions doesn't run
    // the test of the form for each of them.
    world.run(QStringLiteral("fire('load', {}); fire(ended, {}); fire(ended, {});"));
    QCOMPARE(world.run(QStringLiteral("frames.length")).toInt(), 1);
    world.run(QStringLiteral("drawFrame()"));
    // One frame, one look, one message: the form was there the whole time, and only the end of the
    // transition or animation made the watch notice it.
    QCOMPARE(world.said().size(), 1);
  }

  // A document can be without its root element for a moment. The check must then answer instead of
  // throwing: no form, although the test of it would say yes, and an afterLoad of -1, as for a
  // page that hasn't loaded.
  void signInCheckWithoutADocument() {
    World world;
    world.run(host::injector::source(PageScript::HoldPage));
    world.run(host::injector::source(PageScript::SignInCheck));
    world.run(QStringLiteral("document.documentElement = null; var mivraSignInForm = () => true;"));
    const QJSValue result = world.run(QStringLiteral("mivraSignInCheck({release: true})"));
    QVERIFY(!result.property(QStringLiteral("signIn")).toBool());
    QCOMPARE(result.property(QStringLiteral("afterLoad")).toInt(), -1);
  }

  // The show script shows a page held back, and leaves any other as it is.
  void show_data() {
    QTest::addColumn<bool>("held");
    QTest::newRow("held") << true;
    QTest::newRow("not held") << false;
  }
  void show() {
    QFETCH(bool, held);
    World world;
    world.run(host::injector::source(PageScript::HoldPage));
    if (held) {
      world.run(QStringLiteral("mivraHold()"));
    } else {
      // An opacity that the page set itself, with no priority. Removing the style without first
      // asking whether the page is held would destroy it.
      world.run(QStringLiteral("style.setProperty('opacity', '0.5', '')"));  // the page's own
    }
    world.run(host::injector::source(PageScript::Show));
    QVERIFY(!world.run(QStringLiteral("'mivraHeld' in document.documentElement.dataset")).toBool());
    QVERIFY(world.run(QStringLiteral("style.props.visibility")).isUndefined());
    // The blank at the end of "0.5 " comes from the imitated setProperty, which joins the value
    // and an empty priority with a blank.
    QCOMPARE(world.run(QStringLiteral("style.props.opacity || ''")).toString(),
             held ? QString() : QStringLiteral("0.5 "));
  }

  // After the page of the mail origin has loaded, a change that brings the
  // sign-in form holds it at the next frame and says so, once.
  void signInWatch_data() {
    QTest::addColumn<QString>("pageOrigin");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("said");
    QTest::newRow("the form comes") << "https://m.cn" << true << "yes" << true;
    QTest::newRow("not the form") << "https://m.cn" << true << "no" << false;
    // The form's test would say yes in this row and the next; they show that the watch doesn't ask
    // it without a password field or on a page of another origin.
    QTest::newRow("no password field") << "https://m.cn" << false << "yes" << false;
    QTest::newRow("another origin") << "https://a.cn" << true << "yes" << false;
  }
  void signInWatch() {
    QFETCH(QString, pageOrigin);
    QFETCH(bool, password);
    QFETCH(QString, form);
    QFETCH(bool, said);
    World world;
    const QString tag = QStringLiteral("mivra:tag:");
    world.engine.globalObject().setProperty(QStringLiteral("pageOrigin"), pageOrigin);
    world.engine.globalObject().setProperty(QStringLiteral("formSays"), form);
    world.engine.globalObject().setProperty(QStringLiteral("password"), password);
    // The page's origin has to be set before the watch's source is run with the mail origin as its
    // argument, so that the script finds the two equal or different from the start.
    world.run(QStringLiteral("location.origin = pageOrigin; var mivraSignInForm = () => formSays === 'yes';"));
    world.run(host::injector::source(PageScript::HoldPage));
    world.run(host::injector::source(PageScript::SignInCheck));
    world.run(
        host::injector::source(PageScript::SignInWatch, {{QStringLiteral("tag"), tag},
                                                         {QStringLiteral("origin"), QStringLiteral("https://m.cn")}}));
    world.run(QStringLiteral("mutate()"));  // before the load: nothing looks
    QCOMPARE(world.run(QStringLiteral("frames.length")).toInt(), 0);
    // Both changes fall before the next frame. On the mail origin they ask for one look between
    // them; on another origin, no frame is asked for at all.
    world.run(QStringLiteral("fire('load', {}); mutate(); mutate();"));
    // At most one look a frame.
    QCOMPARE(world.run(QStringLiteral("frames.length")).toInt(), pageOrigin == u"https://m.cn" ? 1 : 0);
    world.run(QStringLiteral("drawFrame()"));
    QStringList heard = world.said();
    QCOMPARE(heard.size(), said ? 1 : 0);
    // The watch holds the page itself here, as the test never calls mivraHold(): the form is
    // hidden in the same look that reports it.
    QCOMPARE(world.run(QStringLiteral("'mivraHeld' in document.documentElement.dataset")).toBool(), said);
    if (said) {
      QVERIFY(heard.first().startsWith(tag));
      const host::FrameReport report = host::decodeFrameReport(heard.first().mid(tag.size()));
      QCOMPARE(report.kind, Kind::SignIn);
      QCOMPARE(report.url, QUrl(QStringLiteral("https://m.cn/inbox")));
      QCOMPARE(world.run(QStringLiteral("style.props.visibility || ''")).toString(),
               QStringLiteral("hidden important"));
    }
    // Once said, it looks no more.
    world.run(QStringLiteral("mutate(); drawFrame();"));
    // For the rows that said nothing, the size stays 0: another change doesn't alter the verdict
    // on the same page.
    QCOMPARE(world.said().size(), heard.size());
  }

  // The application's test of the sign-in form, defined in the page's world
  // as the injector puts it there, is a function.
  void signInFormIsDefined() {
    World world;
    const QString test = resourceText(QStringLiteral(":/mailbox/scripts/sign_in_form.js"));
    // definition() returns a QWebEngineScript, of which only the source code is needed, so the
    // test does without a web page. The World has a single global scope, and the world named here
    // has no effect on where the function ends up.
    world.run(host::injector::definition(QStringLiteral("form"), QStringLiteral("mivraSignInForm"), test,
                                         QWebEngineScript::ApplicationWorld)
                  .sourceCode());
    // The function isn't called: it would look for the elements of a real form, which this
    // imitation of a page doesn't have.
    QVERIFY(world.run(QStringLiteral("mivraSignInForm")).isCallable());
  }
};

// Starts a QCoreApplication only, so the tests run without a display; the scripts need a
// JavaScript engine but no window.
QTEST_GUILESS_MAIN(ScriptsTest)
#include "test_scripts.moc"
