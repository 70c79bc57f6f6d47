/*
 * Connects the tray icon and its menu with the window, the unread count and the saved choices.
 * Each change of the count redraws the icon and may lead to a notice, while the menu's switches
 * save choices that are looked up again when they matter. Without a tray the object still lives
 * and follows the count, but the icon and menu stay null. It must be created after the view, which
 * is given the rule for hiding instead of closing.
 */
#include "app/shell/desktop_tray.h"

#include "app/mailbox/unread_count.h"
#include "app/mailbox/webview.h"
#include "app/settings/logic.h"
#include "app/shell/autostart.h"
#include "app/signin/macos_login_page.h"
#include "app/ui/Global.h"
#include "app/ui/default_mail_program.h"
#include "app/ui/desktop_notice.h"
#include "app/ui/launcher_badge.h"
#include "toolkit/debug_print.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"
#include "toolkit/web_view.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>

#include <QCoroTimer>
#include <QSystemTrayIcon>

namespace mivra {

namespace {

// Null while there is no view, so callers check it before use.
QWidget* mainWindow() {
  tk::ViewController* view = tk::ViewController::instance();
  return view ? view->window() : nullptr;
}

}  // namespace

// A choice that the administrator's policy locks: shown as it is, greyed, and saying why.
void showLocked(QAction* action, const char* key) {
  if (!choiceLocked(key)) return;
  action->setEnabled(false);
  // Appended to the present text, so this is called once for each action.
  action->setText(action->text() + QStringLiteral("（由管理员设置）"));
}

// The policy's value for starting at login, as the person has not changed it:
// the autostart entry follows it.
void followStartAtLoginPolicy() {
  if (!policyChoice(DesktopTray::kStartAtLogin)) return;
  const bool wanted = readChoice(DesktopTray::kStartAtLogin, false);
  // Only the entry's presence is compared: one that already exists is not written again at every
  // start.
  if (startsAtLogin() == wanted) return;
  if (setStartAtLogin(wanted)) {
    tk::debugPrint(QStringLiteral("登录系统时启动: ") + (wanted ? QStringLiteral("开") : QStringLiteral("关")));
  } else {
    tk::debugPrint(QStringLiteral("无法写入自动启动设置"));
  }
}

// The application owns the object. The guarded pointer makes a repeated call do nothing while it
// exists.
void DesktopTray::install() {
  static QPointer<DesktopTray> installed;
  if (!installed) installed = new DesktopTray(qApp);
}

DesktopTray::DesktopTray(QObject* parent) : QObject(parent) {
  // This and the policy come before the check for a tray, because notices and the autostart entry
  // are wanted without one too.
  connect(&UnreadBadge::instance(), &UnreadBadge::changed, this, &DesktopTray::countChanged);
  followStartAtLoginPolicy();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    tk::debugPrint(QStringLiteral("没有系统托盘：关闭窗口即退出"));
    return;
  }
  icon_ = new QSystemTrayIcon(this);
  menu_ = new QMenu;
  // Gone while the application still runs: the tray's item leaves the bus
  // in order, and the menu (which has no parent) goes with it.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    // The members are null before the objects go, so a count that arrives during the quit finds no
    // icon to draw on. The menu takes its actions with it, which also clears background_.
    delete std::exchange(icon_, nullptr);
    delete std::exchange(menu_, nullptr);
  });
  connect(menu_->addAction(QStringLiteral("打开 Mivra")), &QAction::triggered, this, &DesktopTray::showWindow);
  menu_->addSeparator();
  background_ = menu_->addAction(QStringLiteral("关闭窗口后在后台运行"));
  background_->setCheckable(true);
  // Set before the signal is connected; otherwise showing a default would save it as if the person
  // had chosen it. The switches below keep the same order.
  background_->setChecked(readChoice(kRunInBackground, true));
  connect(background_, &QAction::toggled, this, [](bool on) { writeChoice(kRunInBackground, on); });
  showLocked(background_, kRunInBackground);
  notices_ = menu_->addAction(QStringLiteral("新邮件通知"));
  notices_->setCheckable(true);
  notices_->setChecked(readChoice(kNewMailNotices, true));
  connect(notices_, &QAction::toggled, this, [](bool on) { writeChoice(kNewMailNotices, on); });
  showLocked(notices_, kNewMailNotices);
  QAction* atLogin = menu_->addAction(QStringLiteral("登录系统时启动"));
  atLogin->setCheckable(true);
  // Read from the autostart entry itself and not from the saved choice, so the tick shows what
  // will really happen at login. The policy has already been applied above.
  atLogin->setChecked(startsAtLogin());
  showLocked(atLogin, kStartAtLogin);
  connect(atLogin, &QAction::toggled, this, [atLogin](bool on) {
    if (!setStartAtLogin(on)) {
      // Without this, putting the tick back would run this handler again with the opposite value.
      // The early return also leaves the saved choice as it was.
      const QSignalBlocker quiet(atLogin);
      atLogin->setChecked(!on);
      return showToast(QStringLiteral("无法写入自动启动设置"));
    }
    writeChoice(kStartAtLogin, on);
  });
  QAction* defaultMail = defaultMailProgramAction(menu_);
  menu_->addAction(defaultMail);
  // The default can be changed outside Mivra, so it is looked up again whenever the menu opens.
  connect(menu_, &QMenu::aboutToShow, defaultMail, [defaultMail] { refreshDefaultMailProgramAction(defaultMail); });
  menu_->addSeparator();
  connect(menu_->addAction(QStringLiteral("退出")), &QAction::triggered, this, [] { closeApplication(); });
  icon_->setContextMenu(menu_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A double click comes after its first click's Trigger: that one toggles.
    if (reason == QSystemTrayIcon::Trigger) toggleWindow();
  });
  if (tk::ViewController* view = tk::ViewController::instance()) {
    // A function, so that the answer follows the menu's switch. The tray is checked again too: a
    // window hidden without one could not be brought back by a click. After the quit has cleared
    // the menu, the answer is no.
    view->setHideOnClose(
        [this] { return background_ && background_->isChecked() && QSystemTrayIcon::isSystemTrayAvailable(); });
    connect(view, &tk::ViewController::hiddenToBackground, this, &DesktopTray::hiddenToBackground);
  }
  // The signal reports only later changes, so the present count is drawn once by hand, before the
  // icon appears.
  drawIcon(UnreadBadge::instance().count());
  icon_->show();
  tk::debugPrint(QStringLiteral("托盘图标已显示"));
}

