#include "app/session/login_request.h"

#include <QElapsedTimer>
#include <QTest>

using namespace mivra;

class LoginRequestTest : public QObject {
  Q_OBJECT
 private slots:
  void baseUrl_data() {
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("configuredHost");
    QTest::addColumn<QString>("expected");
    QTest::newRow("derived host") << "http"
                                  << "889"
                                  << ""
                                  << "http://mail.b.cn:889";
    QTest::newRow("80 with https") << "https"
                                   << "80"
                                   << ""
                                   << "https://mail.b.cn";
    QTest::newRow("443 with http") << "http"
                                   << "443"
                                   << ""
                                   << "http://mail.b.cn";
    QTest::newRow("empty port") << "http"
                                << ""
                                << ""
                                << "http://mail.b.cn";
    QTest::newRow("0080") << "http"
                          << "0080"
                          << ""
                          << "http://mail.b.cn:0080";
    QTest::newRow("8080") << "https"
                          << "8080"
                          << ""
                          << "https://mail.b.cn:8080";
    QTest::newRow("configured host verbatim") << "http"
                                              << "25"
                                              << "10.0.0.7"
                                              << "http://10.0.0.7:25";
  }
  void baseUrl() {
    QFETCH(QString, protocol);
    QFETCH(QString, port);
    QFETCH(QString, configuredHost);
    QFETCH(QString, expected);
    QCOMPARE(composeBaseUrl(protocol, port, composeHost(configuredHost, "a.b+c@b.cn")), expected);
    QCOMPARE(composeLoginUrl(expected), expected + "/app/login.php");
  }

  void formPairsAndBody() {
    const FormPairs derived = composeLoginForm("http", "80", "", "li+si@ex.cn", "p*ss word密");
    const FormPairs expected = {{"protocol", "http"},      {"port", "80"},
                                {"url", "mail.ex.cn"},     {"account", "li+si@ex.cn"},
                                {"txtpwd", "p*ss word密"}, {"languages", "zh-cn"},
                                {"remember", "true"},      {"txtname", "li+si"},
                                {"domain", "ex.cn"},       {"qt5", kLoginPlaceholderAddress}};
    QCOMPARE(derived, expected);
    QCOMPARE(encodeFormBody(derived),
             QByteArray("protocol=http&port=80&url=mail.ex.cn&account=li%2Bsi%40ex.cn&txtpwd=p%2Ass+word%E5%AF%86"
                        "&languages=zh-cn&remember=true&txtname=li%2Bsi&domain=ex.cn"
                        "&qt5=https%3A%2F%2Fmivra.invalid%2F"));
    // A configured host stands in the "url" field; the domain still comes from the account.
    const FormPairs configured = composeLoginForm("https", "", "imap.corp", "u@ex.cn", "");
    QCOMPARE(configured[2].second, QStringLiteral("imap.corp"));
    QCOMPARE(configured[8].second, QStringLiteral("ex.cn"));
    QVERIFY(encodeFormBody(configured).contains("&port=&url=imap.corp&"));
    QVERIFY(encodeFormBody(configured).contains("&txtpwd=&"));
    QCOMPARE(encodeFormComponent("-._~AZaz09 !'()*"), QByteArray("-._~AZaz09+%21%27%28%29%2A"));
  }

  void debugFormMasksThePassword() {
    const QString line = describeLoginForm(composeLoginForm("http", "889", "", "a@b.cn", "secret"));
    // The beginning fixes the order of the fields and the mask; the search below covers the whole
    // line, so the password may not turn up in a later field either.
    QVERIFY(line.startsWith("{protocol: http, port: 889, url: mail.b.cn, account: a@b.cn, txtpwd: ******, "));
    QVERIFY(!line.contains("secret"));
  }

  void mailboxUrlIsVerbatim() {
    // Slash, plus and equals sign go into the query unescaped, unlike in the form body, where + is
    // sent as %2B.
    QCOMPARE(composeMailboxUrl("http://mail.b.cn:889", "t/k+n=", "li+si@b.cn"),
             QStringLiteral("http://mail.b.cn:889/src/boxList.php?ClientToken=t/k+n=&username=li+si@b.cn"));
  }

