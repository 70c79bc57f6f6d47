/*
 * Reads the page as plain text and builds no document tree: each input tag is cut out by pattern,
 * its attributes go into a hash, and the tallies taken from them decide at the end. The tallies
 * run over the whole text, whichever form a field stands in. Nothing is kept between calls but the
 * compiled patterns.
 */
#include "app/mailbox/sign_in_page.h"

#include <QHash>
#include <QRegularExpression>

namespace mivra {

namespace {

// The attributes of one tag, names lower-cased.
QHash<QString, QString> attributes(const QString& tag) {
  static const QRegularExpression attribute(
      QStringLiteral(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re"));
  QHash<QString, QString> found;
  // Starting at the first space keeps the tag's own name from being read as an attribute.
  QRegularExpressionMatchIterator it = attribute.globalMatch(tag, tag.indexOf(u' '));
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    // Null means the group took no part, while value="" gives an empty string. A bare attribute
    // such as hidden still gets its key, which callers test with contains().
    const QString value = !match.captured(2).isNull()   ? match.captured(2)
                          : !match.captured(3).isNull() ? match.captured(3)
                                                        : match.captured(4);
    found.insert(match.captured(1).toLower(), value);
  }
  return found;
}

bool isAccountField(const QHash<QString, QString>& field, const QString& type) {
  static const QRegularExpression named(QStringLiteral("user|login|account|e-?mail|uid|name|账号|帐号|用户|邮箱"),
                                        QRegularExpression::CaseInsensitiveOption);
  if (type != u"text" && type != u"email" && type != u"tel") return false;
  const QString autocomplete = field.value(QStringLiteral("autocomplete")).toLower();
  if (autocomplete.contains(QLatin1String("username")) || autocomplete.contains(QLatin1String("email"))) return true;
  if (type == u"email") return true;
  // The pattern is not anchored, so name="login_user" is enough.
  for (const char* attribute : {"name", "id", "placeholder", "aria-label"}) {
    if (named.match(field.value(QString::fromLatin1(attribute))).hasMatch()) return true;
  }
  return false;
}

}  // namespace

bool isSignInPage(const QString& html) {
  static const QRegularExpression input(QStringLiteral(R"(<input\b[^>]*>)"), QRegularExpression::CaseInsensitiveOption);
  // A sign-in form asks for little beside the account: a domain, a code. A
  // page with more to type (another account's server and port, an identity's
  // settings) is a settings page with a password in it.
  constexpr int kMostTextFields = 3;
  int passwords = 0;
  int textFields = 0;
  bool newPassword = false;
  bool account = false;
  QRegularExpressionMatchIterator it = input.globalMatch(html);
  while (it.hasNext()) {
    const QHash<QString, QString> field = attributes(it.next().captured(0));
    // A missing type reads as text; type="" stays empty and is treated as text below.
    const QString type = field.value(QStringLiteral("type"), QStringLiteral("text")).trimmed().toLower();
    if (type == u"hidden" || field.contains(QStringLiteral("hidden"))) continue;
    if (type == u"password") {
      ++passwords;
      newPassword = newPassword || field.value(QStringLiteral("autocomplete")).contains(QLatin1String("new-password"));
      continue;
    }
    if (type.isEmpty() || type == u"text" || type == u"email" || type == u"tel" || type == u"number" ||
        type == u"url") {
      ++textFields;
    }
    if (isAccountField(field, type.isEmpty() ? QStringLiteral("text") : type)) account = true;
  }
  // Account, domain and code beside one password pass with 3 text fields; a port field
  // (type="number") makes 4 and fails.
  return passwords == 1 && account && !newPassword && textFields <= kMostTextFields;
}

}  // namespace mivra
