/*
 * Checks how an unread count is read from a page's title, how it is written into the window's
 * title, and which runs of readings raise a new-mail notice. Two of the tests are table-driven: Qt
 * Test calls the _data slot first, then the test slot once per row, and QFETCH finds each value by
 * its column's name and type. The rows write -1 where the tested code has an empty optional.
 */
#include "app/mailbox/new_mail_notice.h"
#include "app/mailbox/unread_count.h"

#include <QRegularExpression>
#include <QTest>

using namespace mivra;

// Titles in the style of common web-mails: which carry an unread count.
class UnreadCountTest : public QObject {
  Q_OBJECT
 private slots:
  void titles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("count");  // -1: none
    QTest::newRow("count first") << "(3) 收件箱 - 邮箱" << 3;
    QTest::newRow("count first, in English") << "(12) Roundabout Webmail :: Inbox" << 12;
    QTest::newRow("square brackets") << "[7] 收件箱" << 7;
    QTest::newRow("full-width brackets") << "（5）收件箱 - 企业邮箱" << 5;
    QTest::newRow("after the inbox") << "收件箱 (3)" << 3;
    QTest::newRow("after the inbox, then more") << "Inbox (42) - wang@example.com - Mail" << 42;
    QTest::newRow("after the inbox, full width") << "收件箱（8）- 邮箱" << 8;
    QTest::newRow("zero") << "收件箱 (0)" << 0;
    QTest::newRow("no count") << "收件箱 - 邮箱" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("a subject with a number") << "第 3 季度报告 - 邮箱" << -1;
    // The brackets follow the subject and come before the inbox's name, so neither accepted
    // position fits: at the start, or right after the inbox.
    QTest::newRow("a subject in brackets, mid-title") << "Re: 报告 (2) - 收件箱" << -1;
    QTest::newRow("a date") << "2024-05-01 会议纪要" << -1;
    QTest::newRow("a time") << "收件箱 - 10:30" << -1;
    QTest::newRow("a product's version") << "Mail 2.0 - 收件箱" << -1;
    QTest::newRow("a product's name in brackets") << "收件箱 - Webmail (v5)" << -1;
    QTest::newRow("brackets and nothing after") << "(3)" << -1;
    QTest::newRow("another folder's count") << "草稿箱 (4)" << -1;
    QTest::newRow("too many digits") << "(12345678) 收件箱" << -1;
  }
  void titles() {
    QFETCH(QString, title);
    QFETCH(int, count);
    const std::optional<int> read = unreadCountInTitle(title);
    // Folding none into -1 keeps it apart from a real zero: "收件箱 (0)" must give 0, a bare "(3)"
    // must give -1.
    QCOMPARE(read.value_or(-1), count);
  }

  void windowTitle() {
    QCOMPARE(titleWithUnread(3), QStringLiteral("Mivra - 3 封未读邮件"));
    QCOMPARE(titleWithUnread(0), QStringLiteral("Mivra"));
    QCOMPARE(titleWithUnread(std::nullopt), QStringLiteral("Mivra"));
  }

  // Which readings of the count call for the new-mail notice: each row a
  // run of readings (count, or -1 for none; f: the first after a load; a:
  // the window active; p: the page notified just before), a second apart,
  // and the readings that gave a notice.
  void newMailNotices_data() {
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QList<int>>("notices");  // indexes of the readings
    QTest::newRow("a rise while away") << QStringList{"2f", "3"} << QList<int>{1};
    QTest::newRow("the first reading") << QStringList{"5f"} << QList<int>{};
    QTest::newRow("after a reload") << QStringList{"2f", "4f"} << QList<int>{};
    QTest::newRow("in front") << QStringList{"2f", "3a", "4"} << QList<int>{2};
    QTest::newRow("the page said it") << QStringList{"2f", "3p"} << QList<int>{};
    // Comparing with the previous reading alone would give a notice at index 2 (2 to 3); the rule
    // has to remember the earlier 3.
    QTest::newRow("fell and rose back") << QStringList{"3f", "2", "3"} << QList<int>{};
    QTest::newRow("fell and rose higher") << QStringList{"3f", "2", "4"} << QList<int>{2};
    QTest::newRow("from none") << QStringList{"-1f", "1"} << QList<int>{1};
    QTest::newRow("falling") << QStringList{"3f", "2", "-1"} << QList<int>{};
    QTest::newRow("each rise") << QStringList{"1f", "2", "3"} << QList<int>{1, 2};
  }
  void newMailNotices() {
    QFETCH(QStringList, readings);
    QFETCH(QList<int>, notices);
    // One rule for the whole row, as it must carry what it has seen from reading to reading.
    NewMailRule rule;
    const auto start = NewMailRule::Clock::now();
    QList<int> given;
    for (int i = 0; i < readings.size(); ++i) {
      QString text = readings[i];
      NewMailRule::Reading reading;
      // Made-up times keep the spacing exact without any waiting.
      reading.at = start + std::chrono::seconds(i);
      reading.firstReading = text.contains(u'f');
      reading.windowActive = text.contains(u'a');
      if (text.contains(u'p')) reading.pageNotified = reading.at - std::chrono::seconds(1);
      // The flags must go before toInt(), which gives 0 for "2f", and that would pass as a count
      // of 0.
      text.remove(QRegularExpression(QStringLiteral("[fap]")));
      if (text.toInt() >= 0) reading.count = text.toInt();
      if (rule.noticeFor(reading)) given << i;
    }
    QCOMPARE(given, notices);
  }
};

// Creates no application object, so tests here can't use widgets or an event loop.
QTEST_APPLESS_MAIN(UnreadCountTest)
#include "test_unread_count.moc"
