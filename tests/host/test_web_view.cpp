#include "host/plugins/native_plugins.h"
#include "tests/support/http_server.h"
#include "toolkit/web_view.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <mutex>

using namespace mivra;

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

 private:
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
  std::mutex mutex_;
  std::map<std::string, std::string> seen_;
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  WebViewTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_web_view.moc"
