#include "app/mailbox/mail_links.h"

#include <QTest>

using namespace mivra;

class MailLinksTest : public QObject {
  Q_OBJECT
 private slots:
  // The examples of RFC 6068, section 6, and what a mail program meets.
  void parsed_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    const QStringList none;
    QTest::newRow("one address") << "mailto:chris@example.com" << QStringList{"chris@example.com"} << none << ""
                                 << "";
    QTest::newRow("a subject") << "mailto:infobot@example.com?subject=current-issue"
                               << QStringList{"infobot@example.com"} << none << "current-issue"
                               << "";
    QTest::newRow("a body of two lines") << "mailto:infobot@example.com?body=send%20current-issue%0D%0Asend%20index"
                                         << QStringList{"infobot@example.com"} << none << ""
                                         << "send current-issue\r\nsend index";
    QTest::newRow("an unknown field") << "mailto:list@example.org?In-Reply-To=%3C3469A91.D10AF4C@example.com%3E"
                                      << QStringList{"list@example.org"} << none << ""
                                      << "";
    QTest::newRow("cc and body") << "mailto:joe@example.com?cc=bob@example.com&body=hello"
                                 << QStringList{"joe@example.com"} << QStringList{"bob@example.com"} << ""
                                 << "hello";
    QTest::newRow("an encoded %") << "mailto:gorby%25kremvax@example.com" << QStringList{"gorby%kremvax@example.com"}
                                  << none << ""
                                  << "";
    QTest::newRow("an encoded ?") << "mailto:unlikely%3Faddress@example.com?blat=foop"
                                  << QStringList{"unlikely?address@example.com"} << none << ""
                                  << "";
    QTest::newRow("an encoded &") << "mailto:Mike%26family@example.org" << QStringList{"Mike&family@example.org"}
                                  << none << ""
                                  << "";
    QTest::newRow("a quoted local part") << "mailto:%22not%40me%22@example.org" << QStringList{"\"not@me\"@example.org"}
                                         << none << ""
                                         << "";
    QTest::newRow("UTF-8 in the subject") << "mailto:user@example.org?subject=caf%C3%A9"
                                          << QStringList{"user@example.org"} << none << QString::fromUtf8("café") << "";
    QTest::newRow("an encoded word in the subject")
        << "mailto:user@example.org?subject=%3D%3Futf-8%3FQ%3Fcaf%3DC3%3DA9%3F%3D" << QStringList{"user@example.org"}
        << none << QString::fromUtf8("café") << "";
    QTest::newRow("a Chinese subject, GB18030")
        << "mailto:wang@example.cn?subject=%3D%3FGB18030%3FB%3FxOO6ww%3D%3D%3F%3D" << QStringList{"wang@example.cn"}
        << none << QString::fromUtf8("你好") << "";
    QTest::newRow("an internationalised domain")
        << "mailto:user@%E7%B4%8D%E8%B1%86.example.org?subject=Test&body=NATTO"
        << QStringList{QString::fromUtf8("user@納豆.example.org")} << none << "Test"
        << "NATTO";
    QTest::newRow("several, before the fields") << "mailto:addr1@an.example,addr2@an.example"
                                                << QStringList{"addr1@an.example", "addr2@an.example"} << none << ""
                                                << "";
    QTest::newRow("several, in a to field") << "mailto:?to=addr1@an.example,addr2@an.example"
                                            << QStringList{"addr1@an.example", "addr2@an.example"} << none << ""
                                            << "";
    QTest::newRow("both") << "mailto:addr1@an.example?to=addr2@an.example"
                          << QStringList{"addr1@an.example", "addr2@an.example"} << none << ""
                          << "";
    QTest::newRow("field names in any case")
        << "MAILTO:a@b.cn?SUBJECT=Hi&Cc=c@d.cn&BODY=x%2By+z" << QStringList{"a@b.cn"} << QStringList{"c@d.cn"} << "Hi"
        << "x+y+z";
    QTest::newRow("no address") << "mailto:?subject=x" << none << none << "x"
                                << "";
  }
  void parsed() {
    QFETCH(QString, address);
    QFETCH(QStringList, to);
    QFETCH(QStringList, cc);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    const std::optional<MailtoAddress> mail = parseMailto(address);
    QVERIFY(mail);
    QCOMPARE(mail->to, to);
    QCOMPARE(mail->cc, cc);
    QCOMPARE(mail->subject, subject);
    QCOMPARE(mail->body, body);
    QCOMPARE(mail->text, address);
  }

  void notAMailAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("another scheme") << "http://example.com/?to=a@b.cn";
    QTest::newRow("a space") << "mailto:a@b.cn?subject=two words";
    QTest::newRow("a line break") << "mailto:a@b.cn\n--option";
    QTest::newRow("empty") << "";
  }
  void notAMailAddress() {
    QFETCH(QString, address);
    QVERIFY(!parseMailto(address));
  }

  // Where a new mail is written: the page's own template, allowed; else
  // Roundcube's compose address, known by its pages; else nowhere.
  void composeAddress_data() {
    QTest::addColumn<QString>("templateText");  // empty: none kept
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("compose");  // empty: none
    const QString link = QStringLiteral("mailto%3Aa%40b.cn%3Fsubject%3DHi");
    QTest::newRow("the page's template") << "https://m.cn/compose?m=%s" << true << "https://m.cn/inbox"
                                         << "https://m.cn/compose?m=" + link;
    QTest::newRow("not allowed") << "https://m.cn/compose?m=%s" << false << "https://m.cn/inbox"
                                 << "";
    QTest::newRow("Roundcube") << "" << false << "https://m.cn/rc/?_task=mail&_mbox=INBOX"
                               << "https://m.cn/rc/?_task=mail&_action=compose&_to=" + link;
    QTest::newRow("Roundcube, the page's not allowed")
        << "https://m.cn/compose?m=%s" << false << "https://m.cn/?_task=mail"
        << "https://m.cn/?_task=mail&_action=compose&_to=" + link;
    QTest::newRow("a web-mail not known") << "" << false << "https://m.cn/src/boxList.php"
                                          << "";
    QTest::newRow("a template of another site") << "https://evil.example/c?m=%s" << true << "https://m.cn/inbox"
                                                << "";
  }
  void composeAddress() {
    QFETCH(QString, templateText);
    QFETCH(bool, allowed);
    QFETCH(QString, seen);
    QFETCH(QString, compose);
    std::optional<MailtoHandler> handler;
    if (!templateText.isEmpty()) handler = MailtoHandler{QStringLiteral("a@m.cn"), allowed, templateText};
    const std::optional<QUrl> found = composeAddressFor(*parseMailto(QStringLiteral("mailto:a@b.cn?subject=Hi")),
                                                        handler, QUrl("https://m.cn"), QUrl(seen));
    QCOMPARE(found ? QString::fromUtf8(found->toEncoded()) : QString(), compose);
  }

  // The pages by which a web-mail's compose page is known, the mail server
  // being https://m.cn.
  void knownPages_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("known");
    QTest::newRow("Roundcube's inbox") << "https://m.cn/rc/?_task=mail&_mbox=INBOX" << true;
    QTest::newRow("Roundcube's settings") << "https://m.cn/?_task=settings" << true;
    QTest::newRow("an empty task") << "https://m.cn/?_task=" << true;
    QTest::newRow("another site's Roundcube") << "https://rc.example.com/?_task=mail" << false;
    QTest::newRow("the mail server over http") << "http://m.cn/?_task=mail" << false;
    QTest::newRow("the word in the path") << "https://m.cn/_task/mail" << false;
    QTest::newRow("another key") << "https://m.cn/?task=mail" << false;
    QTest::newRow("another web-mail") << "https://m.cn/src/boxList.php" << false;
    QTest::newRow("nothing") << "" << false;
  }
  void knownPages() {
    QFETCH(QString, page);
    QFETCH(bool, known);
    QCOMPARE(isKnownWebmailPage(QUrl(page), QUrl("https://m.cn")), known);
  }

  // The template that a page registers, as the engine gives it.
  void registeredTemplate() {
    const QUrl mail("http://127.0.0.1:8081");
    QCOMPARE(mailtoTemplateOf(QUrl("http://127.0.0.1:8081/src/compose.php?mailto=%25s"), mail),
             std::optional<QString>(QStringLiteral("http://127.0.0.1:8081/src/compose.php?mailto=%s")));
    QVERIFY(!mailtoTemplateOf(QUrl("http://localhost:8081/src/compose.php?mailto=%25s"), mail));
    QVERIFY(!mailtoTemplateOf(QUrl("http://127.0.0.1:8081/src/compose.php"), mail));
  }
};

QTEST_APPLESS_MAIN(MailLinksTest)
#include "test_mail_links.moc"
