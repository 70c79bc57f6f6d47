#pragma once

// The sign-in's pure part: the server's address, the login form and its body,
// the mailbox address, and how the login answer reads.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace mivra {

using FormPairs = QList<QPair<QString, QString>>;

// The fixed web address sent as "qt5".
inline constexpr char kLoginPlaceholderAddress[] = "https://mivra.invalid/";

// The host: the configured one, or "mail." + the account's domain.
QString composeHost(const QString& configuredHost, const QString& account);
// protocol + "://" + host, and ":" + port unless the port is empty, "80" or "443".
QString composeBaseUrl(const QString& protocol, const QString& port, const QString& host);
// base URL + "/app/login.php".
QString composeLoginUrl(const QString& baseUrl);
// The ten pairs of the login form, in order; `host` is the configured host,
// possibly empty.
FormPairs composeLoginForm(const QString& protocol, const QString& port, const QString& host, const QString& account,
                           const QString& password);
// base URL + "/src/boxList.php?ClientToken=" + token + "&username=" + account, verbatim.
QString composeMailboxUrl(const QString& baseUrl, const QString& clientToken, const QString& account);

// One key or value of a form body: UTF-8, with A-Z a-z 0-9 - . _ ~ kept, a space
// as "+", every other byte as "%" and two upper-case hex digits.
QByteArray encodeFormComponent(const QString& text);
// key=value pairs joined by "&".
QByteArray encodeFormBody(const FormPairs& pairs);
// The pairs as the debug line shows them: {key: value, ...}, the password masked.
QString describeLoginForm(const FormPairs& pairs);

struct LoginAnswer {
  enum class Kind { Token, Refused, Unreadable };
  Kind kind = Kind::Unreadable;
  QString clientToken;
  // With Refused: what the server said of it, where it said something (a
  // string under "error", "message", "msg", "errmsg" or "reason").
  QString message;
};

// Token: a JSON object whose "ClientToken" is a string; refused: an object
// without that key; unreadable: anything else.
LoginAnswer readLoginAnswer(const QString& text);

// `text` with the string value of every "ClientToken" member masked.
QString maskLoginAnswer(const QString& text);

// The whole text is an account: an e-mail address of ASCII word characters
// (ECMAScript rules: "$" only at the very end).
bool matchesAccountPattern(const QString& text);
// The whole text is decimal digits 0-9 (or empty).
bool matchesDigitsPattern(const QString& text);

// What a form check found: the message for the user, and the entry it names.
struct FormProblem {
  enum class Field { Port, Account, Password };
  QString message;
  Field field;
};

// The login screen's form check, in order; the first failure, or nothing when
// the sign-in may go ahead.
std::optional<FormProblem> checkLoginForm(const QString& port, const QString& account, const QString& password);
// The server settings screen's check, in order; likewise.
std::optional<FormProblem> checkServerSettings(const QString& port, const QString& account, const QString& password);

}  // namespace mivra
