#include "app/session/login_request.h"

#include "app/log/log_masking.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace mivra {

namespace {

constexpr char kPasswordKey[] = "txtpwd";

QPair<QString, QString> splitAccount(const QString& account) {
  const qsizetype at = account.indexOf(u'@');
  if (at < 0) return {account, QString()};
  return {account.left(at), account.mid(at + 1)};
}

}  // namespace

QString composeHost(const QString& configuredHost, const QString& account) {
  if (!configuredHost.isEmpty()) return configuredHost;
  return QStringLiteral("mail.") + splitAccount(account).second;
}

QString composeBaseUrl(const QString& protocol, const QString& port, const QString& host) {
  QString base = protocol + QStringLiteral("://") + host;
  if (!port.isEmpty() && port != u"80" && port != u"443") base += u':' + port;
  return base;
}

QString composeLoginUrl(const QString& baseUrl) { return baseUrl + QStringLiteral("/app/login.php"); }

FormPairs composeLoginForm(const QString& protocol, const QString& port, const QString& host, const QString& account,
                           const QString& password) {
  const auto [local, domain] = splitAccount(account);
  return {
      {QStringLiteral("protocol"), protocol},
      {QStringLiteral("port"), port},
      {QStringLiteral("url"), composeHost(host, account)},
      {QStringLiteral("account"), account},
      {QString::fromLatin1(kPasswordKey), password},
      {QStringLiteral("languages"), QStringLiteral("zh-cn")},
      {QStringLiteral("remember"), QStringLiteral("true")},
      {QStringLiteral("txtname"), local},
      {QStringLiteral("domain"), domain},
      {QStringLiteral("qt5"), QString::fromLatin1(kLoginPlaceholderAddress)},
  };
}

QString composeMailboxUrl(const QString& baseUrl, const QString& clientToken, const QString& account) {
  return baseUrl + QStringLiteral("/src/boxList.php?ClientToken=") + clientToken + QStringLiteral("&username=") +
         account;
}

QByteArray encodeFormComponent(const QString& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const QByteArray utf8 = text.toUtf8();
  QByteArray encoded;
  encoded.reserve(utf8.size() * 3);
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '.' || byte == '_' || byte == '~') {
      encoded.append(c);
    } else if (byte == ' ') {
      encoded.append('+');
    } else {
      encoded.append('%').append(kHex[byte >> 4]).append(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

QByteArray encodeFormBody(const FormPairs& pairs) {
  QByteArray body;
  for (const auto& [key, value] : pairs) {
    if (!body.isEmpty()) body.append('&');
    body.append(encodeFormComponent(key)).append('=').append(encodeFormComponent(value));
  }
  return body;
}

QString describeLoginForm(const FormPairs& pairs) {
  QStringList items;
  for (const auto& [key, value] : pairs) {
    items << key + QStringLiteral(": ") + (key == QLatin1String(kPasswordKey) ? QLatin1String(kSecretMask) : value);
  }
  return u'{' + items.join(QStringLiteral(", ")) + u'}';
}

LoginAnswer readLoginAnswer(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const nlohmann::json answer = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return {LoginAnswer::Kind::Unreadable, {}, {}};
  const auto token = answer.find("ClientToken");
  if (token == answer.end()) {
    LoginAnswer refused{LoginAnswer::Kind::Refused, {}, {}};
    for (const char* key : {"error", "message", "msg", "errmsg", "reason"}) {
      const auto said = answer.find(key);
      if (said != answer.end() && said->is_string() && !said->get<std::string>().empty()) {
        refused.message = QString::fromStdString(said->get<std::string>()).simplified();
        break;
      }
    }
    return refused;
  }
  if (!token->is_string()) return {LoginAnswer::Kind::Unreadable, {}, {}};
  return {LoginAnswer::Kind::Token, QString::fromStdString(token->get<std::string>()), {}};
}

QString maskLoginAnswer(const QString& text) {
  static const QRegularExpression member(QStringLiteral(R"(("ClientToken"\s*:\s*")(?:[^"\\]|\\.)*")"));
  QString masked = text;
  return masked.replace(member, QStringLiteral("\\1") + QLatin1String(kSecretMask) + u'"');
}

bool matchesAccountPattern(const QString& text) {
  static const QRegularExpression account(
      QRegularExpression::anchoredPattern(QStringLiteral(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)")));
  return account.match(text).hasMatch();
}

bool matchesDigitsPattern(const QString& text) {
  static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]*")));
  return digits.match(text).hasMatch();
}

std::optional<FormProblem> checkLoginForm(const QString& port, const QString& account, const QString& password) {
  using Field = FormProblem::Field;
  if (!port.isEmpty() && !matchesDigitsPattern(port)) return FormProblem{QStringLiteral("端口格式有误。"), Field::Port};
  if (account.isEmpty()) return FormProblem{QStringLiteral("您还没有输入账号。"), Field::Account};
  if (!matchesAccountPattern(account)) return FormProblem{QStringLiteral("您还输入账号格式有误。"), Field::Account};
  if (password.isEmpty()) return FormProblem{QStringLiteral("您还没有输入密码。"), Field::Password};
  return std::nullopt;
}

std::optional<FormProblem> checkServerSettings(const QString& port, const QString& account, const QString& password) {
  using Field = FormProblem::Field;
  if (port.isEmpty() || !matchesDigitsPattern(port)) return FormProblem{QStringLiteral("端口格式有误 "), Field::Port};
  if (account.isEmpty()) return FormProblem{QStringLiteral("您还没有输入账号"), Field::Account};
  if (!matchesAccountPattern(account)) return FormProblem{QStringLiteral("账号格式有误"), Field::Account};
  if (password.isEmpty()) return FormProblem{QStringLiteral("您还没有输入密码。"), Field::Password};
  return std::nullopt;
}

}  // namespace mivra
