/*
 * Follows the main frame's loads and picks the address a retry loads. A start clears the failure
 * flag and begins the wait for an answer, which progress, failure or stop ends. failed() has to
 * come before stopped() for the same load, since its flag keeps a failed page from becoming the
 * last good one.
 */
#include "app/mailbox/load_watch.h"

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

bool retriesByItself(const tk::LoadFailure& failure) {
  // Not what only the user can mend: a retry by itself would ask again and again.
  return failure.kind != tk::LoadFailure::Kind::Certificate && failure.kind != tk::LoadFailure::Kind::Authentication &&
         !failure.proxyLoginDeclined;
}

LoadWatch::LoadWatch(QUrl mailOrigin, QUrl firstPage, QObject* parent)
    : QObject(parent), mailOrigin_(std::move(mailOrigin)), lastGoodUrl_(std::move(firstPage)) {
  answerWait_.setSingleShot(true);
  answerWait_.setInterval(kAnswerWait);
  connect(&answerWait_, &QTimer::timeout, this, &LoadWatch::noAnswer);
}

void LoadWatch::holdAnswerWait(bool hold) {
  if (hold) {
    answerWait_.stop();
  } else if (loading_) {
    // Only for a load still under way: otherwise noAnswer() would later fire for a page that has
    // already stopped.
    answerWait_.start();
  }
}

void LoadWatch::loadStarted(const QUrl& page) {
  lastNavigation_ = page;
  answerWait_.start();
  loadFailed_ = false;
  loading_ = true;
}

void LoadWatch::progressed(int percent) {
  // At exactly 10 the wait goes on; 11 already counts as an answer.
  if (percent > kNoAnswerYet) answerWait_.stop();
}

LoadVerdict LoadWatch::failed(const tk::LoadFailure& failure) {
  answerWait_.stop();
  loadFailed_ = true;
  retryLoad_.clear();
  const LoadVerdict verdict = judgeLoadFailure(failure, mailOrigin_);
  if (verdict == LoadVerdict::ShowFailure) {
    // An invalid address also replaces one left by an earlier failure, so after a certificate
    // failure retry() falls back to the last good page.
    retryUrl_ = retriesByItself(failure) && tk::sameOrigin(failure.url, mailOrigin_) ? failure.url : QUrl();
  }
  return verdict;
}

bool LoadWatch::stopped(const QUrl& page, bool loaded) {
  answerWait_.stop();
  loading_ = false;
  if (loadFailed_) return false;
  // retryLoad_ stays set here, so that retryBecameDownload() can still compare it.
  if (!loaded) return true;
  if (tk::sameOrigin(page, mailOrigin_)) lastGoodUrl_ = page;
  retryLoad_.clear();
  retryUrl_.clear();
  return true;
}

tk::LoadFailure LoadWatch::noAnswerFailure() const {
  tk::LoadFailure failure;
  failure.kind = tk::LoadFailure::Kind::TimedOut;
  failure.url = lastNavigation_;
  failure.technical = QStringLiteral("no answer within %1 ms").arg(answerWait_.interval());
  return failure;
}

QUrl LoadWatch::retry() {
  retryLoad_ = retryUrl_.isValid() ? retryUrl_ : lastGoodUrl_;
  return retryLoad_;
}

bool LoadWatch::retryBecameDownload() {
  // Any load started elsewhere since the retry changes lastNavigation_, so its download is not
  // taken for the retry's.
  if (!retryLoad_.isValid() || lastNavigation_ != retryLoad_) return false;
  retryLoad_.clear();
  retryUrl_.clear();
  return true;
}

}  // namespace mivra
