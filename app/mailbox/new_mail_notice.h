#pragma once

#include <chrono>
#include <optional>

namespace mivra {

// When the mailbox's unread count calls for the new-mail notice: it has
// risen while the window is hidden or not active. Not at the first reading
// after a sign-in or a reload (where the count stands is no news), not when
// the page sent a notification of its own a moment ago, and not for a count
// that fell and rose back within a few seconds (a mail marked unread again,
// a folder's page and back).
class NewMailRule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kPageNoticeQuiet{5};
  static constexpr std::chrono::seconds kFallAndRise{10};

  struct Reading {
    std::optional<int> count;  // nothing: none shown
    bool firstReading = false;
    Clock::time_point at;
    bool windowActive = false;  // shown and in front
    std::optional<Clock::time_point> pageNotified;
  };

  // True when `reading` calls for a notice.
  bool noticeFor(const Reading& reading);

 private:
  int last_ = 0;
  int fellFrom_ = 0;
  std::optional<Clock::time_point> fellAt_;
};

}  // namespace mivra
