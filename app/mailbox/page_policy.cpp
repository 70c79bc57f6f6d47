#include "app/mailbox/page_policy.h"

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

}  // namespace mivra
