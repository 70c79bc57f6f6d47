#include "app/mailbox/page_policy.h"

#include <QRegularExpression>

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

bool isSignOutAddress(const QUrl& url) {
  static const QRegularExpression signOut(QStringLiteral("(^|[^a-z])(log[-_]?out|sign[-_]?out|log[-_]?off)([^a-z]|$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  return signOut.match(url.path()).hasMatch() || signOut.match(url.query(QUrl::FullyDecoded)).hasMatch();
}

void NavigationIntent::navigationStarted(const QUrl& url, tk::NavigationKind kind) {
  using Kind = tk::NavigationKind;
  if (kind == Kind::Redirect) {
    signOut_ = signOut_ || isSignOutAddress(url);
    return;
  }
  const bool recentInput = lastInput_ && clock_() - *lastInput_ < kInputWindow;
  userAsked_ = recentInput && (kind == Kind::Link || kind == Kind::Form || kind == Kind::Other);
  signOut_ = isSignOutAddress(url);
}

}  // namespace mivra
