#pragma once

#include "app/mailbox/new_mail_notice.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace mivra {

class MailLogic;

// Mivra in the desktop's tray (a StatusNotifierItem where the desktop has a
// host, XEmbed elsewhere): the unread count drawn on its icon (up to 99+) and
// in its tooltip ("Mivra - 3 封未读邮件"); a click shows the window, or hides
// it when it is in front; its menu: 打开 Mivra, 关闭窗口后在后台运行, 新邮件通知,
// 登录系统时启动 (an XDG autostart entry that starts Mivra with --background),
// 退出. With 关闭窗口后在后台运行 (the default), closing the window hides it and
// the mailbox runs on (the first time, a notice says where Mivra went). When
// the count rises while the window is hidden or not in front, one notice
// "新邮件" (see NewMailRule), which shows the mailbox when clicked, and the
// window asks for attention. The choices are kept in the settings file
// ("runInBackground", "newMailNotices", "startAtLogin"); the administrator's
// policy may give them other defaults or lock them, and a locked one shows
// greyed, "（由管理员设置）". Where the desktop has no tray there
// is none: closing the window quits, and new mail still gives its notice.
class DesktopTray : public QObject {
  Q_OBJECT
 public:
  // Once the window exists.
  static void install();
  // Started with --background: no window. A saved account and password sign
  // in by themselves and the mailbox runs on in the tray; without them,
  // without a tray, or when the sign-in does not get through, the window
  // shows, as at any start.
  static QCoro::Task<> startInBackground(MailLogic& logic);

  // The settings' keys and their defaults.
  static constexpr char kRunInBackground[] = "runInBackground";
  static constexpr char kNewMailNotices[] = "newMailNotices";
  static constexpr char kStartAtLogin[] = "startAtLogin";
  static constexpr char kBackgroundNoticeShown[] = "backgroundNoticeShown";

 private:
  explicit DesktopTray(QObject* parent);
  void countChanged(std::optional<int> count, bool firstReading);
  static void showWindow();
  void toggleWindow();
  void hiddenToBackground();
  void drawIcon(std::optional<int> count);

  QSystemTrayIcon* icon_ = nullptr;  // none where the desktop has no tray
  QMenu* menu_ = nullptr;
  QPointer<QAction> background_;
  QPointer<QAction> notices_;
  NewMailRule rule_;
};

}  // namespace mivra