void DesktopTray::drawIcon(std::optional<int> count) {
  if (!icon_) return;
  const QString title = titleWithUnread(count);
  icon_->setToolTip(title);
  const QIcon app = QApplication::windowIcon();
  constexpr int kSize = 64;
  QPixmap picture = app.isNull() ? QPixmap(kSize, kSize) : app.pixmap(kSize, kSize);
  if (app.isNull()) picture.fill(QColor(103, 58, 183));
  if (count) {
    // The count in a red disc over the icon's lower right corner.
    const QString text = *count > 99 ? QStringLiteral("99+") : QString::number(*count);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(text.size() > 2 ? 20 : 26);
    painter.setFont(font);
    // At least as wide as it is high, so a short number gets a circle and a longer one a pill. A
    // text 14 pixels wide needs 26 and gets 36, which puts the disc's left edge at 28; one 40 wide
    // gets 52, with the edge at 12.
    const int width = std::max(36, painter.fontMetrics().horizontalAdvance(text) + 12);
    const QRect disc(kSize - width, kSize - 36, width, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd9, 0x30, 0x25));
    painter.drawRoundedRect(disc, 18, 18);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, text);
  }
  icon_->setIcon(QIcon(picture));
}

void DesktopTray::countChanged(std::optional<int> count, bool firstReading) {
  drawIcon(count);
  QWidget* window = mainWindow();
  NewMailRule::Reading reading;
  reading.count = count;
  reading.firstReading = firstReading;
  reading.at = NewMailRule::Clock::now();
  // A window that is visible but behind others counts as not active, as does a missing one.
  reading.windowActive = window && window->isVisible() && window->isActiveWindow();
  reading.pageNotified = tk::lastPageNotification();
  // The rule is asked first, so it is given every reading even while notices are switched off.
  if (!rule_.noticeFor(reading) || !readChoice(kNewMailNotices, true)) return;
  // A notice can be clicked long after it was sent, when this object may be gone.
  const QPointer<DesktopTray> self(this);
  notifyDesktop(QStringLiteral("new-mail"), QStringLiteral("新邮件"),
                QStringLiteral("收件箱有 %1 封未读邮件").arg(count.value_or(0)), [self] {
                  if (self) self->showWindow();
                });
  // The window asks for attention (the urgency hint on X11).
  if (window && window->isVisible()) QApplication::alert(window);
}

void DesktopTray::showWindow() {
  QWidget* window = mainWindow();
  if (!window) return;
  // Clears only the minimized state, so a maximized window comes back maximized; show() alone
  // would leave it minimized.
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

void DesktopTray::toggleWindow() {
  QWidget* window = mainWindow();
  if (!window) return;
  if (window->isVisible() && window->isActiveWindow()) {
    window->hide();  // the tray brings it back
  } else {
    showWindow();
  }
}

// Runs on across several waits, so `logic` must outlive it. The window is shown whenever the
// person has something to do or to read.
QCoro::Task<> DesktopTray::startInBackground(MailLogic& logic) {
  tk::Navigator* navigator = tk::Navigator::root();
  const tk::Route* top = navigator ? navigator->topScreen() : nullptr;
  // Guarded, because a successful sign-in may destroy the login screen during the waits below.
  const QPointer<MacOsMailLoginPage> login(top ? qobject_cast<MacOsMailLoginPage*>(top->widget()) : nullptr);
  if (!QSystemTrayIcon::isSystemTrayAvailable() || !login || logic.user.value().isEmpty() ||
      logic.pwd.value().isEmpty()) {
    tk::debugPrint(QStringLiteral("在后台启动: 显示登录界面"));
    showWindow();
    co_return;
  }
  tk::debugPrint(QStringLiteral("在后台启动: 自动登录"));
  co_await login->_handleMacOsLogin();
  // The mailbox takes the login screen's place once its page has loaded.
  co_await QCoro::sleepFor(kMailboxShownAfter + std::chrono::milliseconds(500));
  const tk::Route* now = navigator ? navigator->topScreen() : nullptr;
  // A login screen that is gone, or no longer on top, means the mailbox took over, and the window
  // stays hidden.
  if (login && now && now->widget() == login) showWindow();  // it did not get through: the reason is on it
}

void DesktopTray::hiddenToBackground() {
  tk::debugPrint(QStringLiteral("窗口已隐藏，Mivra 在后台运行"));
  if (readChoice(kBackgroundNoticeShown, false)) return;
  // Saved before the notice is sent, so hiding the window again does not repeat it.
  writeChoice(kBackgroundNoticeShown, true);
  const QPointer<DesktopTray> self(this);
  notifyDesktop(QStringLiteral("background"), QStringLiteral("Mivra"),
                QStringLiteral("Mivra 仍在后台运行，点托盘图标可以打开"), [self] {
                  if (self) self->showWindow();
                });
}

}  // namespace mivra
