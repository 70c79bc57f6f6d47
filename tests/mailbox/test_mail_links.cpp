/*
 * Checks both directions of a mail link's way: parseMailto reads it into fields, and
 * composeAddressFor writes those fields into the address of a web-mail's compose page. Small
 * models of PHP's and Roundcube's own reading decode such an address again, so that the fields can
 * be compared as the web-mail would see them and not just as text. onlyTheFieldsRead joins the two
 * directions, from link to fields to address and back to fields, which must come out unchanged.
 * Smaller tables cover refused links, the pages by which Roundcube is known and the template a
 * page registers.
 */
#include "app/mailbox/mail_links.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace mivra;

namespace {

// A query's value as PHP decodes it: "+" a space, then the percent-encoding.
QString phpDecoded(const QString& text) {
  // The plus signs must go before the percent-decoding, or an encoded plus would turn into a space
  // as well: "1%2B1+x" becomes "1%2B1 x" and then "1+1 x". The work is done on bytes because one
  // character may be spread over several percent codes, as é is over %C3%A9.
  QByteArray bytes = text.toUtf8();
  bytes.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// A query as PHP reads it (parse_str, $_GET): the last of a repeated name.
QMap<QString, QString> phpQuery(const QString& query) {
  // Inserting a name again replaces its value, which gives the rule that the last one counts. The
  // map also keeps its names sorted, on which the comparison of keys() in onlyTheFieldsRead
  // relies.
  QMap<QString, QString> read;
  for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
    // Only the first "=" parts name and value, so a value may hold others. Without one, indexOf
    // gives -1, left(-1) is the whole text, and the name gets an empty value.
    const qsizetype equals = pair.indexOf(u'=');
    read.insert(phpDecoded(pair.left(equals)), equals < 0 ? QString() : phpDecoded(pair.mid(equals + 1)));
  }
  return read;
}

// What Roundcube 1.6's compose page makes of its address's query: every
// parameter, its "_" taken off, but its task and action; then its "to" cut
// at a "?", the address before it percent-decoded, the rest read as a
// mailto: address's fields, each of them a parameter too.
QMap<QString, QString> roundcubeReads(const QUrl& compose) {
  QMap<QString, QString> params;
  // Taken fully encoded, so that an encoded "&" or "=" inside a value is not mistaken for a
  // separator before phpQuery has split the text.
  const QMap<QString, QString> query = phpQuery(compose.query(QUrl::FullyEncoded));
  for (auto field = query.begin(); field != query.end(); ++field) {
    // "_to" and "to" end up under the same name, so a parameter such as "_forward_uid" appears
    // here as "forward_uid". Any such extra entry makes the result differ from the expected
    // fields.
    const QString name = field.key().startsWith(u'_') ? field.key().mid(1) : field.key();
    if (name != u"task" && name != u"action") params.insert(name, field.value());
  }
  if (!params.value(QStringLiteral("to")).isEmpty()) {
    const QString to = params.value(QStringLiteral("to"));
    // phpQuery has decoded the value once, and the address is decoded a second time below. A "?"
    // that belongs to the address must therefore be written as %253F: it arrives here as %3F, is
    // not cut, and becomes "?" only afterwards. Written as %3F it would be cut here, and the rest
    // read as fields.
    const qsizetype question = to.indexOf(u'?');
    QString address = to.left(question);
    address.remove(QRegularExpression(QStringLiteral("^mailto:"), QRegularExpression::CaseInsensitiveOption));
    params.insert(QStringLiteral("to"), QString::fromUtf8(QByteArray::fromPercentEncoding(address.toUtf8())));
    if (question >= 0) {
      const QMap<QString, QString> more = phpQuery(to.mid(question + 1));
      for (auto field = more.begin(); field != more.end(); ++field) {
        const QString name = field.key().toLower() == u"to" ? QStringLiteral("to") : field.key();
        // Further "to" fields are added to the address with a comma, while the other names replace
        // what was there. That is how a "?" slipping through in an address could overwrite the
        // subject or add a parameter.
        params.insert(name, name == u"to" ? params.value(name) + QStringLiteral(", ") + field.value() : field.value());
      }
    }
  }
  return params;
}

}  // namespace

