#pragma once

#include <QObject>

#include <optional>

namespace mivra {

// The mailbox's unread count outside its window: on Mivra's icon in the
// launcher (the dock's or the task manager's badge, through the
// com.canonical.Unity.LauncherEntry signal that KDE Plasma's task manager and
// GNOME's docks read, for application://<desktop file name>.desktop), and for
// whoever listens (the tray icon, the new-mail notice).
class UnreadBadge : public QObject {
  Q_OBJECT
 public:
  static UnreadBadge& instance();

  // The mailbox reads `count` (nothing, or 0: none to show); `firstReading`:
  // the first since its page loaded (after a sign-in or a reload).
  void publish(std::optional<int> count, bool firstReading);
  std::optional<int> count() const { return count_; }

 signals:
  void changed(std::optional<int> count, bool firstReading);

 private:
  std::optional<int> count_;
};

}  // namespace mivra
