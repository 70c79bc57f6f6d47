#include "app/shell/plugins.h"
#include "app/mailbox/download_transfer.h"
#include "app/mailbox/webview.h"
#include "tests/support/gzip.h"
#include "tests/support/fake_file_picker.h"
#include "tests/support/http_server.h"
#include "tests/support/stderr_capture.h"
#include "toolkit/app_root.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"

#include <QDir>
#include <QLabel>
#include <QNetworkCookie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

#include <atomic>
#include <thread>

using namespace mivra;
using namespace std::chrono_literals;

namespace {

const std::string kBody2048 = std::string(1024, 'a') + std::string(1024, 'b');

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The texts of the dialogs open on the root navigator, one string per dialog.
QStringList openDialogs() {
  QStringList result;
  for (tk::Route* route : tk::Navigator::root()->dialogs()) {
    QStringList texts;
    for (auto* label : route->widget()->findChildren<QLabel*>()) texts << label->text();
    result << texts.join(u'|');
  }
  return result;
}

}  // namespace

// Attachment downloads against a real local HTTP server; only the save dialog
// is steered by the test.
class DownloadTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    auto& http = server_.server();
    http.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
      ++hits_;
      lastToken_ = request.get_param_value("ClientToken");
      // A declared length and the body in two pieces, apart in time.
      response.set_content_provider(kBody2048.size(), "application/octet-stream",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) std::this_thread::sleep_for(150ms);
                                      sink.write(kBody2048.data() + offset, 1024);
                                      return true;
                                    });
    });
    http.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 3000) {
          sink.done();
        } else {
          std::this_thread::sleep_for(50ms);
          sink.write(std::string(1000, 'c').data(), 1000);
        }
        return true;
      });
    });
    http.Get("/gzip", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Encoding", "gzip");
      response.set_content(testsupport::gzip(std::string(300000, 'z')), "application/octet-stream");
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    http.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
    });
    // What a web-mail server answers a fetch of a session that has ended: its
    // sign-in page, with 200.
    const auto signInPage = [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body><form><INPUT name=u><input TYPE='password' name=p></form></body></html>",
                           "text/html; charset=utf-8");
    };
    http.Get("/signin-page", signInPage);
    http.Get("/to-signin", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/signin-page");
    });
    http.Get("/plain-page", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body>出错了</body></html>", "text/html");
    });
    http.Get("/report.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"report.html\"");
      response.set_content("<html><body>报告</body></html>", "text/html");
    });
    // A session kept in a cookie only: the file with it, the sign-in page without.
    http.Get("/cookie-file", [signInPage](const httplib::Request& request, httplib::Response& response) {
      if (request.get_header_value("Cookie").find("session=c00kie") == std::string::npos) {
        return signInPage(request, response);
      }
      response.set_content(kBody2048, "application/pdf");
    });
    http.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      const int left = std::stoi(request.matches[1]);
      response.set_redirect(left > 1 ? "/hop/" + std::to_string(left - 1) + "?filename=r.txt" : "/small");
    });
    http.Get("/to-chunked", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/chunked?filename=c.bin");  // with a length of its own: 0
    });
    http.Get("/small", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("small", "text/plain");
    });
    http.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
      // Declares 10000 bytes, sends 1000, then drops the connection.
      response.set_content_provider(10000, "application/octet-stream",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) return false;
                                      sink.write(std::string(1000, 'x').data(), 1000);
                                      return true;
                                    });
    });
    http.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("first", 5);
        for (int i = 0; i < 100 && !stopping_; ++i) std::this_thread::sleep_for(20ms);
        return false;
      });
    });
    http.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
      // Half of a declared length, then nothing until the test ends the run.
      response.set_content_provider(kBody2048.size(), "application/octet-stream",
                                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) {
                                        for (int i = 0; i < 250 && !stopping_; ++i) std::this_thread::sleep_for(20ms);
                                        return false;
                                      }
                                      sink.write(kBody2048.data(), 1024);
                                      return true;
                                    });
    });
    http.Get("/late", [this](const httplib::Request&, httplib::Response& response) {
      for (int i = 0; i < 100 && !stopping_; ++i) std::this_thread::sleep_for(20ms);
      response.set_content("late", "text/plain");
    });
    server_.start();
    other_.server().Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
      lastToken_ = request.has_param("ClientToken") ? "present" : "absent";
      response.set_content("elsewhere", "text/plain");
    });
    other_.start();
  }

  void cleanupTestCase() {
    stopping_ = true;
    server_.stop();
    other_.stop();
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    view_ = std::make_unique<tk::ViewController>(QString(), nullptr);
    view_->resize(800, 600);
    view_->show();
    auto picker = std::make_unique<FakeFilePicker>();
    picker_ = picker.get();
    view_->registrarForPlugin(tk::FilePicker::kPluginKey)->publish(std::move(picker));
    StderrCapture quiet;  // the halves this test does not publish are reported
    registerPlugins();
    picker_->requests.clear();
    picker_->answer = dir_->filePath("saved.bin");
    tk::AppConfig config;
    config.home = [this] {
      StderrCapture quiet;  // no web view plugin here: the page says so on the console
      page_ = new WebViewPage(server_.base() + "/src/boxList.php?ClientToken=T0k3n&username=a@b.cn", "T0k3n",
                              "a@b.cn");
      return page_;
    };
    tk::runApp(config);
    page_->setDownloadTimeouts({300ms, 300ms});
  }
  void cleanup() { view_.reset(); }

  void progressLinesWithALength() {
    const QStringList lines = run("/file?id=7&filename=%E4%BD%A0%E5%A5%BD.txt");
    QCOMPARE(lines.filter(QStringLiteral("下载进度: ")),
             (QStringList{"下载进度: 1024 / 2048", "下载进度: 50%", "下载进度: 2048 / 2048", "下载进度: 100%"}));
    QCOMPARE(contents(dir_->filePath("saved.bin")), QByteArray::fromStdString(kBody2048));
    QCOMPARE(picker_->requests.size(), 1);
    QCOMPARE(picker_->requests[0].title, QStringLiteral("保存文件"));
    QCOMPARE(picker_->requests[0].fileName, QStringLiteral("你好.txt"));
    QCOMPARE(picker_->requests[0].initialDirectory, qEnvironmentVariable("HOME"));
    QCOMPARE(openDialogs(), QStringList{"下载成功|文件: 你好.txt|位置: " + dir_->filePath("saved.bin")});
    // The token reached the server, and no debug line shows it.
    QCOMPARE(lastToken_, std::string("T0k3n"));
    QVERIFY(lines.contains(QStringLiteral("开始下载: ") + server_.base() +
                           "/file?id=7&filename=%E4%BD%A0%E5%A5%BD.txt&ClientToken=******&username=a@b.cn"));
    for (const QString& line : lines) QVERIFY2(!line.contains("T0k3n"), qPrintable(line));
  }

  void noLengthOrCompressedGivesOnlyCounts_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("chunked") << "/chunked?filename=c.bin" << QByteArray(3000, 'c');
    QTest::newRow("gzip") << "/gzip?filename=z.bin" << QByteArray(300000, 'z');
    // Qt keeps the redirect's "Content-Length: 0" where the final answer sends none.
    QTest::newRow("chunked after a redirect") << "/to-chunked?filename=c.bin" << QByteArray(3000, 'c');
  }
  void noLengthOrCompressedGivesOnlyCounts() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    const QStringList progress = run(path).filter(QStringLiteral("下载进度: "));
    QVERIFY(!progress.isEmpty());
    for (const QString& line : progress) QVERIFY2(line.endsWith(" / -1"), qPrintable(line));
    QVERIFY(progress.last() == QStringLiteral("下载进度: %1 / -1").arg(body.size()));
    QCOMPARE(contents(dir_->filePath("saved.bin")), body);
  }

  void cancelSendsNothing() {
    picker_->answer.reset();
    const int before = hits_;
    const QStringList lines = run("/file?filename=a.txt");
    QCOMPARE(lines, (QStringList{"手动提取的编码文件名: a.txt", "解码后的文件名: a.txt", "下载文件名: a.txt",
                                 "用户取消了保存"}));
    QCOMPARE(hits_.load(), before);
    QVERIFY(openDialogs().isEmpty());
  }

  // The chosen path is touched only by a whole body: whatever fails, what stood
  // there before stays as it was, and no temporary file is left beside it.
  void failuresKeepTheEarlierFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");  // what the error dialog's message starts with
    QTest::addColumn<bool>("existing");    // a file stands at the chosen path before
    QTest::newRow("404 over a file") << "/missing?filename=a.txt" << "下载失败: 文件不存在（HTTP 404）" << true;
    QTest::newRow("403") << "/status/403?filename=a.txt" << "下载失败: 没有权限（HTTP 403）" << true;
    QTest::newRow("401") << "/status/401?filename=a.txt" << "下载失败: 没有权限（HTTP 401）" << true;
    QTest::newRow("500") << "/status/500?filename=a.txt" << "下载失败: 服务器出错（HTTP 500）" << true;
    QTest::newRow("503") << "/status/503?filename=a.txt" << "下载失败: 服务器出错（HTTP 503）" << true;
    QTest::newRow("six redirects") << "/hop/6?filename=a.txt" << "下载失败: 服务器的跳转次数过多" << true;
    QTest::newRow("no headers in time") << "/late?filename=a.txt" << "下载失败: 等待服务器响应超时" << true;
    QTest::newRow("stalled body over a file") << "/stall?filename=a.txt" << "下载失败: 接收数据超时" << true;
    QTest::newRow("cut body over a file") << "/cut?filename=a.txt" << "下载失败: " << true;
    QTest::newRow("cut body, new path") << "/cut?filename=a.txt" << "下载失败: " << false;
  }
  void failuresKeepTheEarlierFile() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(bool, existing);
    const QString target = dir_->filePath("saved.bin");
    if (existing) writeFile(target, "old");

    const QStringList lines = run(path);
    const QStringList dialogs = openDialogs();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs[0].startsWith(QStringLiteral("下载失败|") + message), qPrintable(dialogs[0]));
    QVERIFY(lines.filter(QStringLiteral("_showErrorDialog 下载失败: ")).size() == 1);
    QVERIFY(lines.filter(QStringLiteral("QNetworkAccessManager 错误: ")).size() == 1);
    QCOMPARE(contents(target), existing ? QByteArray("old") : QByteArray("<missing>"));
    QCOMPARE(entries(), existing ? QStringList{"saved.bin"} : QStringList{});
  }

  void successReplacesTheEarlierFileWhole() {
    writeFile(dir_->filePath("saved.bin"), "an older and longer file that the download replaces");
    run("/file?filename=a.txt");
    QCOMPARE(contents(dir_->filePath("saved.bin")), QByteArray::fromStdString(kBody2048));
    QCOMPARE(entries(), QStringList{"saved.bin"});
  }

  // A write that fails midway (the file size limit stands in for a full disk):
  // the error dialog gives the system's reason; the earlier file stays.
  void failedWriteKeepsTheEarlierFile() {
    writeFile(dir_->filePath("saved.bin"), "old");
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1500;
    setrlimit(RLIMIT_FSIZE, &limited);
    const QStringList lines = run("/file?filename=a.txt");
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(openDialogs().value(0), QStringLiteral("下载失败|下载失败: 写入文件失败（文件过大，这个位置存不下）"));
    QCOMPARE(lines.filter(QStringLiteral("QNetworkAccessManager 错误: ")).size(), 1);
    QCOMPARE(contents(dir_->filePath("saved.bin")), QByteArray("old"));
    QCOMPARE(entries(), QStringList{"saved.bin"});
  }

  // Quitting while a body arrives: the run stops, its temporary file goes, and
  // the earlier file stays; no dialog follows.
  void quittingCancelsTheRun() {
    writeFile(dir_->filePath("saved.bin"), "old");
    StderrCapture console;
    page_->setDownloadTimeouts({5s, 5s});  // the quit, not a timeout, ends the run
    auto running = page_->_downloadFileWithPicker(server_.base() + "/held?filename=a.txt&ClientToken=T0k3n");
    QTRY_VERIFY(!console.lines().filter(QStringLiteral("下载进度: 1024 / 2048")).isEmpty());
    cancelAllDownloads();
    page_->setDownloadTimeouts({300ms, 300ms});
    QCoro::waitFor(running);
    QCOMPARE(contents(dir_->filePath("saved.bin")), QByteArray("old"));
    QCOMPARE(entries(), QStringList{"saved.bin"});
    QVERIFY(openDialogs().isEmpty());
  }

  void fiveRedirectsAreFollowed() {
    const QStringList lines = run("/hop/5?filename=a.txt");
    QVERIFY2(contents(dir_->filePath("saved.bin")) == QByteArray("small"), qPrintable(lines.join(u'\n')));
  }

  void fileThatCannotBeCreated() {
    QFile blocker(dir_->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    picker_->answer = dir_->filePath("blocker/sub/a.txt");
    const QStringList lines = run("/file?filename=a.txt");
    QCOMPARE(lines.filter(QStringLiteral("未知错误: ")).size(), 1);
    QVERIFY(openDialogs().value(0).startsWith(QStringLiteral("下载失败|下载失败: ")));
  }

  // The session token is added for the mail server only; a link to another
  // server is fetched as it stands.
  void tokenOnlyForTheMailServer() {
    page_->handleDownloadRequest({other_.base() + "/file?filename=o.txt", {}, {}, nullptr});
    QTRY_VERIFY(!openDialogs().isEmpty() && !openDialogs()[0].startsWith(QStringLiteral("下载中")));
    QCOMPARE(lastToken_, std::string("absent"));
    closeDialogs();
    page_->handleDownloadRequest({server_.base() + "/file?filename=o.txt", {}, {}, nullptr});
    QTRY_VERIFY(!openDialogs().isEmpty() && !openDialogs()[0].startsWith(QStringLiteral("下载中")));
    QCOMPARE(lastToken_, std::string("T0k3n"));
  }

  // Two runs at once: each closes its own progress dialog and shows its own outcome.
  void twoRunsKeepTheirDialogsApart() {
    picker_->answer = dir_->filePath("slow.bin");
    auto slow = page_->_downloadFileWithPicker(server_.base() + "/file?filename=slow.bin");
    picker_->answer = dir_->filePath("fast.bin");
    QCoro::waitFor(page_->_downloadFileWithPicker(server_.base() + "/small?filename=fast.bin"));
    QStringList dialogs = openDialogs();
    QCOMPARE(dialogs.size(), 2);
    QVERIFY(dialogs[0].startsWith(QStringLiteral("下载中|正在下载: slow.bin")));
    QVERIFY(dialogs[1].startsWith(QStringLiteral("下载成功|文件: fast.bin")));
    QCoro::waitFor(slow);
    dialogs = openDialogs();
    QCOMPARE(dialogs.size(), 2);
    QVERIFY(dialogs[0].startsWith(QStringLiteral("下载成功|文件: fast.bin")));
    QVERIFY(dialogs[1].startsWith(QStringLiteral("下载成功|文件: slow.bin")));
  }

  // Never a false success: a web page where a file was offered fails the run
  // and writes nothing, the earlier file staying whole; a sign-in page hands
  // over to the session's handling. A page that is the file (an attachment,
  // or what the engine itself was given as a page) is saved.
  void webPageInsteadOfTheFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("announced");  // the engine's type
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("sessionEnded");
    QTest::newRow("sign-in page where a PDF was offered") << "/signin-page" << "application/pdf" << false << true;
    QTest::newRow("redirect to the sign-in page") << "/to-signin" << "text/html" << false << true;
    QTest::newRow("another page where a file was offered") << "/plain-page" << "application/octet-stream" << false
                                                           << false;
    QTest::newRow("an HTML attachment") << "/report.html" << "text/html" << true << false;
    QTest::newRow("a page the engine was given as one") << "/plain-page" << "text/html" << true << false;
  }
  void webPageInsteadOfTheFile() {
    QFETCH(QString, path);
    QFETCH(QString, announced);
    QFETCH(bool, saved);
    QFETCH(bool, sessionEnded);
    const QString target = dir_->filePath("saved.bin");
    writeFile(target, "old");
    QSignalSpy leave(page_, &WebViewPage::returnToLoginRequested);
    DownloadSource source;
    source.expectation.mimeType = announced;
    const QStringList lines = run(path + "?filename=a.pdf", source);
    if (saved) {
      QVERIFY(openDialogs().value(0).startsWith(QStringLiteral("下载成功|")));
      QVERIFY(contents(target) != "old");
    } else {
      QCOMPARE(openDialogs().value(0), QStringLiteral("下载失败|下载失败: 服务器返回了网页而不是文件，登录可能已过期"));
      QCOMPARE(contents(target), QByteArray("old"));
      QCOMPARE(entries(), QStringList{"saved.bin"});
    }
    // Without a saved password the session's handling goes to the login screen.
    QTRY_COMPARE(leave.size(), sessionEnded ? 1 : 0);
    QTest::qWait(50);
    QCOMPARE(leave.size(), sessionEnded ? 1 : 0);
  }

  // A session kept in a cookie only: the fetch carries the mail server's
  // cookies and gets the file byte for byte; without them, the sign-in page,
  // and a failure.
  void cookieOnlySession() {
    DownloadSource source;
    source.expectation.mimeType = QStringLiteral("application/pdf");
    source.expectation.cookies = QNetworkCookie::parseCookies("session=c00kie; Path=/; HttpOnly");
    QCOMPARE(source.expectation.cookies.size(), 1);
    source.expectation.cookies[0].setDomain(QStringLiteral("127.0.0.1"));
    run("/cookie-file?filename=a.pdf", source);
    QCOMPARE(contents(dir_->filePath("saved.bin")), QByteArray::fromStdString(kBody2048));
    closeDialogs();
    QFile::remove(dir_->filePath("saved.bin"));
    source.expectation.cookies.clear();
    run("/cookie-file?filename=a.pdf", source);
    QCOMPARE(openDialogs().value(0), QStringLiteral("下载失败|下载失败: 服务器返回了网页而不是文件，登录可能已过期"));
    QCOMPARE(entries(), QStringList{});
  }

 private:
  // One run through the mailbox screen; returns the debug lines it wrote.
  QStringList run(const QString& pathAndQuery, DownloadSource source = {}) {
    StderrCapture console;
    QCoro::waitFor(page_->_downloadFileWithPicker(server_.base() + pathAndQuery +
                                                  "&ClientToken=T0k3n&username=a@b.cn", std::move(source)));
    return console.lines();
  }

  void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // The names in the download directory.
  QStringList entries() const {
    return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  void closeDialogs() {
    while (!tk::Navigator::root()->dialogs().empty()) {
      tk::Navigator::root()->removeRoute(tk::Navigator::root()->dialogs().back());
    }
  }

  TestHttpServer server_;
  TestHttpServer other_;
  std::atomic<int> hits_{0};
  std::string lastToken_;
  std::atomic<bool> stopping_{false};
  FakeFilePicker* picker_ = nullptr;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<tk::ViewController> view_;
  WebViewPage* page_ = nullptr;
};

QTEST_MAIN(DownloadTest)
#include "test_download.moc"