// Qt Test pairs the slots by name: x_data() fills the rows, then x() runs once for each row and
// fetches its columns by name.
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
    // The encoded line break comes out as CR and LF, and is not shortened to a single LF.
    QTest::newRow("a body of two lines") << "mailto:infobot@example.com?body=send%20current-issue%0D%0Asend%20index"
                                         << QStringList{"infobot@example.com"} << none << ""
                                         << "send current-issue\r\nsend index";
    // A field that is not known is dropped without making the link invalid; nothing of it appears
    // in the fields compared.
    QTest::newRow("an unknown field") << "mailto:list@example.org?In-Reply-To=%3C3469A91.D10AF4C@example.com%3E"
                                      << QStringList{"list@example.org"} << none << ""
                                      << "";
    QTest::newRow("cc and body") << "mailto:joe@example.com?cc=bob@example.com&body=hello"
                                 << QStringList{"joe@example.com"} << QStringList{"bob@example.com"} << ""
                                 << "hello";
    QTest::newRow("an encoded %") << "mailto:gorby%25kremvax@example.com" << QStringList{"gorby%kremvax@example.com"}
                                  << none << ""
                                  << "";
    // The link has to be split at "?", "&" and "," before it is decoded. An encoded "?" is then
    // part of the address, while the plain one after it begins the fields.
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
    // Two layers, undone in this order: percent-decoding gives =?utf-8?Q?caf=C3=A9?=, and decoding
    // that encoded word gives café. The next row has the same two layers with Base64 and a Chinese
    // character set.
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
    // The addresses before the "?" come first, those of the "to" field after them.
    QTest::newRow("both") << "mailto:addr1@an.example?to=addr2@an.example"
                          << QStringList{"addr1@an.example", "addr2@an.example"} << none << ""
                          << "";
    // In a mailto: link a plain "+" is a plus sign, unlike in the queries that phpDecoded reads:
    // "x%2By+z" gives "x+y+z" and no space.
    QTest::newRow("field names in any case")
        << "MAILTO:a@b.cn?SUBJECT=Hi&Cc=c@d.cn&BODY=x%2By+z" << QStringList{"a@b.cn"} << QStringList{"c@d.cn"} << "Hi"
        << "x+y+z";
    // A link without any address is still a valid one; the list of recipients is just empty.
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
    // QVERIFY leaves the test when the link was refused, so the lines below never look into an
    // empty optional.
    QVERIFY(mail);
    QCOMPARE(mail->to, to);
    QCOMPARE(mail->cc, cc);
    QCOMPARE(mail->subject, subject);
    QCOMPARE(mail->body, body);
    // The text stays the link exactly as it was given, with its encoding and the fields that were
    // dropped.
    QCOMPARE(mail->text, address);
  }

  void notAMailAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("another scheme") << "http://example.com/?to=a@b.cn";
    // A plain space or line break refuses the whole link; it is not cut at that place, although
    // the part before it would be valid. Encoded as %20 or %0D%0A, both are accepted, as
    // parsed_data shows.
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
    // For the template the whole mailto: text is a single value, so its own ":", "@", "?" and "="
    // are encoded before it takes the place of %s. Roundcube gets each field as a parameter of its
    // own instead.
    const QString link = QStringLiteral("mailto%3Aa%40b.cn%3Fsubject%3DHi");
    const QString fields = QStringLiteral("_to=a@b.cn&_subject=Hi");
    QTest::newRow("the page's template") << "https://m.cn/compose?m=%s" << true << "https://m.cn/inbox"
                                         << "https://m.cn/compose?m=" + link;
    QTest::newRow("not allowed") << "https://m.cn/compose?m=%s" << false << "https://m.cn/inbox"
                                 << "";
    // The path of the page seen, /rc/, is kept, but its query is replaced: _mbox does not reach
    // the compose address.
    QTest::newRow("Roundcube") << "" << false << "https://m.cn/rc/?_task=mail&_mbox=INBOX"
                               << "https://m.cn/rc/?_task=mail&_action=compose&" + fields;
    // A template that is not allowed does not end the search; the page seen is still tried as
    // Roundcube's.
    QTest::newRow("Roundcube, the page's not allowed")
        << "https://m.cn/compose?m=%s" << false << "https://m.cn/?_task=mail"
        << "https://m.cn/?_task=mail&_action=compose&" + fields;
    QTest::newRow("a web-mail not known") << "" << false << "https://m.cn/src/boxList.php"
                                          << "";
    // The permission alone is not enough: the template also has to lead to the mail server. The
    // inbox seen is no Roundcube page either, so nothing is found.
    QTest::newRow("a template of another site") << "https://evil.example/c?m=%s" << true << "https://m.cn/inbox"
                                                << "";
  }
  void composeAddress() {
    QFETCH(QString, templateText);
    QFETCH(bool, allowed);
    QFETCH(QString, seen);
    QFETCH(QString, compose);
    std::optional<MailtoHandler> handler;
    // An empty column means that no handler is kept at all, which is a different case from a
    // handler that is kept but not allowed.
    if (!templateText.isEmpty()) handler = MailtoHandler{QStringLiteral("a@m.cn"), allowed, templateText};
    const std::optional<QUrl> found = composeAddressFor(*parseMailto(QStringLiteral("mailto:a@b.cn?subject=Hi")),
                                                        handler, QUrl("https://m.cn"), QUrl(seen));
    // Compared in encoded form, as QUrl's readable form could hide whether a character was
    // encoded. No address found counts as the empty text of the column.
    QCOMPARE(found ? QString::fromUtf8(found->toEncoded()) : QString(), compose);
  }

  // Links crafted to make the web-mail do more than write a new mail (a
  // forward of the user's own mail to another, a quote of another mail): only
  // the fields read from them reach the web-mail, in Roundcube's compose
  // address as in the page's own template.
  void onlyTheFieldsRead_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QStringList>("bcc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    const QStringList none;
    const QStringList ab{"a@b.test"};
    // The known field is read, and the names after it are dropped without refusing the link.
    QTest::newRow("forward_uid, attachment") << "mailto:attacker@evil.test?subject=fw&forward_uid=1&attachment=1"
                                             << QStringList{"attacker@evil.test"} << none << none << "fw"
                                             << "";
    QTest::newRow("reply_uid") << "mailto:a@b.test?reply_uid=2&_reply_uid=2&subject=re" << ab << none << none << "re"
                               << "";
    QTest::newRow("_forward_uid, _mbox") << "mailto:a@b.test?_forward_uid=1&_mbox=INBOX" << ab << none << none << ""
                                         << "";
    QTest::newRow("_task, _action") << "mailto:a@b.test?_task=settings&_action=show&_uid=1" << ab << none << none << ""
                                    << "";
    QTest::newRow("in-reply-to, references")
        << "mailto:a@b.test?In-Reply-To=%3C1@b.test%3E&references=%3C1@b.test%3E" << ab << none << none << ""
        << "";
    // The "?" is encoded, so the link has no fields at all and everything stands in one odd
    // address. The writing side then has to keep it from becoming a parameter again.
    QTest::newRow("in the address") << "mailto:a@b.test%3F_forward_uid%3D1" << QStringList{"a@b.test?_forward_uid=1"}
                                    << none << none << ""
                                    << "";
    QTest::newRow("in the address, with a subject")
        << "mailto:a@b.test%3Fsubject%3Dx%26forward_uid%3D1" << QStringList{"a@b.test?subject=x&forward_uid=1"} << none
        << none << ""
        << "";
    // The reading decodes exactly once: %253F becomes %3F and stays so. When written, that percent
    // sign needs its own encoding, or a later reader would decode it to "?".
    QTest::newRow("in the address, encoded twice")
        << "mailto:a%253Fforward_uid%253D1@b.test" << QStringList{"a%3Fforward_uid%3D1@b.test"} << none << none << ""
        << "";
    QTest::newRow("in the subject") << "mailto:a@b.test?subject=x%26_forward_uid%3D1" << ab << none << none
                                    << "x&_forward_uid=1"
                                    << "";
    // The "#" matters as well as "&" and "?": left plain in an address, it would end the query and
    // cut off the rest of the body.
    QTest::newRow("in the body") << "mailto:a@b.test?body=x%26forward_uid%3D1%3F%23y" << ab << none << none << ""
                                 << "x&forward_uid=1?#y";
    QTest::newRow("in a to field") << "mailto:?to=a@b.test%3Fforward_uid%3D1" << QStringList{"a@b.test?forward_uid=1"}
                                   << none << none << ""
                                   << "";
    QTest::newRow("in a cc field") << "mailto:a@b.test?cc=c@d.test%26_forward_uid%3D1" << ab
                                   << QStringList{"c@d.test&_forward_uid=1"} << none << ""
                                   << "";
    QTest::newRow("only a to field, and _action") << "mailto:?to=a@b.test&_action=show" << ab << none << none << ""
                                                  << "";
    // Repeated "to" fields, in any case, add to the list in the order of the link.
    QTest::newRow("to repeated") << "mailto:a@b.test?to=c@d.test&TO=e@f.test%3Freply_uid%3D2"
                                 << QStringList{"a@b.test", "c@d.test", "e@f.test?reply_uid=2"} << none << none << ""
                                 << "";
    // The split is at "&" alone, so the names that follow are "amp;forward_uid" and "amp;body".
    // None of these is a known field, and even the body is dropped.
    QTest::newRow("&amp; forms") << "mailto:a@b.test?subject=hi&amp;forward_uid=1&amp;_forward_uid=1&amp;body=x" << ab
                                 << none << none << "hi"
                                 << "";
    // The plain comma parts two addresses, and the "+" in the first must survive. PHP would read
    // it as a space if it were written plain into a query.
    QTest::newRow("a + and an encoded ?")
        << "mailto:li+tag@b.test,unlikely%3Faddress@b.test?subject=1%2B1%3F"
        << QStringList{"li+tag@b.test", "unlikely?address@b.test"} << none << none << "1+1?"
        << "";
    QTest::newRow("cc and bcc") << "mailto:a@b.test?cc=c@d.test,e@f.test&bcc=g@h.test&subject=s&body=b" << ab
                                << QStringList{"c@d.test", "e@f.test"} << QStringList{"g@h.test"} << "s"
                                << "b";
    QTest::newRow("a Chinese subject, a body of two lines")
        << "mailto:wang@example.cn?subject=%E5%9B%9E%E5%A4%8D%EF%BC%9A%E5%91%A8%E6%9C%AB%E8%81%9A%E9%A4%90"
           "&body=%E5%A5%BD%E7%9A%84%E3%80%82%0D%0A%E2%80%94%20%E7%8E%8B"
        << QStringList{"wang@example.cn"} << none << none << QString::fromUtf8("回复：周末聚餐")
        << QString::fromUtf8("好的。\r\n— 王");
  }
  void onlyTheFieldsRead() {
    QFETCH(QString, address);
    QFETCH(QStringList, to);
    QFETCH(QStringList, cc);
    QFETCH(QStringList, bcc);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    const std::optional<MailtoAddress> mail = parseMailto(address);
    QVERIFY(mail);
    QCOMPARE(mail->to, to);
    QCOMPARE(mail->cc, cc);
    QCOMPARE(mail->bcc, bcc);
    QCOMPARE(mail->subject, subject);
    QCOMPARE(mail->body, body);
    // What the web-mail should see. Empty fields are left out, because the maps are compared
    // whole, and a parameter sent with an empty value would count as a difference. The lists are
    // joined with the same ", " that roundcubeReads uses.
    QMap<QString, QString> fields;
    const QString comma = QStringLiteral(", ");
    if (!to.isEmpty()) fields.insert(QStringLiteral("to"), to.join(comma));
    if (!cc.isEmpty()) fields.insert(QStringLiteral("cc"), cc.join(comma));
    if (!bcc.isEmpty()) fields.insert(QStringLiteral("bcc"), bcc.join(comma));
    if (!subject.isEmpty()) fields.insert(QStringLiteral("subject"), subject);
    if (!body.isEmpty()) fields.insert(QStringLiteral("body"), body);

    // Roundcube's compose page, known by the page seen.
    const QUrl origin("https://m.cn");
    const std::optional<QUrl> roundcube =
        composeAddressFor(*mail, std::nullopt, origin, QUrl("https://m.cn/rc/?_task=mail&_mbox=INBOX"));
    QVERIFY(roundcube);
    // Without its query the address must be just the page's host and path, so nothing from the
    // link may have reached the path or a fragment.
    QCOMPARE(roundcube->adjusted(QUrl::RemoveQuery), QUrl("https://m.cn/rc/"));
    const QMap<QString, QString> query = phpQuery(roundcube->query(QUrl::FullyEncoded));
    // Checked here because roundcubeReads leaves out the task and the action; a link's own _task
    // or _action must not have replaced them.
    QCOMPARE(query.value(QStringLiteral("_task")), QStringLiteral("mail"));
    QCOMPARE(query.value(QStringLiteral("_action")), QStringLiteral("compose"));
    // The main check: after all of Roundcube's decoding exactly the expected fields are there,
    // with the same values and no further name.
    QCOMPARE(roundcubeReads(*roundcube), fields);

    // The page's own template: a mailto: address of the fields read, every
    // character of theirs that means something in one encoded.
    const std::optional<QUrl> own = composeAddressFor(*mail,
                                                      MailtoHandler{QStringLiteral("a@m.cn"), true,
                                                                    QStringLiteral("https://m.cn/compose?x=1&m=%s")},
                                                      origin, QUrl("https://m.cn/rc/?_task=mail"));
    QVERIFY(own);
    const QMap<QString, QString> ownQuery = phpQuery(own->query(QUrl::FullyEncoded));
    // Exactly the two names of the template, in the map's sorted order. A plain "&" from a field
    // would have split the value and brought in a third name.
    QCOMPARE(ownQuery.keys(), QStringList({"m", "x"}));
    const QString rebuilt = ownQuery.value(QStringLiteral("m"));
    QCOMPARE(rebuilt, mailtoText(*mail));
    // What may stand in the address part and in a field's value. "&", "=", "?", "#" and "+" are
    // not in the set, so they can only appear percent-encoded.
    const QRegularExpression encoded(QStringLiteral("^[A-Za-z0-9._~%@,-]*$"));
    const qsizetype question = rebuilt.indexOf(u'?');
    QVERIFY2(rebuilt.startsWith(QLatin1String("mailto:")), qPrintable(rebuilt));
    // "mailto:" is seven characters long. With a "?" at 15 the address part is the 8 characters
    // from 7 on; without one, the length -1 makes mid() take all that is left.
    QVERIFY2(encoded.match(rebuilt.mid(7, question < 0 ? -1 : question - 7)).hasMatch(), qPrintable(rebuilt));
    QMap<QString, QString> rebuiltFields;
    if (question >= 0) {
      for (const QString& field : rebuilt.mid(question + 1).split(u'&')) {
        const qsizetype equals = field.indexOf(u'=');
        QVERIFY2(equals > 0, qPrintable(rebuilt));
        QVERIFY2(encoded.match(field.mid(equals + 1)).hasMatch(), qPrintable(rebuilt));
        // Without this check a repeated name would go unnoticed, as the insert below would replace
        // the first value.
        QVERIFY2(!rebuiltFields.contains(field.left(equals)), qPrintable(rebuilt));
        rebuiltFields.insert(field.left(equals), field.mid(equals + 1));
      }
    }
    // "to" is not in the list, because the rebuilt link has its addresses before the "?" and not
    // in a field.
    for (const QString& name : rebuiltFields.keys()) {
      QVERIFY2(QStringList({"cc", "bcc", "subject", "body"}).contains(name), qPrintable(rebuilt));
    }
    // Reading the rebuilt link again must give the same fields, so the encoding neither loses a
    // character nor adds one. The address encoded twice and the subject with "&" are the rows that
    // test this hardest.
    const std::optional<MailtoAddress> again = parseMailto(rebuilt);
    QVERIFY(again);
    QCOMPARE(again->to, to);
    QCOMPARE(again->cc, cc);
    QCOMPARE(again->bcc, bcc);
    QCOMPARE(again->subject, subject);
    QCOMPARE(again->body, body);
  }

  // The pages by which a web-mail's compose page is known, the mail server
  // being https://m.cn.
  void knownPages_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("known");
    QTest::newRow("Roundcube's inbox") << "https://m.cn/rc/?_task=mail&_mbox=INBOX" << true;
    // Any task will do, not just the mail one, and the next row shows that even an empty value
    // does: what counts is that the query has the key _task.
    QTest::newRow("Roundcube's settings") << "https://m.cn/?_task=settings" << true;
    QTest::newRow("an empty task") << "https://m.cn/?_task=" << true;
    QTest::newRow("another site's Roundcube") << "https://rc.example.com/?_task=mail" << false;
    // The whole origin has to match, scheme included, so the same host over http is not known.
    QTest::newRow("the mail server over http") << "http://m.cn/?_task=mail" << false;
    // The word must be a key of the query, with its underscore; in the path, or as plain "task" in
    // the next row, it does not count.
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
    // In the address that comes from the engine, the percent sign of the placeholder is itself
    // encoded, as %25s. The template gives it back as %s, the form that composeAddressFor fills
    // in.
    QCOMPARE(mailtoTemplateOf(QUrl("http://127.0.0.1:8081/src/compose.php?mailto=%25s"), mail),
             std::optional<QString>(QStringLiteral("http://127.0.0.1:8081/src/compose.php?mailto=%s")));
    // Hosts are compared by name and not by what they resolve to, so localhost is another site
    // than 127.0.0.1.
    QVERIFY(!mailtoTemplateOf(QUrl("http://localhost:8081/src/compose.php?mailto=%25s"), mail));
    // Without a placeholder there is no place to put the link, so there is no template.
    QVERIFY(!mailtoTemplateOf(QUrl("http://127.0.0.1:8081/src/compose.php"), mail));
  }
};

// Runs without an application object, which is enough as the tests only work on text and
// addresses; one that waits for a timer or a signal would need another main.
QTEST_APPLESS_MAIN(MailLinksTest)
#include "test_mail_links.moc"
