#include "host/platform/native_plugins.h"
#include "host/process.h"
#include "tests/support/activate.h"
#include "tests/support/http_server.h"
#include "tests/support/stderr_capture.h"
#include "toolkit/web_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

using namespace mivra;

Q_DECLARE_METATYPE(mivra::tk::LoadFailure)

namespace {

// Decides on a view's downloads as the test says: each request is kept; with
// a folder, the engine writes there (one file a request, by its number), and
// what it started is kept too.
struct Downloads {
  QList<tk::DownloadRequest> requests;
  QString folder;
  QList<QPointer<tk::EngineDownload>> started;

  void handle(tk::WebView* view) {
    view->setDownloadHandler([this](tk::DownloadRequest request) -> QCoro::Task<std::optional<tk::DownloadDecision>> {
      requests << request;
      if (folder.isEmpty()) co_return std::nullopt;
      tk::DownloadDecision decision;
      decision.path = QStringLiteral("%1/%2.part").arg(folder).arg(requests.size());
      decision.started = [this](tk::EngineDownload* download) { started << download; };
      co_return decision;
    });
  }
};

}  // namespace

// The desktop's notification service, standing in on the test's session bus:
// it keeps what it was asked to show, and can activate a notification.
class NotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  NotificationService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    registered_ = bus.registerService(kService) &&
                  bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
  }
  ~NotificationService() override {
    QDBusConnection::sessionBus().unregisterObject(kPath);
    QDBusConnection::sessionBus().unregisterService(kService);
  }
  bool registered() const { return registered_; }
  void activate(uint id) { emit ActionInvoked(id, QStringLiteral("default")); }

  QList<QStringList> shown;  // application, title, body

 public slots:
  uint Notify(const QString& application, uint, const QString&, const QString& title, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    shown << QStringList{application, title, body};
    return uint(shown.size());
  }
  void CloseNotification(uint) {}

 signals:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
  bool registered_ = false;
};

