#include "app/mailbox/download_file.h"
#include "app/mailbox/download_transfer.h"
#include "app/mailbox/webview.h"
#include "app/shell/plugins.h"
#include "tests/support/fake_file_picker.h"
#include "tests/support/stderr_capture.h"
#include "toolkit/app_root.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"
#include "toolkit/web_view.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace mivra;
using namespace std::chrono_literals;

namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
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

// True once a run's outcome shows (its progress dialog has gone).
bool outcomeShown() {
  const QStringList dialogs = openDialogs();
  return !dialogs.isEmpty() && !dialogs.last().startsWith(QStringLiteral("下载中"));
}

// The engine's download, steered by the test: it writes what it is given to
// the engine's own partial file, and on completion renames it to the path
// the run decided, as the engine does. Like the engine's, it removes both
// files when it goes.
class SteeredDownload final : public tk::EngineDownload {
 public:
  explicit SteeredDownload(QString path) : path_(std::move(path)) {}
  ~SteeredDownload() override {
    QFile::remove(path_ + QStringLiteral(".download"));
    QFile::remove(path_);
  }

  QString path() const override { return path_; }
  qint64 received() const override { return received_; }
  qint64 total() const override { return total_; }
  bool isFinished() const override { return finished_; }
  bool succeeded() const override { return finished_ && failure_.isEmpty(); }
  QString failure() const override { return failure_; }
  QString technicalFailure() const override { return QStringLiteral("steered: ") + failure_; }
  void cancel() override { cancelled = true; }

  void setTotal(qint64 total) { total_ = total; }
  void receive(const QByteArray& bytes) {
    QFile partial(path_ + QStringLiteral(".download"));
    QVERIFY(partial.open(QIODevice::Append));
    partial.write(bytes);
    received_ += bytes.size();
    emit progressed(received_, total_);
  }
  void complete() {
    QVERIFY(QFile::rename(path_ + QStringLiteral(".download"), path_));
    finished_ = true;
    emit finished();
  }
  void interrupt(const QString& failure) {
    failure_ = failure;
    finished_ = true;
    emit finished();
  }

  bool cancelled = false;

 private:
  QString path_;
  qint64 received_ = 0;
  qint64 total_ = -1;
  bool finished_ = false;
  QString failure_;
};

using Engine = std::function<void(SteeredDownload&)>;

const QByteArray kBody2048 = QByteArray(1024, 'a') + QByteArray(1024, 'b');

// Two pieces of 1024 bytes with a total of 2048, then the end.
void twoPieces(SteeredDownload& engine) {
  engine.setTotal(2048);
  engine.receive(kBody2048.left(1024));
  engine.receive(kBody2048.mid(1024));
  engine.complete();
}

}  // namespace