  void answerClassification_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("token");
    const int token = int(LoginAnswer::Kind::Token);
    const int refused = int(LoginAnswer::Kind::Refused);
    const int unreadable = int(LoginAnswer::Kind::Unreadable);
    QTest::newRow("token") << "{\"ClientToken\":\"abc\"}" << token << "abc";
    // The kind depends on the key being there with a string value, not on its content, so a Token
    // answer can still carry an empty token.
    QTest::newRow("empty token") << "{\"ClientToken\":\"\"}" << token << "";
    QTest::newRow("duplicate key: the last") << "{\"ClientToken\":\"a\",\"ClientToken\":\"b\"}" << token << "b";
    QTest::newRow("refused") << "{\"error\":\"wrong password\"}" << refused << "";
    // Only a key at the top level counts. An object without one is Refused, whatever else it
    // holds.
    QTest::newRow("nested token only") << "{\"data\":{\"ClientToken\":\"x\"}}" << refused << "";
    // A key that is present with a value other than a string makes the answer Unreadable, not
    // Refused; so does anything that is not one complete JSON object.
    QTest::newRow("number") << "{\"ClientToken\":123}" << unreadable << "";
    QTest::newRow("null token") << "{\"ClientToken\":null}" << unreadable << "";
    QTest::newRow("array") << "[{\"ClientToken\":\"x\"}]" << unreadable << "";
    QTest::newRow("null") << "null" << unreadable << "";
    QTest::newRow("empty") << "" << unreadable << "";
    QTest::newRow("html") << "<html>维护中</html>" << unreadable << "";
    QTest::newRow("trailing garbage") << "{\"ClientToken\":\"a\"} x" << unreadable << "";
  }
  void answerClassification() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, token);
    const LoginAnswer answer = readLoginAnswer(text);
    QCOMPARE(int(answer.kind), kind);
    QCOMPARE(answer.clientToken, token);
  }

  void answerMaskHidesTheToken() {
    // The token holds an escaped quote, so the mask has to run past \" to the real closing quote,
    // or cr3t would remain visible. The spacing around the colon is kept, and "ClientToken" as the
    // value of "b" is left alone.
    QCOMPARE(maskLoginAnswer("{\"a\":1,\"ClientToken\" : \"s3\\\"cr3t\",\"b\":\"ClientToken\"}"),
             QStringLiteral("{\"a\":1,\"ClientToken\" : \"******\",\"b\":\"ClientToken\"}"));
  }

  void formChecks_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("login");     // the login screen's message, "" when it passes
    QTest::addColumn<QString>("settings");  // the server settings screen's
    QTest::newRow("all good") << "889"
                              << "a.b-c@mail.ex.cn"
                              << "pw"
                              << ""
                              << "";
    QTest::newRow("empty port") << ""
                                << "a@b.cn"
                                << "pw"
                                << ""
                                << "端口格式有误 ";
    QTest::newRow("port with a letter") << "88a"
                                        << ""
                                        << ""
                                        << "端口格式有误。"
                                        << "端口格式有误 ";
    QTest::newRow("port with a space") << " 889"
                                       << "a@b.cn"
                                       << "pw"
                                       << "端口格式有误。"
                                       << "端口格式有误 ";
    QTest::newRow("port with a newline") << "889\n"
                                         << "a@b.cn"
                                         << "pw"
                                         << "端口格式有误。"
                                         << "端口格式有误 ";
    QTest::newRow("no account") << "889"
                                << ""
                                << ""
                                << "您还没有输入账号。"
                                << "您还没有输入账号";
    QTest::newRow("leading space") << "889"
                                   << " a@b.cn"
                                   << "pw"
                                   << "您还输入账号格式有误。"
                                   << "账号格式有误";
    QTest::newRow("trailing newline") << "889"
                                      << "a@b.cn\n"
                                      << "pw"
                                      << "您还输入账号格式有误。"
                                      << "账号格式有误";
    QTest::newRow("no dot after @") << "889"
                                    << "a@localhost"
                                    << "pw"
                                    << "您还输入账号格式有误。"
                                    << "账号格式有误";
    QTest::newRow("non-ASCII letter") << "889" << QStringLiteral("张@b.cn") << "pw"
                                      << "您还输入账号格式有误。"
                                      << "账号格式有误";
    QTest::newRow("two at signs") << "889"
                                  << "a@b@c.cn"
                                  << "pw"
                                  << "您还输入账号格式有误。"
                                  << "账号格式有误";
    QTest::newRow("plus in local part") << "889"
                                        << "li+si@b.cn"
                                        << "pw"
                                        << ""
                                        << "";
    QTest::newRow("no password") << "889"
                                 << "a@b.cn"
                                 << ""
                                 << "您还没有输入密码。"
                                 << "您还没有输入密码。";
  }
  void formChecks() {
    QFETCH(QString, port);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, login);
    QFETCH(QString, settings);
    QCOMPARE(checkLoginForm(port, account, password).value_or(FormProblem{}).message, login);
    QCOMPARE(checkServerSettings(port, account, password).value_or(FormProblem{}).message, settings);
  }

  // Long or hostile entries neither crash nor hang the check.
  void longEntries() {
    QElapsedTimer clock;
    clock.start();
    QVERIFY(matchesAccountPattern(QString(100000, u'a') + "@b.cn"));
    // Only the last character spoils the match, after 50000 dots at which a backtracking matcher
    // could try to split the domain again.
    QVERIFY(!matchesAccountPattern("a@" + QStringLiteral("a.").repeated(50000) + "!"));
    QVERIFY(!matchesAccountPattern(QStringLiteral("a-").repeated(50000) + "@"));
    QVERIFY(matchesDigitsPattern(QString(100000, u'7')));
    // The limit covers all the matches above together, and is wide enough for a slow machine.
    QVERIFY(clock.elapsed() < 5000);
  }
};

QTEST_APPLESS_MAIN(LoginRequestTest)
#include "test_login_request.moc"
