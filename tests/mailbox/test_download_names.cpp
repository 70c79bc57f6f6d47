#include "app/mailbox/download_names.h"
#include "tests/support/stderr_capture.h"

#include <QRegularExpression>
#include <QTest>

using namespace mivra;

namespace {

const QString kServer = QStringLiteral("http://mail.example.cn:889/src/download.php");
const QString kTail = QStringLiteral("&ClientToken=T0k3n&username=a@b.cn");

bool isFallback(const QString& name) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(R"(download_[1-9][0-9]*\.file)"));
  return pattern.match(name).hasMatch();
}

}  // namespace

class DownloadNamesTest : public QObject {
  Q_OBJECT
 private slots:
  void fileNameFromUrl_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("expected");  // empty: the fallback name
    const auto row = [](const char* ending, const QString& expected) {
      QTest::newRow(ending) << QString::fromUtf8(ending) << expected;
    };
    row("?id=3&filename=%E4%BD%A0%E5%A5%BD.txt", QStringLiteral("你好.txt"));
    row("?filename=a%2Fb.txt", "a_b.txt");
    row("?filename=a%3Cb%3E%3F.txt", "a_b__.txt");
    row("?filename=my+file.txt", "my+file.txt");
    row("?filename=my%20file.txt", "my file.txt");
    row("?filename=report%ZZ.pdf", "report%ZZ.pdf");
    row("?filename=%E4%BD.txt", "%E4%BD.txt");
    row("?filename=50%", "50%");
    row("?filename=&x=1&filename=b.txt", "b.txt");
    row("?myfilename=q.txt", "q.txt");
    row("?FileName=q.txt", "");
    row("?id=3", "");
    row("?filename=..%2Fx", ".._x");
    row("?filename=a%5Cb%3A%22c%7C%2A", "a_b__c__");
    row("?filename=Tom%26Jerry.txt", "Tom&Jerry.txt");
    // Strict UTF-8: each stays encoded.
    row("?filename=%C0%AF.txt", "%C0%AF.txt");              // overlong "/"
    row("?filename=%ED%A0%80.txt", "%ED%A0%80.txt");        // encoded surrogate
    row("?filename=%F4%90%80%80.txt", "%F4%90%80%80.txt");  // beyond U+10FFFF
    row("?filename=%80.txt", "%80.txt");                    // unexpected continuation
    row("?filename=ok%E4%BD", "ok%E4%BD");                  // cut off at the very end
    row("?filename=%E4%BD%A0%e5%a5%bd", QStringLiteral("你好"));  // lower-case hex
  }
  void fileNameFromUrl() {
    QFETCH(QString, ending);
    QFETCH(QString, expected);
    const QString name = _getFileNameFromUrl(kServer + ending + kTail);
    if (expected.isEmpty()) {
      QVERIFY2(isFallback(name), qPrintable(name));
    } else {
      QCOMPARE(name, expected);
    }
  }

  void debugLinesOfAnUndecodableName() {
    StderrCapture console;
    _getFileNameFromUrl(kServer + "?filename=report%ZZ.pdf" + kTail);
    const QStringList lines = console.lines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("手动提取的编码文件名: report%ZZ.pdf"));
    QVERIFY(lines[1].startsWith(QStringLiteral("直接解码失败: ")));
    QVERIFY(lines[2].startsWith(QStringLiteral("分步解码失败: ")));
    QVERIFY(lines[3].startsWith(QStringLiteral("宽松解码失败: ")));
    QCOMPARE(lines[4], QStringLiteral("解码后的文件名: report%ZZ.pdf"));
  }

  // A URL the parser rejects gives the fallback, with an error line that does not
  // carry the token.
  void unparsableUrlGivesTheFallback() {
    StderrCapture console;
    const QString name = _getFileNameFromUrl("http://mail.example.cn:88a9/x?filename=a.txt" + kTail);
    QVERIFY(isFallback(name));
    const QStringList lines = console.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].startsWith(QStringLiteral("文件名提取错误: ")));
    QVERIFY(!lines[0].contains("T0k3n"));
  }

  void longUrlsDoNotExhaustTheStack() {
    const QString filler(100000, u'a');
    QCOMPARE(_getFileNameFromUrl(kServer + "?x=" + filler + "&filename=z.txt" + kTail), QStringLiteral("z.txt"));
    QCOMPARE(_getFileNameFromUrl(kServer + "?filename=" + filler + kTail), filler);
  }

  void sanitizeLeavesEverythingElse() {
    QCOMPARE(_sanitizeFileName(QStringLiteral(" .hidden\t名 ")), QStringLiteral(" .hidden\t名 "));
    QCOMPARE(_sanitizeFileName("<<>>"), QStringLiteral("____"));
  }
};

QTEST_APPLESS_MAIN(DownloadNamesTest)
#include "test_download_names.moc"