// A download as the mailbox runs it: the name, the save dialog (steered), the
// place the engine is told to write, and what follows the engine's download
// (steered: the real engine is in the web view's and the program's tests).
class DownloadTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // A home of the test's own: the save dialog opens in its download folder.
    qputenv("HOME", home_.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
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
    picker_->answer = dir_->filePath("saved.bin");
    tk::AppConfig config;
    config.home = [this] {
      StderrCapture quiet;  // no web view plugin here: the page says so on the console
      page_ =
          new WebViewPage("http://127.0.0.1:1/src/boxList.php?ClientToken=T0k3n&username=a@b.cn", "T0k3n", "a@b.cn");
      return page_;
    };
    tk::runApp(config);
    page_->setDownloadTimeouts({300ms});
  }
  void cleanup() {
    view_.reset();
    // Runs that waited on a dialog of the window end from the event loop.
    QCoreApplication::sendPostedEvents();
  }

  // The save dialog opens in the download folder, or in the home folder
  // where there is none.
  void saveDialogOpensInTheDownloadFolder() {
    const QString downloads = home_.filePath("Downloads");
    QDir(downloads).removeRecursively();
    QCOMPARE(getPlatformDownloadPath(), home_.path());
    QVERIFY(QDir().mkpath(downloads));
    QCOMPARE(getPlatformDownloadPath(), downloads);
    run(request("/get.php?id=7&filename=a.txt"), twoPieces);
    QCOMPARE(picker_->requests.value(0).initialDirectory, downloads);
    QDir(downloads).removeRecursively();
  }

  void progressLinesWithALength() {
    const QStringList lines = run(request("/file?id=7&filename=%E4%BD%A0%E5%A5%BD.txt"), twoPieces);
    QCOMPARE(lines.filter(QStringLiteral("下载进度: ")),
             (QStringList{"下载进度: 1024 / 2048", "下载进度: 50%", "下载进度: 2048 / 2048", "下载进度: 100%"}));
    QCOMPARE(contents(dir_->filePath("saved.bin")), kBody2048);
    QCOMPARE(picker_->requests.size(), 1);
    QCOMPARE(picker_->requests[0].title, QStringLiteral("保存文件"));
    QCOMPARE(picker_->requests[0].fileName, QStringLiteral("你好.txt"));
    QCOMPARE(openDialogs(), QStringList{"下载成功|文件: 你好.txt|位置: " + dir_->filePath("saved.bin")});
    // The engine's request stands as the page made it: no token is added.
    QVERIFY(lines.contains(QStringLiteral("开始下载: http://127.0.0.1:1/file?id=7&filename=%E4%BD%A0%E5%A5%BD.txt")));
    QCOMPARE(entries(), QStringList{"saved.bin"});
  }

  // Without a length the lines give the bytes so far only; a total that the
  // engine learns at the end is reported then.
  void noLengthGivesOnlyCounts() {
    QStringList lines = run(request("/chunked?filename=c.bin"), [](SteeredDownload& engine) {
      for (int i = 0; i < 3; ++i) engine.receive(QByteArray(1000, 'c'));
      engine.complete();
    });
    QCOMPARE(lines.filter(QStringLiteral("下载进度: ")),
             (QStringList{"下载进度: 1000 / -1", "下载进度: 2000 / -1", "下载进度: 3000 / -1"}));
    closeDialogs();
    lines = run(request("/late-total?filename=c.bin"), [](SteeredDownload& engine) {
      engine.receive(QByteArray(1000, 'c'));
      engine.setTotal(1000);
      engine.complete();
    });
    QCOMPARE(lines.filter(QStringLiteral("下载进度: ")),
             (QStringList{"下载进度: 1000 / -1", "下载进度: 1000 / 1000", "下载进度: 100%"}));
  }

  // A cancel, or a link the user does not want replaced, tells the engine to
  // write nothing.
  void cancelWritesNothing() {
    picker_->answer.reset();
    StderrCapture console;
    const std::optional<tk::DownloadDecision> decision =
        QCoro::waitFor(page_->handleDownloadRequest(request("/file?filename=a.txt")));
    QVERIFY(!decision);
    QCOMPARE(console.lines(), (QStringList{"手动提取的编码文件名: a.txt", "解码后的文件名: a.txt", "下载文件名: a.txt",
                                           "用户取消了保存"}));
    QVERIFY(openDialogs().isEmpty());
    QCOMPARE(entries(), QStringList{});
  }

  // The chosen path is touched only by a whole body: whatever fails, what stood
  // there before stays as it was, and nothing is left beside it.
  void failuresKeepTheEarlierFile_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");  // the error dialog's; empty: none (quitting)
    QTest::addColumn<bool>("existing");    // a file stands at the chosen path before
    QTest::newRow("interrupted over a file") << 0 << "下载失败: 网络连接中断" << true;
    QTest::newRow("interrupted, new path") << 0 << "下载失败: 网络连接中断" << false;
    QTest::newRow("stalled") << 1 << "下载失败: 接收数据超时（300 毫秒内没有收到新的数据）" << true;
    QTest::newRow("quitting") << 2 << "" << true;
    QTest::newRow("stopped") << 3 << "" << true;  // 取消 on the progress card
  }
  void failuresKeepTheEarlierFile() {
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(bool, existing);
    const QString target = dir_->filePath("saved.bin");
    if (existing) writeFile(target, "old");
    QPointer<SteeredDownload> steered;
    const QStringList lines = run(request("/file?filename=a.txt"), [&](SteeredDownload& engine) {
      steered = &engine;
      engine.receive("half of it");
      if (fault == 0) engine.interrupt(QStringLiteral("网络连接中断"));
      if (fault == 2) cancelAllDownloads();
      if (fault == 3) {
        const std::vector<tk::Route*>& dialogs = tk::Navigator::root()->dialogs();
        QPushButton* stop = dialogs.empty() ? nullptr : dialogs.back()->widget()->findChild<QPushButton*>();
        QVERIFY(stop && stop->text() == QStringLiteral("取消"));
        stop->click();
      }
    });
    if (message.isEmpty()) {
      QTest::qWait(100);
      // Stopped by the user, a notice says so; no dialog.
      QCOMPARE(openDialogs(), fault == 3 ? QStringList{"下载已取消"} : QStringList{});
      QCOMPARE(lines.filter(QStringLiteral("下载已取消: ")).size(), fault == 3 ? 1 : 0);
    } else {
      QCOMPARE(openDialogs(), QStringList{QStringLiteral("下载失败|") + message});
      QCOMPARE(lines.filter(QStringLiteral("_showErrorDialog 下载失败: ")).size(), 1);
      QCOMPARE(lines.filter(QStringLiteral("网页组件下载错误: ")).size(), 1);
    }
    QVERIFY(!steered);  // the engine's download went, and with it its partial file
    QCOMPARE(contents(target), existing ? QByteArray("old") : QByteArray("<missing>"));
    QCOMPARE(entries(), existing ? QStringList{"saved.bin"} : QStringList{});
  }

  // A part file is named after the chosen file, visible, within a file
  // name's 255 bytes, and never one that stands there already.
  void partFileNames_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("standing");
    QTest::addColumn<QString>("part");
    const QString longName = QString(120, QChar(0x62A5)) + QStringLiteral(".pdf");  // 364 bytes
    QTest::newRow("a name") << "报告.pdf" << QStringList{} << "报告.pdf.mivra-part";
    QTest::newRow("taken") << "报告.pdf" << QStringList{"报告.pdf.mivra-part"} << "报告.pdf.2.mivra-part";
    QTest::newRow("taken by the engine's")
        << "a" << QStringList{"a.mivra-part.download", "a.2.mivra-part"} << "a.3.mivra-part";
    QTest::newRow("a hidden name") << ".config" << QStringList{} << "config.mivra-part";
    QTest::newRow("dots alone") << "..." << QStringList{} << "download.mivra-part";
    QTest::newRow("too long") << longName << QStringList{} << QString(76, QChar(0x62A5)) + ".mivra-part";
  }
  void partFileNames() {
    QFETCH(QString, chosen);
    QFETCH(QStringList, standing);
    QFETCH(QString, part);
    for (const QString& name : standing) writeFile(dir_->filePath(name), "x");
    QCOMPARE(asidePathFor(dir_->filePath(chosen)), dir_->filePath(part));
    QVERIFY(QFile::encodeName(part).size() + 9 <= 255);
  }

  // The part files that a crash left are removed at the next start, as far
  // as they are ours; the journal goes with them.
  void leftPartFilesGo() {
    const QString profile = dir_->filePath("profile");
    QVERIFY(QDir().mkpath(profile));
    setPartJournal(profile);
    const auto cleanup = qScopeGuard([] { setPartJournal({}); });
    const QString cut = asidePathFor(dir_->filePath("cut.pdf"));
    writeFile(cut + ".download", "half");
    notePartFile(cut);
    const QString whole = asidePathFor(dir_->filePath("whole.pdf"));
    writeFile(whole, "all of it, not yet in place");
    notePartFile(whole);
    const QString ended = asidePathFor(dir_->filePath("ended.pdf"));
    notePartFile(ended);
    forgetPartFile(ended);
    writeFile(ended, "a file of the user's that now bears the name");
    // A journal line that names something not ours, and a link named as ours.
    writeFile(dir_->filePath("mine.txt"), "the user's");
    QVERIFY(QFile::link(dir_->filePath("mine.txt"), dir_->filePath("link.mivra-part")));
    QFile journal(profile + "/parts.journal");
    QVERIFY(journal.open(QIODevice::Append));
    journal.write((dir_->filePath("mine.txt") + u'\n' + dir_->filePath("link.mivra-part") + u'\n').toUtf8());
    journal.close();
    QCOMPARE(journal.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    QCOMPARE(removeLeftPartFiles(), 2);
    QCOMPARE(entries(), (QStringList{"ended.pdf.mivra-part", "link.mivra-part", "mine.txt", "profile"}));
    QVERIFY(!QFile::exists(profile + "/parts.journal"));
    QCOMPARE(removeLeftPartFiles(), 0);
  }

  void successReplacesTheEarlierFileWhole() {
    writeFile(dir_->filePath("saved.bin"), "an older and longer file that the download replaces");
    run(request("/file?filename=a.txt"), twoPieces);
    QCOMPARE(contents(dir_->filePath("saved.bin")), kBody2048);
    QCOMPARE(entries(), QStringList{"saved.bin"});
  }

  // A place that cannot take the file says so before anything is asked of
  // the engine.
  void folderThatCannotBeMade() {
    writeFile(dir_->filePath("blocker"), "a file, not a folder");
    picker_->answer = dir_->filePath("blocker/sub/a.txt");
    StderrCapture console;
    QVERIFY(!QCoro::waitFor(page_->handleDownloadRequest(request("/file?filename=a.txt"))));
    QCOMPARE(console.lines().filter(QStringLiteral("未知错误: ")).size(), 1);
    QCOMPARE(openDialogs(), QStringList{"下载失败|下载失败: 无法创建文件夹 " + dir_->filePath("blocker/sub")});
  }

  // A chosen path that is a symbolic link: asked first; the link is replaced
  // then, and the file it pointed at stays as it was.
  void symbolicLinkIsAskedAbout_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("cancelled") << false;
    QTest::newRow("replaced") << true;
  }
  void symbolicLinkIsAskedAbout() {
    QFETCH(bool, replace);
    const QString pointed = dir_->filePath("profile");
    writeFile(pointed, "export PATH=…");
    QVERIFY(QFile::link(pointed, dir_->filePath("saved.bin")));
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
      const auto& dialogs = tk::Navigator::root()->dialogs();
      if (dialogs.empty() || !openDialogs().last().startsWith(QStringLiteral("替换链接？"))) return;
      answerer.stop();
      for (auto* button : dialogs.back()->widget()->findChildren<QPushButton*>()) {
        if (button->text() == (replace ? u"替换链接" : u"取消")) button->click();
      }
    });
    answerer.start(20);
    run(request("/file?filename=a.txt"), twoPieces);
    QCOMPARE(contents(pointed), QByteArray("export PATH=…"));
    QCOMPARE(QFileInfo(dir_->filePath("saved.bin")).isSymLink(), !replace);
    if (replace) QCOMPARE(contents(dir_->filePath("saved.bin")), kBody2048);
  }

  // Two runs at once: each closes its own progress dialog and shows its own outcome.
  void twoRunsKeepTheirDialogsApart() {
    picker_->answer = dir_->filePath("slow.bin");
    QPointer<SteeredDownload> slow;
    start(request("/file?filename=slow.bin"), [&slow](SteeredDownload& engine) {
      slow = &engine;
      engine.receive("part");
    });
    picker_->answer = dir_->filePath("fast.bin");
    start(request("/small?filename=fast.bin"), twoPieces);
    QTRY_COMPARE(openDialogs().size(), 2);
    QTRY_VERIFY(openDialogs()[1].startsWith(QStringLiteral("下载成功|文件: fast.bin")));
    QVERIFY(openDialogs()[0].startsWith(QStringLiteral("下载中|正在下载: slow.bin")));
    slow->receive(" and the rest");
    slow->complete();
    QTRY_VERIFY(openDialogs().size() == 2 && openDialogs()[1].startsWith(QStringLiteral("下载成功|文件: slow.bin")));
    QVERIFY(openDialogs()[0].startsWith(QStringLiteral("下载成功|文件: fast.bin")));
    QCOMPARE(contents(dir_->filePath("slow.bin")), QByteArray("part and the rest"));
  }

  // Never a false success: a web page where a file was offered fails the run
  // and writes nothing, the earlier file staying whole; a sign-in page hands
  // over to the session's handling. A page that is the file is saved.
  void webPageInsteadOfTheFile_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("sessionEnded");
    const QByteArray signIn = "<html><body><form><INPUT name=u><input TYPE='password' name=p></form></body></html>";
    QTest::newRow("sign-in page where a PDF was offered") << "/get?filename=a.pdf"
                                                          << "text/html" << signIn << false << true;
    QTest::newRow("another page where a file was offered")
        << "/get?filename=a.pdf"
        << "text/html; charset=utf-8" << QByteArray("<html>出错了</html>") << false << false;
    QTest::newRow("an HTML attachment") << "/get?filename=report.html"
                                        << "text/html" << signIn << true << false;
    QTest::newRow("a PDF") << "/get?filename=a.pdf"
                           << "application/pdf" << QByteArray("%PDF-1.4") << true << false;
  }
  void webPageInsteadOfTheFile() {
    QFETCH(QString, url);
    QFETCH(QString, type);
    QFETCH(QByteArray, body);
    QFETCH(bool, saved);
    QFETCH(bool, sessionEnded);
    const QString target = dir_->filePath("saved.bin");
    writeFile(target, "old");
    QSignalSpy leave(page_, &WebViewPage::returnToLoginRequested);
    tk::DownloadRequest offered = request(url);
    offered.mimeType = type;
    run(offered, [&body](SteeredDownload& engine) {
      engine.receive(body);
      engine.complete();
    });
    if (saved) {
      QVERIFY(openDialogs().value(0).startsWith(QStringLiteral("下载成功|")));
      QCOMPARE(contents(target), body);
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

 private:
  tk::DownloadRequest request(const QString& pathAndQuery) const {
    tk::DownloadRequest asked;
    asked.url = QStringLiteral("http://127.0.0.1:1") + pathAndQuery;
    asked.mimeType = QStringLiteral("application/octet-stream");
    return asked;
  }

  // Offers `offered` to the mailbox and, where it decides to take it, hands
  // it a steered engine download, which `engine` drives. False when it took
  // none.
  bool start(const tk::DownloadRequest& offered, const Engine& engine) {
    const std::optional<tk::DownloadDecision> decision = QCoro::waitFor(page_->handleDownloadRequest(offered));
    if (!decision) return false;
    // The engine writes beside the chosen path, under its name and an ending of Mivra's.
    [&] {
      QVERIFY(decision->started);
      QCOMPARE(decision->path, *picker_->answer + QStringLiteral(".mivra-part"));
    }();
    auto* download = new SteeredDownload(decision->path);
    decision->started(download);
    engine(*download);
    return true;
  }

  // One run until its outcome shows (a moment, when the application quits);
  // the debug lines it wrote.
  QStringList run(const tk::DownloadRequest& offered, const Engine& engine) {
    StderrCapture console;
    if (start(offered, engine)) {
      if (QTest::currentDataTag() == QByteArray("quitting") || QTest::currentDataTag() == QByteArray("stopped")) {
        QTest::qWait(100);
      } else {
        [] { QTRY_VERIFY(outcomeShown()); }();
      }
    }
    return console.lines();
  }

  // The names in the download directory, hidden ones too.
  QStringList entries() const {
    return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  }

  void closeDialogs() {
    while (!tk::Navigator::root()->dialogs().empty()) {
      tk::Navigator::root()->removeRoute(tk::Navigator::root()->dialogs().back());
    }
  }

  QTemporaryDir home_;
  FakeFilePicker* picker_ = nullptr;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<tk::ViewController> view_;
  WebViewPage* page_ = nullptr;
};

QTEST_MAIN(DownloadTest)
#include "test_download.moc"
