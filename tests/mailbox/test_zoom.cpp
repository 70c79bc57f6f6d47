/*
 * Checks how a zoom factor moves to a neighbouring step, how it is kept in a folder between runs,
 * and how it is worded for display. Each _data slot fills a table, and Qt Test then runs the slot
 * of the same name once per row.
 */
#include "app/mailbox/zoom.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mivra;

class ZoomTest : public QObject {
  Q_OBJECT
 private slots:
  void steps_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<int>("direction");
    QTest::addColumn<double>("to");
    QTest::newRow("up from 100 %") << 1.0 << 1 << 1.1;
    QTest::newRow("down from 100 %") << 1.0 << -1 << 0.9;
    // 1.17 is not itself a step, so the move lands on the nearest step in the asked direction,
    // 1.25 or 1.1, rather than adding a fixed amount.
    QTest::newRow("up from between steps") << 1.17 << 1 << 1.25;
    QTest::newRow("down from between steps") << 1.17 << -1 << 1.1;
    QTest::newRow("the top stays") << 5.0 << 1 << 5.0;
    QTest::newRow("the bottom stays") << 0.25 << -1 << 0.25;
  }
  void steps() {
    QFETCH(double, from);
    QFETCH(int, direction);
    QFETCH(double, to);
    QCOMPARE(nextZoom(from, direction), to);
  }

  // Kept beside the settings file; anything unreadable or out of range is 100 %.
  void keptAcrossRuns_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<double>("zoom");
    QTest::newRow("kept") << QByteArray(R"({"zoom":1.5})") << 1.5;
    // An empty array makes keptAcrossRuns write no file, so this row covers a missing view.json.
    QTest::newRow("none") << QByteArray() << 1.0;
    QTest::newRow("not JSON") << QByteArray("zoom=2") << 1.0;
    QTest::newRow("not a number") << QByteArray(R"({"zoom":"2"})") << 1.0;
    QTest::newRow("too large") << QByteArray(R"({"zoom":50})") << 1.0;
    QTest::newRow("not a number at all") << QByteArray(R"({"zoom":NaN})") << 1.0;
  }
  void keptAcrossRuns() {
    QFETCH(QByteArray, file);
    QFETCH(double, zoom);
    QTemporaryDir dir;
    if (!file.isEmpty()) {
      QFile out(dir.filePath("view.json"));
      QVERIFY(out.open(QIODevice::WriteOnly));
      // The destructor closes and flushes the file at the end of this block, before readZoom opens
      // it.
      out.write(file);
    }
    QCOMPARE(readZoom(dir.path()), zoom);
  }
  void writeThenRead() {
    QTemporaryDir dir;
    QVERIFY(writeZoom(dir.path(), 0.67));
    QCOMPARE(readZoom(dir.path()), 0.67);
    QCOMPARE(describeZoom(0.67), QStringLiteral("缩放: 67%"));
  }
};

QTEST_GUILESS_MAIN(ZoomTest)
#include "test_zoom.moc"
