#pragma once

// Does a failed load retry, and when is the server silent too long? The
// verdict on a failed load of the main frame, the address that a retry
// loads, and the wait for the server's first answer.

#include "toolkit/web_view.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace mivra {

// What a failed main-frame load means for the mailbox.
enum class LoadVerdict {
  Ignore,        // the server's own page says what went wrong (a 404, a 500)
  ShowFailure,   // the failure screen: the server or the network is away
  SessionEnded,  // the server no longer knows the session
};

// A 401 or 403 from the mail server's origin ends the session (unless the
// server asked for HTTP authentication, which Mivra does not give); a server
// that cannot be reached, a gateway that says it is away (502, 503, 504), a
// certificate or a proxy that refuses, show the failure screen.
LoadVerdict judgeLoadFailure(const tk::LoadFailure& failure, const QUrl& mailOrigin);

// Whether waiting can mend the failure: not for a certificate that is not
// trusted nor for a server that wants another kind of sign-in.
bool retriesByItself(const tk::LoadFailure& failure);

// The loads of the mailbox's main frame as they start, answer, fail and
// stop: which page loaded well last, which one a retry loads, and whether
// the server has answered in time (noAnswer() otherwise).
class LoadWatch : public QObject {
  Q_OBJECT
 public:
  // A page's load that has had no answer from the server for this long has
  // failed ("邮件服务器没有回应"); the engine's progress stays at its first
  // step (kNoAnswerYet percent) until an answer comes.
  static constexpr std::chrono::milliseconds kAnswerWait{30000};
  static constexpr int kNoAnswerYet = 10;

  // `mailOrigin`: the mail server's; `firstPage`: the mailbox, what a retry
  // loads before any page has loaded well.
  LoadWatch(QUrl mailOrigin, QUrl firstPage, QObject* parent = nullptr);

  void setAnswerWait(std::chrono::milliseconds wait) { answerWait_.setInterval(wait); }
  // Holds the wait for an answer (`hold`: a question to the user is open),
  // or, once the question is answered, starts it anew while the page's load
  // goes on.
  void holdAnswerWait(bool hold);

  // A load of `page` started: the wait for an answer starts.
  void loadStarted(const QUrl& page);
  // The load's progress in percent: past the engine's first step, the server
  // has answered.
  void progressed(int percent);
  // The load failed: the verdict. A failure that shows the failure screen
  // names the page a retry loads: the page that failed (the mail that was
  // clicked), when it is the mail server's and may load next time (a server
  // away, not an authentication it asks for); else the last page that
  // loaded well.
  LoadVerdict failed(const tk::LoadFailure& failure);
  // The load stopped, `loaded` when its page showed: false when it had
  // failed. A page that loaded ends the retries; the mail server's is the
  // one the next retry goes back to. A load that turned into a download (or
  // was stopped) showed no page: the address to retry stays.
  bool stopped(const QUrl& page, bool loaded);
  // The failure of a load whose server did not answer in time.
  tk::LoadFailure noAnswerFailure() const;

  // Starts a retry: the address it loads.
  QUrl retry();
  // A download came of the latest load: true when it was a retry's (by
  // itself, or F5 on the failure screen), which is no click on an
  // attachment; the retries then end, and the last page is to load instead.
  bool retryBecameDownload();
  // The mailbox anew (a renewed session): what a retry loads at first.
  void setLastGood(const QUrl& page) { lastGoodUrl_ = page; }

  // Where the latest load started.
  const QUrl& lastStarted() const { return lastNavigation_; }
  const QUrl& lastGood() const { return lastGoodUrl_; }

 signals:
  // The server has not answered the current load in time.
  void noAnswer();

 private:
  QUrl mailOrigin_;
  QUrl lastGoodUrl_;         // the last page of the mail server that loaded well
  QUrl retryUrl_;            // the page that failed, which a retry loads (of the mail server)
  QUrl retryLoad_;           // what the retry under way loads
  QUrl lastNavigation_;      // where the latest load started
  QTimer answerWait_;        // how long a page's load may go without an answer
  bool loadFailed_ = false;  // the current load has failed
  bool loading_ = true;      // a load is under way (the mailbox's first from the start) and has not stopped
};

}  // namespace mivra
