/*
 * Feeds sample log texts through maskClientToken and compares the whole result, so the text around
 * a token is pinned as firmly as the masking itself; tokens_data fills the rows and tokens runs
 * once for each of them.
 */
#include "app/log/log_masking.h"

#include <QTest>

using namespace mivra;

// The client token never stands in a log line.
class LogMaskingTest : public QObject {
  Q_OBJECT
 private slots:
  void tokens_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("the last parameter") << "http://m.cn/box?ClientToken=abc"
                                        << "http://m.cn/box?ClientToken=******";
    QTest::newRow("between others") << "http://m.cn/f?id=1&ClientToken=abc&username=w"
                                    << "http://m.cn/f?id=1&ClientToken=******&username=w";
    // A value ends at the next &, so masking the first one must leave the second name standing to
    // be found in turn.
    QTest::newRow("two of them") << "ClientToken=a&ClientToken=b"
                                 << "ClientToken=******&ClientToken=******";
    QTest::newRow("an empty one") << "?ClientToken=&x=1"
                                  << "?ClientToken=******&x=1";
    // No & follows t1, so the masked part runs on and takes " (refused)" with it.
    QTest::newRow("in a sentence: up to the end, whatever follows")
        << "load failed: http://m.cn/?ClientToken=t1 (refused)"
        << "load failed: http://m.cn/?ClientToken=******";
    QTest::newRow("another case is another name") << "clienttoken=abc"
                                                  << "clienttoken=abc";
    QTest::newRow("none") << "http://m.cn/box"
                          << "http://m.cn/box";
    QTest::newRow("nothing") << ""
                             << "";
  }
  void tokens() {
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(maskClientToken(text), masked);
  }
};

QTEST_GUILESS_MAIN(LogMaskingTest)
#include "test_log_masking.moc"
