#include "app/mailbox/page_policy.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace mivra {

LoadVerdict judgeLoadFailure(const tk::LoadFailure& failure, const QUrl& mailOrigin) {
  if (failure.kind != tk::LoadFailure::Kind::HttpStatus) return LoadVerdict::ShowFailure;
  switch (failure.httpStatus) {
    case 401:
    case 403:
      return tk::sameOrigin(failure.url, mailOrigin) ? LoadVerdict::SessionEnded : LoadVerdict::Ignore;
    case 502:
    case 503:
    case 504:
      return LoadVerdict::ShowFailure;
    default:
      return LoadVerdict::Ignore;
  }
}

bool staysInWindow(const QUrl& address, tk::NavigationKind kind, const QUrl& from, const QUrl& mailOrigin) {
  using Kind = tk::NavigationKind;
  // Another site's frame or window never moves the window, wherever to.
  if (kind == Kind::OtherSite || kind == Kind::OtherSiteLink) return false;
  const auto isWeb = [](const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !address.host().isEmpty();
  };
  // A blob: address holds the origin of the document that made it
  // (blob:null/… for an opaque one): only the mail server's own stay.
  if (address.scheme().compare(u"blob", Qt::CaseInsensitive) == 0) {
    const QUrl inner(address.path());
    return isWeb(inner) && tk::sameOrigin(inner, mailOrigin);
  }
  // data:, about:, filesystem: and any other scheme have no site that the
  // window could stand for: refused, whoever asks.
  if (!isWeb(address)) return false;
  if (tk::sameOrigin(address, mailOrigin)) return true;
  switch (kind) {
    case Kind::Redirect:
    case Kind::Typed:
    case Kind::Reload:
    case Kind::BackForward:
      return true;
    default:
      break;
  }
  const bool showingAnother = isWeb(from) && !tk::sameOrigin(from, mailOrigin);
  return showingAnother && (kind == Kind::Form || tk::sameOrigin(address, from));
}

bool isSignOutAddress(const QUrl& url) {
  static const QRegularExpression named(QStringLiteral("(^|[^a-z])(log[-_]?out|sign[-_]?out|log[-_]?off)([^a-z]|$)"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression asked(QStringLiteral("^(log[-_]?out|sign[-_]?out|log[-_]?off)$"),
                                        QRegularExpression::CaseInsensitiveOption);
  // The keys under which web-mails name what a request is to do.
  static const QStringList actionKeys{QStringLiteral("_task"), QStringLiteral("_action"), QStringLiteral("task"),
                                      QStringLiteral("action"), QStringLiteral("act"),     QStringLiteral("cmd"),
                                      QStringLiteral("do"),     QStringLiteral("op"),      QStringLiteral("mode")};
  if (named.match(url.path()).hasMatch()) return true;
  // In the query, a key that names it (?logout=1), or a key that says what to
  // do (?_task=logout); a search for the word, or a folder named so, is not.
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    if (named.match(key).hasMatch()) return true;
    if (actionKeys.contains(key.toLower()) && asked.match(value).hasMatch()) return true;
  }
  return false;
}

bool isSignOutControl(const QStringList& words, const QUrl& address) {
  // Chinese: the whole of what it says, once what stands in brackets (an
  // account, a hint) and marks are taken away: "退出" is a sign-out, "退出全屏"
  // is not.
  static const QRegularExpression aside(QStringLiteral("[（(\\[【][^）)\\]】]*[）)\\]】]"));
  static const QRegularExpression marks(QStringLiteral("[\\s\\p{P}\\p{S}]+"));
  static const QRegularExpression chinese(QStringLiteral("^(安全)?(退出|注销|登出)(登录|系统|账号|帐号|邮箱)?$"));
  // English: the words wherever they stand ("Log out wang@…").
  static const QRegularExpression english(QStringLiteral("(^|[^a-z])(log|sign)[ _-]?(out|off)([^a-z]|$)|^disconnect$"),
                                          QRegularExpression::CaseInsensitiveOption);
  for (const QString& said : words) {
    const QString plain = QString(said).remove(aside).remove(marks);
    if (chinese.match(plain).hasMatch()) return true;
    if (english.match(said.simplified()).hasMatch()) return true;
  }
  return address.isValid() && isSignOutAddress(address);
}

void NavigationIntent::navigationStarted(const QUrl& url, tk::NavigationKind kind) {
  using Kind = tk::NavigationKind;
  Q_UNUSED(url);
  if (kind == Kind::Redirect) return;
  const bool asked = kind == Kind::Link || kind == Kind::Form || kind == Kind::Other;
  userAsked_ = recentInput() && asked;
  // What the user pressed decides, once: a later navigation of the page's
  // own is not a sign-out.
  signOut_ = asked && std::exchange(clickSignsOut_, false);
}

}  // namespace mivra
