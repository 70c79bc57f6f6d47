#include "app/mailbox/unread_count.h"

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
    QCOMPARE(read.value_or(-1), count);
  }

  void windowTitle() {
    QCOMPARE(titleWithUnread(3), QStringLiteral("Mivra - 3 封未读邮件"));
    QCOMPARE(titleWithUnread(0), QStringLiteral("Mivra"));
    QCOMPARE(titleWithUnread(std::nullopt), QStringLiteral("Mivra"));
  }
};

QTEST_APPLESS_MAIN(UnreadCountTest)
#include "test_unread_count.moc"
