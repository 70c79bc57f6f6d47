#include "app/session/sign_in.h"

#include "app/log/log_masking.h"
#include "app/session/login_request.h"
#include "app/settings/logic.h"
#include "toolkit/debug_print.h"
#include "toolkit/dependency_container.h"

namespace mivra {

namespace {

constexpr int kToastTextLimit = 300;  // longer server texts are cut for the toast

// The values follow SignInOutcome's field order; a field added or moved there must be matched here
// and in the Token case.
SignInOutcome message(const QString& text) { return {SignInOutcome::Kind::Message, text, false, {}, {}, {}, {}}; }

}  // namespace

QString unreadableAnswerMessage(const QString& shownAnswer) {
  if (shownAnswer.isEmpty()) return QStringLiteral("登录失败");
  // A text of 300 characters is shown whole; one of 350 becomes its first 300 and the ellipsis.
  if (shownAnswer.size() > kToastTextLimit) return shownAnswer.left(kToastTextLimit) + u'…';
  return shownAnswer;
}

QUrl savedServer() {
  if (!tk::Dependencies::isRegistered<MailLogic>()) return {};
  const MailLogic& logic = tk::Dependencies::find<MailLogic>();
  const QString account = logic.user.value();
  const QString configured = logic.url3.value();
  // With no host set, the account has to supply it, and one without an @ names no server.
  if (configured.isEmpty() && !account.contains(u'@')) return {};
  const QUrl server(composeBaseUrl(logic.protocol.value(), logic.port.value(), composeHost(configured, account)));
  return server.isValid() && !server.host().isEmpty() ? server : QUrl();
}

QCoro::Task<> prepareSignIn() {
  co_await net::trustSystemCertificates();
  if (const QUrl server = savedServer(); server.isValid()) net::useProxyFor(server);
}

QCoro::Task<SignInOutcome> signIn(SignInAttempt attempt) {
  const QString baseUrl =
      composeBaseUrl(attempt.protocol, attempt.port, composeHost(attempt.configuredHost, attempt.account));
  const QString loginUrl = composeLoginUrl(baseUrl);
  const FormPairs form =
      composeLoginForm(attempt.protocol, attempt.port, attempt.configuredHost, attempt.account, attempt.password);
  co_await net::trustSystemCertificates();
  const QNetworkProxy proxy = net::useProxyFor(QUrl(baseUrl));
  if (proxy.type() != QNetworkProxy::NoProxy) co_await net::loadSavedProxyLogin();
  tk::debugPrint(QStringLiteral("post ") + loginUrl + u' ' + describeLoginForm(form));

  const QByteArray body = encodeFormBody(form);
  std::function<void()> sent;
  if (attempt.whilePosting) sent = [then = attempt.whilePosting, baseUrl] { then(QUrl(baseUrl)); };
  LoginExchange exchange = co_await postLoginForm(loginUrl, body, attempt.timeouts, sent);
  // A proxy that wants credentials: asked for, then once more if refused.
  for (int asked = 0; exchange.proxyAuthentication && attempt.askProxyLogin && asked < 2; ++asked) {
    tk::debugPrint(QStringLiteral("QNetworkAccessManager 错误: %1: %2").arg(exchange.kind, exchange.technical));
    const bool refused = asked > 0 || net::proxyLogin().has_value();
    const std::optional<net::ProxyLogin> login =
        co_await attempt.askProxyLogin(net::proxyName(QNetworkProxy::applicationProxy()), refused);
    if (!login) co_return message(QStringLiteral("网络错误: 代理服务器需要登录"));
    exchange = co_await postLoginForm(loginUrl, body, attempt.timeouts);
    if (exchange.proxyAuthentication && asked == 1) {
      tk::debugPrint(QStringLiteral("QNetworkAccessManager 错误: %1: %2").arg(exchange.kind, exchange.technical));
      co_return message(QStringLiteral("网络错误: 代理服务器拒绝了用户名或密码"));
    }
  }
  if (exchange.outcome != LoginExchange::Outcome::Answered) {
    tk::debugPrint(QStringLiteral("QNetworkAccessManager 错误: %1: %2").arg(exchange.kind, exchange.technical));
    if (exchange.outcome == LoginExchange::Outcome::TimedOut) co_return message(QStringLiteral("请求超时，请重试"));
    SignInOutcome failed = message(QStringLiteral("网络错误: ") +
                                   (exchange.description.isEmpty() ? QStringLiteral("null") : exchange.description));
    failed.foreignRedirect = exchange.foreignRedirect;
    co_return failed;
  }

  const LoginAnswer answer = readLoginAnswer(exchange.body);
  QString shown = maskLoginAnswer(exchange.body);
  if (!answer.clientToken.isEmpty()) shown.replace(answer.clientToken, QLatin1String(kSecretMask));
  tk::debugPrint(QStringLiteral("response: ") + shown);

  switch (answer.kind) {
    case LoginAnswer::Kind::Token:
      co_return SignInOutcome{SignInOutcome::Kind::Mailbox,
                              {},
                              false,
                              {},
                              composeMailboxUrl(baseUrl, answer.clientToken, attempt.account),
                              answer.clientToken,
                              shown};
    case LoginAnswer::Kind::Refused: {
      // What the server said of it, where it said something.
      SignInOutcome refused = message(answer.message.isEmpty() ? QStringLiteral("登录失败")
                                                               : QStringLiteral("登录失败: ") + answer.message);
      refused.refused = true;
      refused.serverMessage = answer.message;
      co_return refused;
    }
    case LoginAnswer::Kind::Unreadable:
      break;
  }
  tk::debugPrint(QStringLiteral("文本提示: ") + shown);
  SignInOutcome outcome = message(unreadableAnswerMessage(shown));
  outcome.shownAnswer = shown;
  co_return outcome;
}

}  // namespace mivra
