#include "host/plugins/native_plugins.h"
#include "host/process.h"
#include "tests/support/http_server.h"
#include "toolkit/web_view.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <mutex>

using namespace mivra;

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
    auto& http = server_.server();
    http.Get("/page", [this](const httplib::Request& request, httplib::Response& response) {
      remember("agent", request.get_header_value("User-Agent"));
      // No charset: the page is read with the view's default encoding.
      response.set_content(
          "<html><head><title>收件箱</title></head><body>"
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
      response.set_content(
          "<html><body><script>"
          "Notification.requestPermission().then(answer => {"
          "  document.title = answer;"
          "  if (answer != 'granted') return;"
          "  const shown = new Notification('新邮件', {body: '王小明: 第四季度报告'});"
          "  shown.onclick = () => { document.title = 'clicked'; };"
          "});"
          "</script></body></html>",
          "text/html");
    });
    http.Get(R"(/files/.*)", [](const httplib::Request&, httplib::Response& response) {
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
    QSignalSpy downloads(view, &tk::WebView::downloadRequested);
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

    // A download goes to the application, escapes intact; the engine saves nothing.
    runScript(view, "document.getElementById('file').click()");
    QTRY_VERIFY_WITH_TIMEOUT(!downloads.isEmpty(), 10000);
    QCOMPARE(downloads.first().first().toString(), server_.base() + "/files/a%2Fb.txt?filename=%E4%BD%A0.txt");
    delete view;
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
      dialog->accept();
      QTRY_VERIFY_WITH_TIMEOUT(!written.isEmpty(), 20000);
      QVERIFY(written.first().at(1).toBool());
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
    settings.notificationOrigin = QUrl(server_.base());
    tk::WebView* view = createView(settings);
    view->load(server_.url("/notify"));
    auto* engine = view->findChild<QWebEngineView*>();
    QTRY_COMPARE_WITH_TIMEOUT(engine->title(), QStringLiteral("granted"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(service.shown.size(), 1, 10000);
    QCOMPARE(service.shown[0], (QStringList{"Mivra", "新邮件", "王小明: 第四季度报告"}));
    // Activating it tells the page.
    service.activate(1);
    QTRY_COMPARE_WITH_TIMEOUT(engine->title(), QStringLiteral("clicked"), 10000);

    view->load(QUrl(QStringLiteral("http://localhost:%1/notify").arg(server_.port())));
    QTRY_COMPARE_WITH_TIMEOUT(engine->title(), QStringLiteral("denied"), 20000);
    QCOMPARE(service.shown.size(), 1);
    delete view;
  }

  // The engine's own pages speak the application's language: Chinese where the
  // system names none (this test runs without one, as scripts/test does).
  void enginePagesInTheApplicationsLanguage() {
    tk::WebView* view = createView({});
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 closed = probe.serverPort();
    probe.close();
    QSignalSpy stopped(view, &tk::WebView::loadStopped);
    view->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed)));
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 20000);
    auto* engine = view->findChild<QWebEngineView*>();
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          engine->page()->toPlainText([&text](const QString& plain) { text = plain; });
          return !text.isEmpty();
        }(),
        10000);
    if (QLocale().language() == QLocale::Chinese) {
      QVERIFY2(text.contains(QStringLiteral("无法")), qPrintable(text.left(200)));
    }
    delete view;
  }

 private:
  tk::WebView* createView(const tk::WebViewSettings& settings) {
    if (!registry_) {
      registry_ = std::make_unique<tk::PluginRegistry>(&parent_);
      host::registerNativePlugins(registry_.get());
    }
    tk::WebView* view = registry_->lookup<tk::WebViewProvider>()->createWebView(settings, &parent_);
    parent_.resize(800, 600);
    view->resize(800, 600);
    parent_.show();
    return view;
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
