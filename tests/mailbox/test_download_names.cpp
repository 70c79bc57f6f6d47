/*
 * Pins how a download gets its file name. _getFileNameFromUrl takes it from the URL's filename
 * parameter, contentDispositionFileName reads it from a response header, and proposeFileName
 * chooses between the URL's name and a suggested one and cleans the result. Where no usable name
 * is left, a generated fallback name is expected, which the tests recognise by its shape. Most
 * tests are tables of rows, in which an empty expectation stands for the fallback or, for headers,
 * for no name.
 */
#include "app/mailbox/download_names.h"
#include "tests/support/stderr_capture.h"

#include <QRegularExpression>
#include <QTest>

using namespace mivra;

namespace {

// The path ends in a script's name on purpose: proposedNames uses it to show that "download.php"
// is not taken for the file's name.
const QString kServer = QStringLiteral("http://mail.example.cn:889/src/download.php");
// Starts with &, so whatever it is appended to must already have a query. It also proves that a
// name stops at the next parameter.
const QString kTail = QStringLiteral("&ClientToken=T0k3n&username=a@b.cn");

// The number in a fallback name is not known beforehand, so only the shape is checked: digits
// without a leading zero between "download_" and ".file". The pattern is anchored, so nothing may
// stand around it.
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
    // The URL ending serves both as the row's name and as its data, so a failure report shows the
    // input itself.
    const auto row = [](const char* ending, const QString& expected) {
      QTest::newRow(ending) << QString::fromUtf8(ending) << expected;
    };
    row("?id=3&filename=%E4%BD%A0%E5%A5%BD.txt", QStringLiteral("你好.txt"));
    // Decoding comes before cleaning: %2F turns into a slash, and the slash into an underscore.
    row("?filename=a%2Fb.txt", "a_b.txt");
    row("?filename=a%3Cb%3E%3F.txt", "a_b__.txt");
    // A plus is kept and not read as a space; only %20 gives one.
    row("?filename=my+file.txt", "my+file.txt");
    row("?filename=my%20file.txt", "my file.txt");
    // One bad escape leaves the whole name as it was written, rather than decoding the parts that
    // could be.
    row("?filename=report%ZZ.pdf", "report%ZZ.pdf");
    // E4 BD opens a three-byte character, but a dot follows where the third byte should be.
    row("?filename=%E4%BD.txt", "%E4%BD.txt");
    row("?filename=50%", "50%");
    // An empty value does not count as a name; the search goes on to the next filename parameter.
    row("?filename=&x=1&filename=b.txt", "b.txt");
    // "filename=" is also found at the end of a longer parameter name, but, as the next row shows,
    // only in lower case.
    row("?myfilename=q.txt", "q.txt");
    row("?FileName=q.txt", "");
    row("?id=3", "");
    // Leading dots survive at this level; proposeFileName is what drops them.
    row("?filename=..%2Fx", ".._x");
    row("?filename=a%5Cb%3A%22c%7C%2A", "a_b__c__");
    // The value is cut at & before it is decoded, so an encoded & stays part of the name.
    row("?filename=Tom%26Jerry.txt", "Tom&Jerry.txt");
    // Strict UTF-8: each stays encoded.
    row("?filename=%C0%AF.txt", "%C0%AF.txt");                    // overlong "/"
    row("?filename=%ED%A0%80.txt", "%ED%A0%80.txt");              // encoded surrogate
    row("?filename=%F4%90%80%80.txt", "%F4%90%80%80.txt");        // beyond U+10FFFF
    row("?filename=%80.txt", "%80.txt");                          // unexpected continuation
    row("?filename=ok%E4%BD", "ok%E4%BD");                        // cut off at the very end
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
    // The count comes first because a failed comparison leaves the test, which keeps the indexing
    // below within the list.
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
    // The letter in the port makes the URL invalid, although a filename parameter is there to be
    // read.
    const QString name = _getFileNameFromUrl("http://mail.example.cn:88a9/x?filename=a.txt" + kTail);
    QVERIFY(isFallback(name));
    const QStringList lines = console.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].startsWith(QStringLiteral("文件名提取错误: ")));
    QVERIFY(!lines[0].contains("T0k3n"));
  }

  // 100,000 characters stand first before the name and then as the name. The second case also
  // shows that this function does not shorten; proposeFileName does.
  void longUrlsDoNotExhaustTheStack() {
    const QString filler(100000, u'a');
    QCOMPARE(_getFileNameFromUrl(kServer + "?x=" + filler + "&filename=z.txt" + kTail), QStringLiteral("z.txt"));
    QCOMPARE(_getFileNameFromUrl(kServer + "?filename=" + filler + kTail), filler);
  }

  // Where the URL names no file, the server's name (the engine's reading of
  // Content-Disposition), cleaned; a name from the URL keeps precedence, and
  // the engine's guess from the address alone is no name.
  void proposedNames_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");  // empty: the fallback name
    // Has no filename parameter and no file in its path, so the outcome rests on the suggested
    // name alone.
    const QString get = QStringLiteral("http://mail.example.cn/?_action=get&_uid=7&_part=2") + kTail;
    QTest::newRow("a Chinese name") << get << QStringLiteral("报告.pdf") << QStringLiteral("报告.pdf");
    QTest::newRow("spaces and a plus") << get << "my notes+v2.txt"
                                       << "my notes+v2.txt";
    QTest::newRow("the URL's name first") << kServer + "?filename=a.txt" + kTail << "b.txt"
                                          << "a.txt";
    // The leading dots go and each separator becomes an underscore, so no part of the name can act
    // as a folder.
    QTest::newRow("path separators") << get << "../a/b\\c.txt"
                                     << "_a_b_c.txt";
    // The literal is split after \x01 because the b that follows would otherwise be read as
    // another hex digit of the escape.
    QTest::newRow("control characters") << get
                                        << "a\x01"
                                           "b\nc.txt"
                                        << "a_b_c.txt";
    QTest::newRow("a hidden name") << get << ".bashrc"
                                   << "bashrc";
    // Dropping the leading dots leaves nothing, so the fallback steps in.
    QTest::newRow("dots alone") << get << ".."
                                << "";
    QTest::newRow("left encoded (RFC 2047)") << get << "=?GB18030?B?sai45i5kb2N4?=" << QStringLiteral("报告.docx");
    QTest::newRow("left encoded (RFC 5987)") << get << "UTF-8''%E6%8A%A5%E5%91%8A.pdf" << QStringLiteral("报告.pdf");
    QTest::newRow("the engine's guess: the script") << kServer + "?id=7" + kTail << "download.php"
                                                    << "";
    QTest::newRow("the engine's guess: the host") << get << "mail.example.cn"
                                                  << "";
    // Here too the suggestion equals the last part of the path, yet it is kept: being equal to the
    // address is not enough to reject a name.
    QTest::newRow("the address's own file name")
        << "http://mail.example.cn/files/report.pdf?x=1" + kTail << "report.pdf"
        << "report.pdf";
    QTest::newRow("none") << get << ""
                          << "";
    // A name from the URL, or from a link's download attribute, is cleaned the same way.
    QTest::newRow("the URL's hidden name") << kServer + "?filename=.bash_profile" + kTail << ""
                                           << "bash_profile";
    // %E2%80%AE is U+202E, which would display "fdp.exe" reversed, as "exe.pdf". It is removed
    // without a trace, whereas control characters become underscores.
    QTest::newRow("the URL's bidirectional override") << kServer + "?filename=invoice%E2%80%AEfdp.exe" + kTail << ""
                                                      << "invoicefdp.exe";
    QTest::newRow("the URL's control characters") << kServer + "?filename=a%0Ab%09c.txt" + kTail << ""
                                                  << "a_b_c.txt";
    QTest::newRow("the URL's dots alone") << kServer + "?filename=..." + kTail << ""
                                          << "";
    // 304 characters are cut to 200, taken from the stem: 196 and the four of ".pdf".
    QTest::newRow("the URL's very long name")
        << kServer + "?filename=" + QString(300, u'x') + ".pdf" + kTail << "" << QString(196, u'x') + ".pdf";
    QTest::newRow("a bidirectional isolate from the server") << get << QStringLiteral("a\u2066b\u2069.txt") << "ab.txt";
    QTest::newRow("a page's download attribute")
        << "blob:http://mail.example.cn/5f0c" << QStringLiteral("全部附件.zip") << QStringLiteral("全部附件.zip");
  }
  void proposedNames() {
    QFETCH(QString, url);
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    StderrCapture quiet;
    const QString name = proposeFileName(url, suggested);
    if (expected.isEmpty()) {
      QVERIFY2(isFallback(name), qPrintable(name));
    } else {
      QCOMPARE(name, expected);
    }
  }

  void longServerNamesKeepTheirExtension() {
    // The limit of 200 counts QString characters, not encoded bytes; each 名 takes three bytes in
    // UTF-8.
    const QString name = serverFileName(QString(300, u'名') + ".pdf").value();
    QCOMPARE(name.size(), 200);
    QVERIFY(name.endsWith(".pdf"));
  }

  // Content-Disposition as servers and mail programs write it.
  void contentDisposition_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("expected");  // empty: no name
    QTest::newRow("RFC 5987") << QByteArray("attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf")
                              << QStringLiteral("报告.pdf");
    // filename* wins wherever it stands in the header; its charset may be in lower case and its
    // language tag is passed over.
    QTest::newRow("filename* before filename")
        << QByteArray("attachment; filename=\"fallback.pdf\"; filename*=utf-8'zh'%E6%8A%A5%E5%91%8A.pdf")
        << QStringLiteral("报告.pdf");
    QTest::newRow("RFC 2047, GB18030") << QByteArray("attachment; filename=\"=?GB18030?B?sai45i5kb2N4?=\"")
                                       << QStringLiteral("报告.docx");
    QTest::newRow("RFC 2047, GBK, Q") << QByteArray("attachment; filename=\"=?gbk?Q?=B1=A8=B8=E6.txt?=\"")
                                      << QStringLiteral("报告.txt");
    // The space between two adjacent encoded words only separates them and does not enter the
    // name.
    QTest::newRow("RFC 2047, two words") << QByteArray(
                                                "attachment; filename=\"=?UTF-8?B?5oql?= =?UTF-8?B?5ZGKLnBkZg==?=\"")
                                         << QStringLiteral("报告.pdf");
    // Only the first piece names the charset. Pieces marked with a trailing * are percent-encoded,
    // and the last one, without it, is taken literally.
    QTest::newRow("RFC 2231 continuations")
        << QByteArray("attachment; filename*0*=UTF-8''%E6%8A%A5; filename*1*=%E5%91%8A; filename*2=.pdf")
        << QStringLiteral("报告.pdf");
    QTest::newRow("raw UTF-8") << QByteArray("attachment; filename=\"\xe6\x8a\xa5\xe5\x91\x8a.txt\"")
                               << QStringLiteral("报告.txt");
    // These bytes are not valid UTF-8, since B1 cannot begin a character there, so they are read
    // as GBK.
    QTest::newRow("raw GBK") << QByteArray("attachment; filename=\"\xb1\xa8\xb8\xe6.txt\"")
                             << QStringLiteral("报告.txt");
    QTest::newRow("spaces and a plus") << QByteArray("attachment; filename=\"my notes+v2.txt\"") << "my notes+v2.txt";
    QTest::newRow("unquoted") << QByteArray("attachment; filename=a.txt; size=3") << "a.txt";
    // The backslash goes and the quote stays: a header's name is returned uncleaned.
    QTest::newRow("escaped quote") << QByteArray(R"(attachment; filename="a\"b.txt")") << "a\"b.txt";
    QTest::newRow("no name") << QByteArray("attachment") << "";
    QTest::newRow("an unknown charset") << QByteArray("attachment; filename*=x-nonsense''abc") << "";
  }
  void contentDisposition() {
    QFETCH(QByteArray, header);
    QFETCH(QString, expected);
    // A missing name and an empty one compare alike here.
    QCOMPARE(contentDispositionFileName(header).value_or(QString()), expected);
  }

  // _sanitizeFileName replaces forbidden characters one for one and does not trim: spaces, a
  // leading dot and a tab stay, and four brackets give four underscores.
  void sanitizeLeavesEverythingElse() {
    QCOMPARE(_sanitizeFileName(QStringLiteral(" .hidden\t名 ")), QStringLiteral(" .hidden\t名 "));
    QCOMPARE(_sanitizeFileName("<<>>"), QStringLiteral("____"));
  }
};

// Runs without any application object, so the functions tested here must not come to need one.
QTEST_APPLESS_MAIN(DownloadNamesTest)
#include "test_download_names.moc"
