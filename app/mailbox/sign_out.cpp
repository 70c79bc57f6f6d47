#include "app/mailbox/sign_out.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <utility>

namespace mivra {

bool isSignOutAddress(const QUrl& url) {
  static const QRegularExpression named(QStringLiteral("(^|[^a-z])(log[-_]?out|sign[-_]?out|log[-_]?off)([^a-z]|$)"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression asked(QStringLiteral("^(log[-_]?out|sign[-_]?out|log[-_]?off)$"),
                                        QRegularExpression::CaseInsensitiveOption);
  // The keys under which web-mails name what a request is to do.
  static const QStringList actionKeys{QStringLiteral("_task"),  QStringLiteral("_action"), QStringLiteral("task"),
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

bool NavigationIntent::clicked(const QStringList& words, const QUrl& address) {
  const bool signsOut = isSignOutControl(words, address);
  pressSinceInput_ = true;
  // Told after the user's navigation that it started, a moment ago.
  if (std::exchange(awaitingPress_, false) && navigationAt_ && clock_() - *navigationAt_ < kInputWindow) {
    clickSignsOut_ = false;
    pressAddressSignsOut_ = signsOut && address.isValid() && isSignOutAddress(address);
    if (signsOut) signOut_ = true;
    return signsOut;
  }
  clickSignsOut_ = signsOut;
  pressAddressSignsOut_ = signsOut && address.isValid() && isSignOutAddress(address);
  return false;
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
  // The press that led to it is still to be told.
  awaitingPress_ = userAsked_ && !pressSinceInput_;
  navigationAt_ = clock_();
}

bool SignOutWatch::navigationStarted(const QUrl& url, tk::NavigationKind kind) {
  intent_.navigationStarted(url, kind);
  const bool redirect = kind == tk::NavigationKind::Redirect;
  if (!redirect) loadSinceNavigation_ = false;
  navigationSignsOut_ = (redirect && navigationSignsOut_) || isSignOutAddress(url);
  if (signingOut_) {
    if (navigationSignsOut_) byAddress_ = true;
    if (!redirect) awaitingCheck_ = false;  // another page to check
    return false;
  }
  if (!intent_.signingOut()) return false;
  signingOut_ = true;
  loading_ = false;
  awaitingCheck_ = false;
  byAddress_ = navigationSignsOut_ || intent_.pressLeadsToSignOut();
  return true;
}

bool SignOutWatch::pressed(const QStringList& words, const QUrl& address) {
  if (!intent_.clicked(words, address) || signingOut_) return false;
  signingOut_ = true;
  loading_ = loadSinceNavigation_;
  awaitingCheck_ = false;
  byAddress_ = navigationSignsOut_ || intent_.pressLeadsToSignOut();
  return true;
}

void SignOutWatch::cancel() {
  signingOut_ = false;
  loading_ = false;
  byAddress_ = false;
  awaitingCheck_ = false;
  intent_.forgetSignOut();
}

}  // namespace mivra
