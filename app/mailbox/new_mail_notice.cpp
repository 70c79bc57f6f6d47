/*
 * Judges each reading against the count and the latest fall kept from earlier calls, so readings
 * must come in time order.
 */
#include "app/mailbox/new_mail_notice.h"

namespace mivra {

bool NewMailRule::noticeFor(const Reading& reading) {
  const int count = reading.count.value_or(0);
  const int before = last_;
  // Stored before any return, so a rise that gets no notice is not announced by a later equal
  // reading.
  last_ = count;
  if (reading.firstReading) {
    fellAt_.reset();
    return false;
  }
  if (count < before) {
    fellFrom_ = before;
    fellAt_ = reading.at;
    return false;
  }
  if (count == before) return false;
  // Back up to where it stood a moment ago: nothing new.
  if (fellAt_ && reading.at - *fellAt_ < kFallAndRise && count <= fellFrom_) return false;
  if (reading.windowActive) return false;
  if (reading.pageNotified && reading.at - *reading.pageNotified < kPageNoticeQuiet) return false;
  return true;
}

}  // namespace mivra