// The native web view half over the real web engine and a real local server.
class WebViewTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    qRegisterMetaType<tk::LoadFailure>();
    auto& http = server_.server();
    http.set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
    http.Get("/page", [this](const httplib::Request& request, httplib::Response& response) {
      remember("agent", request.get_header_value("User-Agent"));
      // No charset: the page is read with the view's default encoding.
      response.set_content("<html><head><title>收件箱</title></head><body>"
                           "<a id='file' href='/files/a%2Fb.txt?filename=%E4%BD%A0.txt'>file</a>"
                           "<script>fetch('/title?t=' + encodeURIComponent(document.title));</script></body></html>",
                           "text/html");
    });
    http.Get("/title", [this](const httplib::Request& request, httplib::Response& response) {
      remember("title", request.get_param_value("t"));
      response.set_content("ok", "text/plain");
    });
    http.Get("/letter", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><meta charset='utf-8'></head><body><h1>第四季度报告</h1>"
                           "<p>王小明：附件是今年的年度报告。</p></body></html>",
                           "text/html");
    });
    http.Get("/notify", [](const httplib::Request&, httplib::Response& response) {
      // Asks to notify; the answer to the request and a click land in the title.
      response.set_content("<html><body><script>"
                           "Notification.requestPermission().then(answer => {"
                           "  document.title = answer;"
                           "  if (answer != 'granted') return;"
                           "  const shown = new Notification('新邮件', {body: '王小明: 第四季度报告'});"
                           "  shown.onshow = () => { document.title = 'shown'; };"
                           "  shown.onclick = () => { document.title = 'clicked'; };"
                           "});"
                           "</script></body></html>",
                           "text/html");
    });
    http.Get("/forbidden", [](const httplib::Request&, httplib::Response& response) {
      response.status = 403;
      response.set_content("<html><body>forbidden</body></html>", "text/html");
    });
    http.Get("/basic", [this](const httplib::Request&, httplib::Response& response) {
      ++basicHits_;
      response.status = 401;
      response.set_header("WWW-Authenticate", "Basic realm=\"test\"");
      response.set_content("<html><body>basic</body></html>", "text/html");
    });
    http.Get("/gone", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/signin"); });
    http.Get("/signin", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><form><input name=a><input type=\"password\" name=p></form></body></html>",
                           "text/html");
    });
    http.Get("/password", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><form><input type=\"password\" name=n><input type=\"password\" name=c>"
                           "</form></body></html>",
                           "text/html");
    });
    http.Get("/late-signin", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><p>正在加载</p><script>addEventListener('load', () => setTimeout(() => "
                           "document.body.insertAdjacentHTML('beforeend', '<form><input name=a><input type=password>"
                           "</form>'), 300));</script></body></html>",
                           "text/html");
    });
    // Pages that send themselves on while they load.
    http.Get("/replaces", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><script>location.replace('/letter?by=script');</script></body></html>",
                           "text/html");
    });
    http.Get("/refreshes", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><meta http-equiv='refresh' content='0; url=/letter?by=refresh'></head>"
                           "<body></body></html>",
                           "text/html");
    });
    // The server's answer to a form it refused, with the form again.
    http.Get("/refused-form", [](const httplib::Request&, httplib::Response& response) {
      response.status = 400;
      response.set_content("<html><body>两次输入的密码不一样<form><input type=\"password\" name=n>"
                           "<input type=\"password\" name=c></form></body></html>",
                           "text/html");
    });
    http.Get("/opener", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body style='margin:0'>"
                           "<a id='raw' target='_blank' href='/raw' style='display:block;height:100px'>raw</a>"
                           "<a id='print' target='_blank' href='/print' style='display:block;height:100px'>print</a>"
                           "<a id='view' target='_blank' href='/files/view.pdf'>view</a>"
                           "<a id='compose' target='_blank' href='/letter'>compose</a>"
                           "</body></html>",
                           "text/html");
    });
    http.Get("/raw", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><title>原始邮件</title></head><body>"
                           "<a id='file' href='/files/raw.eml'>附件</a></body></html>",
                           "text/html");
    });
    http.Get("/print", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><title>打印预览</title></head><body>第四季度报告"
                           "<script>window.print(); window.close();</script></body></html>",
                           "text/html");
    });
    // Kept by any cache that may keep it: a page's resource (a type that the
    // server sends as it stands, uncompressed), and attachments.
    http.Get("/cached", [this](const httplib::Request&, httplib::Response& response) {
      ++cachedServed_;
      response.set_header("Cache-Control", "max-age=600");
      response.set_content("GIF89a cached-page-marker", "image/gif");
    });
    http.Get(R"(/with-image/\d+)", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><img src='/cached'></body></html>", "text/html");
    });
    http.Get(R"(/attachment/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_header("Cache-Control", "max-age=600");
      response.set_header("Content-Disposition", "attachment; filename=\"a.bin\"");
      response.set_content(std::string(64 * 1024, 'x') + "attachment-" + request.matches[1].str() + "-marker",
                           "application/octet-stream");
    });
    http.Get(R"(/files/.*)", [this](const httplib::Request&, httplib::Response& response) {
      ++fileRequests_;
      response.set_header("Content-Disposition", "attachment; filename=\"a.txt\"");
      response.set_content("data", "application/octet-stream");
    });
    server_.start();
  }

  void eventsSettingsAndDownloads() {
    tk::PluginRegistry registry(&parent_);
    host::registerNativePlugins(&registry);
    auto* provider = registry.lookup<tk::WebViewProvider>();
    tk::WebViewSettings settings;
    settings.userAgent = QStringLiteral("Mozilla/5.0 (Linux; Android 10; Mobile) AppleWebKit/537.36");
    tk::WebView* view = provider->createWebView(settings, &parent_);
    parent_.resize(800, 600);
    view->resize(800, 600);
    parent_.show();

    QSignalSpy started(view, &tk::WebView::loadStarted);
    QSignalSpy progress(view, &tk::WebView::progressChanged);
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    QTemporaryDir written;
    Downloads downloads;
    downloads.folder = written.path();
    downloads.handle(view);
    view->load(server_.url("/page"));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    QCOMPARE(started.first().first().toUrl(), server_.url("/page"));
    QCOMPARE(stopped.first().first().toUrl(), server_.url("/page"));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first().toInt(), 100);
    QVERIFY(!view->canGoBack());
    // The profile keeps its cookies, cache and storage on disk.
    QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/QtWebEngine/Mivra").exists());

    // The fixed user agent on every request; UTF-8 as the default encoding.
    QTRY_COMPARE_WITH_TIMEOUT(recalled("title"), std::string("收件箱"), 10000);
    QCOMPARE(recalled("agent"), settings.userAgent.toStdString());

    // A download goes to the application, escapes intact; the engine writes
    // what it received where the application said, with one request, and a
    // download that goes removes what it wrote.
    runScript(view, "document.getElementById('file').click()");
    QTRY_VERIFY_WITH_TIMEOUT(!downloads.started.isEmpty() && downloads.started[0] && downloads.started[0]->isFinished(),
                             10000);
    const tk::DownloadRequest download = downloads.requests.first();
    QCOMPARE(download.url, server_.base() + "/files/a%2Fb.txt?filename=%E4%BD%A0.txt");
    QCOMPARE(download.suggestedFileName, QStringLiteral("a.txt"));
    QCOMPARE(download.mimeType, QStringLiteral("application/octet-stream"));
    tk::EngineDownload* engine = downloads.started[0];
    QVERIFY(engine->succeeded());
    QCOMPARE(engine->path(), written.filePath("1.part"));
    QFile file(engine->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("data"));
    QCOMPARE(fileRequests_.load(), 1);
    delete engine;
    QVERIFY(!QFileInfo::exists(written.filePath("1.part")));
    // Refused, the engine writes nothing.
    downloads.folder.clear();
    runScript(view, "document.getElementById('file').click()");
    QTRY_COMPARE_WITH_TIMEOUT(downloads.requests.size(), 2, 10000);
    QTest::qWait(200);
    QCOMPARE(QDir(written.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    delete view;
  }

  // A web view made ahead asks nothing of the server and leaves no trace: the
  // next web view asked for is that one, with the settings it is asked with,
  // no signal of its own page and nothing to go back to. One that is never
  // taken goes with the plugin, before the profile.
  void preparedViewIsTakenWithItsSettings() {
    auto registry = std::make_unique<tk::PluginRegistry>(&parent_);
    host::registerNativePlugins(registry.get());
    auto* provider = registry->lookup<tk::WebViewProvider>();
    tk::WebViewSettings ahead;
    ahead.userAgent = QStringLiteral("made ahead");
    tk::WebViewSettings settings;
    settings.userAgent = QStringLiteral("taken");
    settings.pageZoom = 1.5;
    // With the site of the page to come or without, taken once its own page
    // has loaded or at once.
    for (const QUrl& site : {server_.url("/"), QUrl()}) {
      for (const bool atOnce : {false, true}) {
        const QByteArray row = (site.isEmpty() ? "no site" : "site") + QByteArray(atOnce ? ", at once" : "");
        const int before = requests_;
        provider->prepareWebView(ahead, site);
        QVERIFY(provider->hasPreparedWebView());
        if (!atOnce) QTest::qWait(1000);
        tk::WebView* view = provider->createWebView(settings, &parent_);
        QVERIFY(!provider->hasPreparedWebView());
        QCOMPARE(view->parentWidget(), &parent_);
        QCOMPARE(requests_.load(), before);
        QSignalSpy started(view, &tk::WebView::loadStarted);
        QSignalSpy progress(view, &tk::WebView::progressChanged);
        QSignalSpy stopped(view, &tk::WebView::loadStopped);
        view->load(server_.url("/page"));
        QTRY_VERIFY2_WITH_TIMEOUT(!stopped.isEmpty(), row, 20000);
        QTest::qWait(300);
        QVERIFY2(started.size() == 1 && started.first().first().toUrl() == server_.url("/page"), row);
        QVERIFY2(stopped.size() == 1 && stopped.first().first().toUrl() == server_.url("/page"), row);
        QVERIFY2(!progress.isEmpty() && progress.first().first().toInt() < 100 &&
                     progress.last().first().toInt() == 100,
                 row);
        QCOMPARE(recalled("agent"), std::string("taken"));
        QCOMPARE(view->findChild<QWebEngineView*>()->zoomFactor(), 1.5);
        QVERIFY2(!view->canGoBack(), row);
        delete view;
      }
    }

    provider->prepareWebView(ahead, {});
    StderrCapture console;
    registry.reset();
    console.restore();
    QVERIFY2(console.lines().filter(QStringLiteral("WebEnginePage")).isEmpty(), qPrintable(console.lines().join('\n')));
  }

  // A page asked for while the page made ahead is still loading waits for
  // it only so long; a machine under load can be slower than that. Loaded
  // over it at each moment of its way (the wait set short), the page asked
  // for is reported once, started and ended under its own address, and its
  // script runs; nothing of the page made ahead is reported.
  void preparedViewLoadedOverItsOwnPage_data() {
    QTest::addColumn<int>("waitMs");
    for (const int wait : {0, 1, 5, 15, 30, 60, 90, 120, 140, 160, 180, 200, 250, 300})
      QTest::addRow("%d ms", wait) << wait;
  }
  void preparedViewLoadedOverItsOwnPage() {
    QFETCH(int, waitMs);
    auto registry = std::make_unique<tk::PluginRegistry>(&parent_);
    host::registerNativePlugins(registry.get());
    auto* provider = registry->lookup<tk::WebViewProvider>();
    provider->prepareWebView({}, server_.url("/"));
    // Before the profile, which goes with the registry.
    const std::unique_ptr<tk::WebView> taken(provider->createWebView({}, &parent_));
    tk::WebView* view = taken.get();
    view->setProperty("warmUpWait", waitMs);
    QSignalSpy started(view, &tk::WebView::loadStarted);
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    QSignalSpy urls(view, &tk::WebView::urlChanged);
    remember("title", "");
    const QUrl page = server_.url("/page");
    view->load(page);
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    QTest::qWait(500);
    const auto firsts = [](const QSignalSpy& spy) {
      QStringList all;
      for (const QList<QVariant>& signal : spy) all << signal.first().toUrl().toString();
      return all.join(u' ');
    };
    QVERIFY2(started.size() == 1 && started.first().first().toUrl() == page, qPrintable(firsts(started)));
    QVERIFY2(stopped.size() == 1 && stopped.first().first().toUrl() == page && stopped.first().at(1).toBool(),
             qPrintable(firsts(stopped)));
    for (const QList<QVariant>& signal : urls) QCOMPARE(signal.first().toUrl(), page);
    QTRY_COMPARE_WITH_TIMEOUT(recalled("title"), std::string("收件箱"), 10000);
    QVERIFY(!view->canGoBack());
  }

  // The print dialog prints through the engine; to a PDF file on a machine
  // without a printer. window.print() opens the same dialog.
  void printToPdf() {
    tk::WebView* view = createView({});
    view->load(server_.url("/letter"));
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("letter.pdf");
    for (const bool fromPage : {false, true}) {
      QFile::remove(pdf);
      if (fromPage) {
        runScript(view, "window.print()");
      } else {
        view->print();
      }
      QPrintDialog* dialog = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((dialog = parent_.findChild<QPrintDialog*>()) && dialog->isVisible(), 10000);
      auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
      QVERIFY(file);
      file->setText(pdf);
      QSignalSpy written(view->findChild<QWebEngineView*>()->page(), &QWebEnginePage::pdfPrintingFinished);
      QSignalSpy finished(view, &tk::WebView::printFinished);
      dialog->accept();
      QTRY_VERIFY_WITH_TIMEOUT(!written.isEmpty(), 20000);
      QVERIFY(written.first().at(1).toBool());
      // The application hears of it, and of the file (for its toast).
      QCOMPARE(finished.size(), 1);
      QCOMPARE(finished.first(), (QVariantList{true, pdf}));
      QProcess text;
      text.start("pdftotext", {pdf, "-"});
      QVERIFY(text.waitForFinished(10000));
      const QString printed = QString::fromUtf8(text.readAllStandardOutput());
      QVERIFY2(printed.contains(QStringLiteral("第四季度报告")), qPrintable(printed));
      QVERIFY(printed.contains(QStringLiteral("王小明")));
      QTRY_VERIFY(!parent_.findChild<QPrintDialog*>());
    }
    delete view;
  }

  // Notifications from the mail server's own pages reach the desktop's
  // notification service (a stand-in on the test's session bus); another
  // origin's request is refused.
  void notifications() {
    NotificationService service;
    QVERIFY(service.registered());
    tk::WebViewSettings settings;
    settings.homeOrigin = QUrl(server_.base());
    tk::WebView* view = createView(settings);
    view->load(server_.url("/notify"));
    auto* engine = view->findChild<QWebEngineView*>();
    // Shown: the service has it, and the page has heard back.
    QTRY_COMPARE_WITH_TIMEOUT(engine->title(), QStringLiteral("shown"), 20000);
    QCOMPARE(service.shown.size(), 1);
    QCOMPARE(service.shown[0], (QStringList{"Mivra", "新邮件", "王小明: 第四季度报告"}));
    // Activating it tells the page.
    service.activate(1);
    QTRY_COMPARE_WITH_TIMEOUT(engine->title(), QStringLiteral("clicked"), 10000);

    view->load(QUrl(QStringLiteral("http://localhost:%1/notify").arg(server_.port())));
    QTRY_COMPARE_WITH_TIMEOUT(engine->title(), QStringLiteral("denied"), 20000);
    QCOMPARE(service.shown.size(), 1);
    delete view;
  }

  // A page that does not load is reported with its kind, and the engine
  // shows no page of its own, which would print the address; a server that
  // asks for HTTP authentication is answered once, with nothing.
  void failedLoads_data() {
    QTest::addColumn<QString>("path");  // empty: a closed port
    QTest::addColumn<int>("kind");      // a LoadFailure::Kind, or -1 for none
    QTest::addColumn<int>("status");
    using Kind = tk::LoadFailure::Kind;
    QTest::newRow("connection refused") << "" << int(Kind::Connection) << 0;
    QTest::newRow("403") << "/forbidden" << int(Kind::HttpStatus) << 403;
    QTest::newRow("401 with Basic") << "/basic" << int(Kind::Authentication) << 401;
  }
  void failedLoads() {
    QFETCH(QString, path);
    QFETCH(int, kind);
    QFETCH(int, status);
    tk::WebView* view = createView({});
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    QSignalSpy failed(view, &tk::WebView::loadFailed);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/src/boxList.php?ClientToken=T0k3n").arg(probe.serverPort()));
    probe.close();
    basicHits_ = 0;
    view->load(path.isEmpty() ? closed : server_.url(path));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    QCOMPARE(failed.size(), 1);
    const auto failure = failed.first().first().value<tk::LoadFailure>();
    QCOMPARE(int(failure.kind), kind);
    QCOMPARE(failure.httpStatus, status);
    QVERIFY(!failure.technical.isEmpty());
    if (path == u"/basic") QCOMPARE(basicHits_.load(), 1);
    if (path.isEmpty()) {
      // No error page of the engine's: nothing on the screen names the address.
      auto* engine = view->findChild<QWebEngineView*>();
      std::optional<QString> text;
      engine->page()->toPlainText([&text](const QString& plain) { text = plain; });
      QTRY_VERIFY_WITH_TIMEOUT(text.has_value(), 10000);
      QVERIFY2(!text->contains("127.0.0.1") && !text->contains("ERR_"), qPrintable(text->left(200)));
    }
    delete view;
  }

  // A page of the mail origin with a password field shows only once it has
  // been checked: the web-mail's sign-in page never shows (here: a test that
  // takes one password field for one), in the view and in a pop-up (which
  // closes); any other page of it shows; another origin's is not held.
  void signInPagesAreHeldBack_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("signIn");
    QTest::addColumn<bool>("shown");
    QTest::newRow("sign-in page") << "/signin" << true << false;
    QTest::newRow("sign-in page after a redirect") << "/gone" << true << false;
    QTest::newRow("two password fields") << "/password" << false << true;
    QTest::newRow("no password field") << "/letter" << false << true;
    QTest::newRow("password fields on an error page") << "/refused-form" << false << true;
    QTest::newRow("another origin's sign-in page") << "localhost/signin" << false << true;
    QTest::newRow("a sign-in form that the page's script adds after load") << "/late-signin" << true << false;
  }
  void signInPagesAreHeldBack() {
    QFETCH(QString, page);
    QFETCH(bool, signIn);
    QFETCH(bool, shown);
    tk::WebViewSettings settings;
    settings.homeOrigin = QUrl(server_.base());
    tk::WebView* view = createView(settings);
    view->setPageCheck({QStringLiteral("() => document.querySelectorAll('input[type=password]').length === 1")});
    QSignalSpy found(view, &tk::WebView::pageCheckMatched);
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    const QUrl target = page.startsWith(u"localhost")
                            ? QUrl(QStringLiteral("http://localhost:%1%2").arg(server_.port()).arg(page.mid(9)))
                            : server_.url(page);
    view->load(target);
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    if (signIn) QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 5000);
    QTest::qWait(300);
    QCOMPARE(found.size(), signIn ? 1 : 0);
    if (signIn) QCOMPARE(found.first().at(1).toBool(), false);
    QCOMPARE(evaluate(view, "getComputedStyle(document.documentElement).visibility").toString(),
             shown ? QStringLiteral("visible") : QStringLiteral("hidden"));
    delete view;
  }

  // A redirect is the server's only until the page it leads to has come: one
  // that the page asks for as it loads (its script, its refresh) reaches the
  // policy as the page's own. So in a pop-up's first page too, whose window
  // shows the address before anything has come (an ended session's pop-up,
  // which the server sends to its sign-in page).
  void redirectsWhileLoading_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("servers");
    QTest::newRow("the server's redirect") << "/gone"
                                           << "/signin" << false << true;
    QTest::newRow("the page's script, location.replace()") << "/replaces"
                                                           << "/letter?by=script" << false << false;
    QTest::newRow("the page's <meta http-equiv=refresh>") << "/refreshes"
                                                          << "/letter?by=refresh" << false << false;
    QTest::newRow("a pop-up's first page: the server's redirect") << "/gone"
                                                                  << "/signin" << true << true;
    QTest::newRow("a pop-up's first page: its script, location.replace()") << "/replaces"
                                                                           << "/letter?by=script" << true << false;
  }
  void redirectsWhileLoading() {
    QFETCH(QString, page);
    QFETCH(QString, target);
    QFETCH(bool, popup);
    QFETCH(bool, servers);
    tk::WebViewSettings settings;
    settings.homeOrigin = QUrl(server_.base());
    tk::WebView* view = createView(settings);
    QList<tk::NavigationRequest> asked;
    view->setNavigationPolicy([&asked](const tk::NavigationRequest& request) {
      asked << request;
      return true;
    });
    connect(view, &tk::WebView::newWindowRequested, this,
            [](tk::NewWindowRequest& request) { request.openAsPopup = true; });
    // From a page already shown, as the mailbox is.
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    view->load(server_.url("/letter"));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    asked.clear();
    const QUrl led = server_.url(target);
    if (popup) {
      // The page's script opens it, as a web-mail opens its windows.
      runScript(view, QStringLiteral("window.open('%1', 'mail', 'width=600,height=400')").arg(page));
    } else {
      view->load(server_.url(page));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(asked.begin(), asked.end(), [&](const auto& one) { return one.url == led; }),
                             20000);
    const auto to = std::find_if(asked.begin(), asked.end(), [&](const auto& one) { return one.url == led; });
    QCOMPARE(to->inPopup, popup);
    QCOMPARE(to->kind == tk::NavigationKind::Redirect && to->awaitingCommit, servers);
    if (!popup) QTRY_COMPARE_WITH_TIMEOUT(view->url(), led, 10000);
    delete view;
  }

  // Leaving a page lets it ask first (beforeunload): without a handler it may
  // be left at once; with one, the user's answer decides.
  void leavingAsksThePage() {
    tk::WebView* view = createView({});
    QList<tk::ScriptDialog::Kind> asked;
    bool stay = true;
    view->setScriptDialogHandler([&](tk::ScriptDialog dialog) -> QCoro::Task<tk::ScriptDialogAnswer> {
      asked << dialog.kind;
      co_return tk::ScriptDialogAnswer{!stay, {}};
    });
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    view->load(server_.url("/letter"));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    std::optional<bool> leave;
    view->requestLeave([&leave](bool answer) { leave = answer; });
    QTRY_VERIFY_WITH_TIMEOUT(leave.has_value(), 5000);
    QCOMPARE(*leave, true);
    QVERIFY(asked.isEmpty());

    evaluate(view, "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; }); 1");
    // The engine asks only on a page the user has used.
    // The widget that takes the page's input: the end of the focus proxies.
    QWidget* target = view;
    while (target->focusProxy()) target = target->focusProxy();
    QVERIFY(mivra::test::activate(&parent_));
    for (int click = 0; click < 20 && !evaluate(view, "navigator.userActivation.hasBeenActive").toBool(); ++click) {
      QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(300, 300));
      QTest::qWait(100);
    }
    QVERIFY(evaluate(view, "navigator.userActivation.hasBeenActive").toBool());
    for (const bool answer : {true, false}) {
      stay = answer;
      leave.reset();
      view->requestLeave([&leave](bool given) { leave = given; });
      QTRY_VERIFY_WITH_TIMEOUT(leave.has_value(), 5000);
      QCOMPARE(*leave, !stay);
      QCOMPARE(asked.last(), tk::ScriptDialog::Kind::LeavePage);
    }
    delete view;
  }

  // Nothing that the cache keeps, a page's resource or an attachment saved
  // or declined, is written into the profile's folders; the cache still
  // serves a page's resource again without the server.
  void theCacheWritesNothingToDisk() {
    tk::WebView* view = createView({});
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    Downloads downloads;
    QTemporaryDir saved;
    downloads.handle(view);
    view->load(server_.url("/with-image/1"));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    const int served = cachedServed_;
    QVERIFY(served > 0);
    view->load(server_.url("/with-image/2"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 2, 20000);
    QCOMPARE(cachedServed_.load(), served);

    for (const QString& name : {QStringLiteral("declined"), QStringLiteral("saved")}) {
      downloads.folder = name == QLatin1String("saved") ? saved.path() : QString();
      const qsizetype asked = downloads.requests.size();
      evaluate(view, QStringLiteral("location.href = '/attachment/%1'; 1").arg(name));
      QTRY_COMPARE_WITH_TIMEOUT(downloads.requests.size(), asked + 1, 10000);
      if (!downloads.folder.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!downloads.started.isEmpty() && downloads.started.last() &&
                                     downloads.started.last()->isFinished(),
                                 10000);
        QVERIFY(downloads.started.last()->succeeded());
      }
    }
    // The disk cache writes its entries a moment after a transfer.
    QTest::qWait(3000);
    const QWebEngineProfile* profile = view->findChild<QWebEngineView*>()->page()->profile();
    for (const QString& folder : {profile->cachePath(), profile->persistentStoragePath()}) {
      for (const char* marker : {"cached-page-marker", "attachment-declined-marker", "attachment-saved-marker"}) {
        QCOMPARE(filesHolding(folder, QString::fromLatin1(marker)), QStringList());
      }
    }
    delete view;
  }

  // What the engine keeps of an account that is gone: its cookies, the
  // cache, and the storage of its server's pages, all go. A session cookie
  // set after that stays.
  void forgettingASite() {
    tk::WebView* view = createView({});
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    view->load(server_.url("/page"));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    evaluate(view, "localStorage.setItem('kept', 'yes'); document.cookie = 'kept=yes; max-age=3600'; 1");
    view->load(server_.url("/with-image/1"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 2, 20000);
    QCOMPARE(evaluate(view, "localStorage.getItem('kept') + ' ' + document.cookie").toString(),
             QStringLiteral("yes kept=yes"));
    const int served = cachedServed_;

    bool done = false;
    registry_->lookup<tk::WebViewProvider>()->forgetSite(server_.url("/").adjusted(QUrl::RemovePath),
                                                         [&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    view->load(server_.url("/with-image/2"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 3, 20000);
    QCOMPARE(cachedServed_.load(), served + 1);  // not from the cache
    view->load(server_.url("/page"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 4, 20000);
    QCOMPARE(evaluate(view, "String(localStorage.getItem('kept')) + ' ' + document.cookie").toString(),
             QStringLiteral("null "));
    evaluate(view, "document.cookie = 'session=new'; 1");
    QTest::qWait(2000);
    view->load(server_.url("/page"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 5, 20000);
    QCOMPARE(evaluate(view, "document.cookie").toString(), QStringLiteral("session=new"));
    delete view;
  }

  // Leaving asks the pop-ups too, before the view's own page: 留下 in one
  // keeps everything; 离开 closes it, and then the view's page is asked. The
  // pop-up's own close (Escape) asks its page as well.
  void leavingAsksThePopupsToo() {
    tk::WebView* view = createView({});
    connect(view, &tk::WebView::newWindowRequested, this,
            [](tk::NewWindowRequest& request) { request.openAsPopup = true; });
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    view->load(server_.url("/opener"));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    runScript(view, "document.getElementById('compose').click()");
    QPointer<QWidget> popup;
    QTRY_VERIFY_WITH_TIMEOUT(
        popup = [this]() -> QWidget* {
          for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != &parent_ && window->isVisible() && window->findChild<QWebEngineView*>()) return window;
          }
          return nullptr;
        }(),
        10000);
    QWebEnginePage* page = popup->findChild<QWebEngineView*>()->page();
    QTRY_COMPARE_WITH_TIMEOUT(page->url(), server_.url("/letter"), 10000);
    const auto inPopup = [page](const QString& script) {
      std::optional<QVariant> result;
      page->runJavaScript(script, [&result](const QVariant& value) { result = value; });
      for (int wait = 0; wait < 100 && !result; ++wait) QTest::qWait(50);
      return result.value_or(QVariant());
    };
    QTRY_COMPARE_WITH_TIMEOUT(inPopup("document.readyState").toString(), QStringLiteral("complete"), 10000);
    inPopup("addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; }); 1");
    QWidget* target = popup->findChild<QWebEngineView*>();
    while (target->focusProxy()) target = target->focusProxy();

    // Escape in the pop-up (its own close), then the leave the view asks for.
    const std::pair<bool, QString> cases[] = {{true, QStringLiteral("留下")},
                                              {false, QStringLiteral("留下")},
                                              {false, QStringLiteral("离开")}};
    for (const auto& [escape, button] : cases) {
      // The engine asks only a page that the user has used since it last asked.
      QVERIFY(mivra::test::activate(popup));
      inPopup("window.clicked = false; addEventListener('click', () => window.clicked = true); 1");
      for (int click = 0; click < 20 && !inPopup("window.clicked").toBool(); ++click) {
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::qWait(100);
      }
      QVERIFY(inPopup("window.clicked").toBool());
      // The pop-up's own question, answered as the user would.
      QTimer answerer;
      QString asked;
      connect(&answerer, &QTimer::timeout, this, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
          auto* box = qobject_cast<QMessageBox*>(window);
          if (!box || !box->isVisible()) continue;
          asked = box->windowTitle();
          for (QAbstractButton* choice : box->buttons()) {
            if (choice->text() == button) choice->click();
          }
        }
      });
      answerer.start(50);
      if (escape) {
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(asked, QStringLiteral("要离开此页面吗？"), 10000);
        QTest::qWait(300);
        QVERIFY(popup && popup->isVisible());
        continue;
      }
      std::optional<bool> leave;
      view->requestLeave([&leave](bool given) { leave = given; });
      QTRY_VERIFY_WITH_TIMEOUT(leave.has_value(), 10000);
      QCOMPARE(asked, QStringLiteral("要离开此页面吗？"));
      QCOMPARE(*leave, button == QStringLiteral("离开"));
      if (button == QStringLiteral("留下")) QVERIFY(popup && popup->isVisible());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!popup, 5000);
    delete view;
  }

  // Pop-ups that the application takes open in a window of their own over the
  // same profile, titled with the page's title; the opener stays. The same
  // address again brings that window forward; F5 and Ctrl+P work in it. One
  // closes on Escape; a print view closes itself once its print has ended; what a
  // pop-up downloads reaches the application; one whose link was a download
  // closes.
  void popups() {
    tk::WebView* view = createView({});
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    Downloads downloads;
    downloads.handle(view);
    QList<QUrl> asked;
    connect(view, &tk::WebView::newWindowRequested, this, [&asked](tk::NewWindowRequest& request) {
      asked << request.url;
      request.openAsPopup = true;
    });
    view->load(server_.url("/opener"));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    const auto popup = [this]() -> QWidget* {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &parent_ && window->isVisible() && window->findChild<QWebEngineView*>()) return window;
      }
      return nullptr;
    };

    runScript(view, "document.getElementById('raw').click()");
    QTRY_VERIFY_WITH_TIMEOUT(popup(), 10000);
    QCOMPARE(asked, QList<QUrl>{server_.url("/raw")});
    QWidget* raw = popup();
    QTRY_COMPARE_WITH_TIMEOUT(raw->windowTitle(), QStringLiteral("原始邮件"), 10000);
    // The same address again: that window, not a second one on top of it.
    runScript(view, "document.getElementById('raw').click()");
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 10000);
    QTest::qWait(500);
    int windows = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window != &parent_ && window->isVisible() && window->findChild<QWebEngineView*>()) ++windows;
    }
    QCOMPARE(windows, 1);
    asked.removeLast();
    QCOMPARE(view->url(), server_.url("/opener"));
    QVERIFY(raw->width() < parent_.width() || raw->width() <= 900);
    raw->findChild<QWebEngineView*>()->page()->runJavaScript("document.getElementById('file').click()");
    QTRY_COMPARE_WITH_TIMEOUT(downloads.requests.size(), 1, 10000);
    QCOMPARE(downloads.requests.first().url, server_.base() + "/files/raw.eml");
    QVERIFY(mivra::test::activate(raw));
    // The mailbox's keys work in a pop-up too: F5 reloads it, Ctrl+P prints it.
    const int before = requests_;
    QTest::keyClick(raw, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(requests_ > before, 10000);
    QTest::keyClick(raw, Qt::Key_P, Qt::ControlModifier);
    QPrintDialog* printing = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((printing = raw->findChild<QPrintDialog*>()) && printing->isVisible(), 10000);
    printing->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!raw->findChild<QPrintDialog*>() || !raw->findChild<QPrintDialog*>()->isVisible(), 5000);
    // Ctrl+F finds in the pop-up's page; Escape closes the find bar first,
    // then the window. Ctrl+plus, Ctrl+minus and Ctrl+0 zoom its page.
    QWebEngineView* rawView = raw->findChild<QWebEngineView*>();
    QTest::keyClick(raw, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* findField = nullptr;
    QTRY_VERIFY((findField = raw->findChild<QLineEdit*>("findField")) && findField->isVisible() &&
                findField->hasFocus());
    QInputMethodEvent typed;  // as an input method types Chinese
    typed.setCommitString(QStringLiteral("附件"));
    QApplication::sendEvent(findField, &typed);
    // The page may still be reloading (F5 above): Enter searches again.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          QStringList counts;
          for (auto* label : raw->findChildren<QLabel*>()) counts << label->text();
          if (counts.contains(QStringLiteral("1/1"))) return true;
          QTest::keyClick(findField, Qt::Key_Return);
          return false;
        }(),
        5000);
    QTest::keyClick(findField, Qt::Key_Escape);
    QTRY_VERIFY(!findField->isVisible());
    QVERIFY(popup());
    QTest::keyClick(raw, Qt::Key_Plus, Qt::ControlModifier);
    QTRY_COMPARE(rawView->zoomFactor(), 1.1);
    QTest::keyClick(raw, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(raw, Qt::Key_Minus, Qt::ControlModifier);
    QTRY_COMPARE(rawView->zoomFactor(), 0.9);
    QTest::keyClick(raw, Qt::Key_0, Qt::ControlModifier);
    QTRY_COMPARE(rawView->zoomFactor(), 1.0);
    QTest::keyClick(raw, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!popup(), 5000);

    // A link with a target whose answer is a download: the window it opened
    // goes once the download has been handed over.
    runScript(view, "document.getElementById('view').click()");
    QTRY_COMPARE_WITH_TIMEOUT(downloads.requests.size(), 2, 10000);
    QCOMPARE(downloads.requests.last().url, server_.base() + "/files/view.pdf");
    QTRY_VERIFY_WITH_TIMEOUT(!popup(), 5000);

    runScript(view, "document.getElementById('print').click()");
    QPrintDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = popup() ? popup()->findChild<QPrintDialog*>() : nullptr) && dialog->isVisible(),
                             10000);
    QVERIFY(popup());  // waits for its print before it closes
    dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!popup(), 5000);
    QCOMPARE(view->url(), server_.url("/opener"));
    delete view;
  }

  // A function that failed half-way leaves its view behind; the profile must
  // not outlive it at the end.
  void cleanup() { qDeleteAll(parent_.findChildren<tk::WebView*>(Qt::FindDirectChildrenOnly)); }

 private:
  tk::WebView* createView(const tk::WebViewSettings& settings) {
    if (!registry_) {
      registry_ = std::make_unique<tk::PluginRegistry>(&parent_);
      host::registerNativePlugins(registry_.get());
    }
    tk::WebView* view = registry_->lookup<tk::WebViewProvider>()->createWebView(settings, &parent_);
    parent_.resize(800, 600);
    view->resize(800, 600);
    // A child made after its parent is shown stays hidden until shown itself.
    view->show();
    parent_.show();
    return view;
  }

  // The files under `directory` that hold `marker`.
  static QStringList filesHolding(const QString& directory, const QString& marker) {
    QStringList holding;
    QDirIterator files(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(marker.toUtf8())) holding << file.fileName();
    }
    return holding;
  }

  // The value of `script` in the view's page.
  static QVariant evaluate(tk::WebView* view, const QString& script) {
    std::optional<QVariant> result;
    view->findChild<QWebEngineView*>()->page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
    return result.value_or(QVariant());
  }

  static void runScript(tk::WebView* view, const QString& script) {
    // Through the address bar of the page: a javascript: URL runs in the page.
    view->load(QUrl(QStringLiteral("javascript:") + script));
  }
  void remember(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    seen_[key] = value;
  }
  std::string recalled(const std::string& key) {
    std::lock_guard lock(mutex_);
    return seen_[key];
  }

  TestHttpServer server_;
  QWidget parent_;
  std::unique_ptr<tk::PluginRegistry> registry_;
  std::mutex mutex_;
  std::map<std::string, std::string> seen_;
  std::atomic<int> basicHits_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> fileRequests_{0};
  std::atomic<int> cachedServed_{0};
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Mivra"));  // as the program names itself
  host::installTranslations();
  WebViewTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_web_view.moc"
