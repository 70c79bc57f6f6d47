#include "app/shell/plugins.h"
#include "app/mailbox/webview.h"
#include "host/plugins/native_plugins.h"
#include "tests/support/fake_file_picker.h"
#include "tests/support/http_server.h"
#include "tests/support/stderr_capture.h"
#include "toolkit/app_root.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"
#include "toolkit/web_view.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using namespace mivra;
using namespace std::chrono_literals;

namespace {

// Closing the application, steered: the test only counts the requests.
struct CountingWindowManager final : tk::WindowManager {
  int closes = 0;
  void closeApplication() override { ++closes; }
};

QWidget* innermost(QWidget* widget) {
  while (widget->focusProxy()) widget = widget->focusProxy();
  return widget;
}

}  // namespace

// The mailbox screen over the real web engine and a local mail server.
class WebViewPageTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    auto& http = server_.server();
    http.Get("/src/boxList.php", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(
          "<html><body style='margin:0'>"
          "<a id='blank' target='_blank' href='/page2' style='display:block;height:200px'>新窗口</a>"
          "<a id='next' href='/page2'>下一页</a>"
          "<a id='dl' href='/download?id=7&filename=%E4%BD%A0%E5%A5%BD.txt'>附件</a>"
          "</body></html>",
          "text/html");
    });
    http.Get("/page2", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body>第二页</body></html>", "text/html");
    });
    http.Get("/download", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"x.txt\"");
      response.set_content("attachment", "application/octet-stream");
    });
    server_.start();

    registry_.registrarForPlugin(tk::FilePicker::kPluginKey)->publish(std::make_unique<FakeFilePicker>());
    new host::WebViewPlugin(registry_.registrarForPlugin(tk::WebViewProvider::kPluginKey));
    registry_.registrarForPlugin(tk::WindowManager::kPluginKey)->publish(std::make_unique<CountingWindowManager>());
    tk::PluginRegistry::setCurrent(&registry_);
    registerPlugins();
    picker_ = static_cast<FakeFilePicker*>(findPlatformService<tk::FilePicker>());
    windows_ = registry_.lookup<CountingWindowManager>();
  }

  void init() {
    view_ = std::make_unique<tk::ViewController>(QString(), nullptr);
    tk::PluginRegistry::setCurrent(&registry_);
    view_->resize(800, 600);
    view_->show();
    tk::AppConfig config;
    config.home = [this] {
      page_ = new WebViewPage(mailboxUrl(), "T0k3n", "a@b.cn");
      page_->setClock([this] { return now_; });
      return page_;
    };
    console_ = std::make_unique<StderrCapture>();
    tk::runApp(config);
    bar_ = page_->findChild<QProgressBar*>();
    windows_->closes = 0;
    picker_->requests.clear();
  }
  void cleanup() {
    console_.reset();
    view_.reset();
  }

  void progressBarAndLoadLines() {
    // Shown, empty, from the first frame.
    QCOMPARE(page_->progress(), 0.0);
    QVERIFY(bar_->isVisibleTo(page_));
    QCOMPARE(bar_->value(), 0);
    waitForLoad();
    QVERIFY(!bar_->isVisibleTo(page_));

    const QStringList lines = console_->lines();
    const QString masked = server_.base() + "/src/boxList.php?ClientToken=******&username=a@b.cn";
    QCOMPARE(lines.first(), QStringLiteral("onLoadStart: ") + masked);
    QVERIFY(lines.contains(QStringLiteral("onLoadStop: ") + masked));
    QVERIFY(!lines.filter(QStringLiteral("onProgressChanged: ")).isEmpty());
    for (const QString& line : lines) QVERIFY2(!line.contains("T0k3n"), qPrintable(line));

    // 10, 55, 100: the bar stays at 0.55 until the load stops.
    tk::WebView* web = page_->webViewController();
    emit web->loadStarted(QUrl(mailboxUrl()));
    for (int percent : {10, 55, 100}) emit web->progressChanged(percent);
    QCOMPARE(page_->progress(), 0.55);
    QCOMPARE(bar_->value(), 550);
    QVERIFY(bar_->isVisibleTo(page_));
    emit web->loadStopped(QUrl(mailboxUrl()));
    QCOMPARE(page_->progress(), 1.0);
    QVERIFY(!bar_->isVisibleTo(page_));
  }

  void backGoesThroughTheWebHistoryFirst() {
    waitForLoad();
    tk::WebView* web = page_->webViewController();
    web->load(server_.url("/page2"));
    QTRY_COMPARE_WITH_TIMEOUT(web->url(), server_.url("/page2"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(web->canGoBack(), 10000);
    page_->handleBackRequest();
    QTRY_COMPARE_WITH_TIMEOUT(web->url().path(), QStringLiteral("/src/boxList.php"), 10000);
    QVERIFY(!page_->lastBackPressAt());
    QVERIFY(!tk::Navigator::root()->notice());
  }

  // Without history: the first request shows the notice; another one less than
  // 2,000,000 µs later closes the application; 2 s or more later, the notice again.
  void pressAgainToQuit() {
    waitForLoad();
    now_ = 100s;
    page_->handleBackRequest();
    QCOMPARE(noticeText(), QStringLiteral("再按一次退出应用"));
    QCOMPARE(page_->lastBackPressAt(), std::optional<std::chrono::microseconds>(100s));
    now_ += 2s;  // exactly 2 s: not yet a quit
    page_->handleBackRequest();
    QCOMPARE(windows_->closes, 0);
    QCOMPARE(page_->lastBackPressAt(), std::optional<std::chrono::microseconds>(102s));
    now_ += 1999999us;
    page_->handleBackRequest();
    QCOMPARE(windows_->closes, 1);
  }

  // The Back key sequence and the mouse's back button reach the screen.
  void backRequestsFromKeyboardAndMouse() {
    waitForLoad();
    now_ = 10s;
    QWidget* target = innermost(page_->webViewController());
    QTest::mouseClick(target, Qt::BackButton, {}, QPoint(400, 400));
    QCOMPARE(page_->lastBackPressAt(), std::optional<std::chrono::microseconds>(10s));
    now_ = 11s;
    const QKeySequence back = QKeySequence::keyBindings(QKeySequence::Back).value(0);
    QVERIFY(!back.isEmpty());
    QApplication::setActiveWindow(view_.get());
    target->setFocus();
    QTest::keySequence(target, back);
    QCOMPARE(windows_->closes, 1);
  }

  void downloadLinkReachesTheSaveDialogDecoded() {
    waitForLoad();
    picker_->answer.reset();  // the user cancels
    page_->webViewController()->load(QUrl("javascript:document.getElementById('dl').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(picker_->requests.size(), 1, 10000);
    QCOMPARE(picker_->requests[0].fileName, QStringLiteral("你好.txt"));
  }

  void newWindowLinkStaysInTheView() {
    waitForLoad();
    tk::WebView* web = page_->webViewController();
    QTRY_VERIFY_WITH_TIMEOUT(innermost(web) != web, 10000);
    QTest::mouseClick(innermost(web), Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_COMPARE_WITH_TIMEOUT(web->url(), server_.url("/page2"), 10000);
    QVERIFY(web->canGoBack());
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); }), 1);
  }

 private:
  QString mailboxUrl() const { return server_.base() + "/src/boxList.php?ClientToken=T0k3n&username=a@b.cn"; }

  void waitForLoad() { QTRY_VERIFY_WITH_TIMEOUT(page_->progress() == 1.0, 20000); }

  QString noticeText() const {
    auto* notice = qobject_cast<QLabel*>(tk::Navigator::root()->notice());
    return notice ? notice->text() : QString();
  }

  TestHttpServer server_;
  tk::PluginRegistry registry_;
  FakeFilePicker* picker_ = nullptr;
  CountingWindowManager* windows_ = nullptr;
  std::unique_ptr<tk::ViewController> view_;
  std::unique_ptr<StderrCapture> console_;
  WebViewPage* page_ = nullptr;
  QProgressBar* bar_ = nullptr;
  std::chrono::microseconds now_{0};
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  WebViewPageTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_webview_page.moc"
