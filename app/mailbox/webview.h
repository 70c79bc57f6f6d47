#pragma once

#include "app/mailbox/download_transfer.h"
#include "app/mailbox/sign_out.h"
#include "app/session/handover.h"
#include "toolkit/web_view.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QWheelEvent;

namespace mivra {

class LoadFailureScreen;
class LoadWatch;
class PageLogins;

class SessionWatcher;

namespace tk {
class EngineDownload;
class FindBar;
class Route;
class WebView;
struct LoadFailure;
struct NewWindowRequest;
}  // namespace tk

// Makes the web engine and the mailbox's web view ready ahead (hidden, its
// page starting the engine's processes for `server`, the mail server, when it
// is known), for the mailbox screen that comes next: while the user looks at
// the login screen, or while the login request is under way.
void prepareMailboxView(const QUrl& server = {});

// The mailbox for `entry` in place of the topmost screen; it hands back to
// the login screen when the user leaves it or the session cannot go on. The
// screen changes once the mailbox's first page has loaded (or failed), or
// after kMailboxShownAfter: the page loads while the login screen still shows
// (the engine's work then has the UI thread to itself), and the user sees the
// mailbox whole instead of an empty page.
inline constexpr std::chrono::milliseconds kMailboxShownAfter{1500};
void showMailbox(const MailboxEntry& entry);

// The debug lines of one download's progress: "下载进度: received / total", and
// the percentage when the total is known.
void reportDownloadProgress(qint64 received, qint64 total);

// The local time in microseconds: what the back handling measures by.
std::chrono::microseconds localMicroseconds();

// The directory in which the save dialog opens: the user's download folder;
// where there is none, $HOME, or the platform's home root when HOME is not set.
QString getPlatformDownloadPath();

// The mailbox: the mail server's own pages in a web view, with a thin progress
// bar while a page loads, back handling (web history first, then press again
// within 2 s to quit) and the attachment download. A page that does not load
// gives the mailbox's own failure screen, which retries by itself; a session
// that the server has ended is renewed with the saved password, or the user
// goes back to the login screen.
class WebViewPage : public QWidget {
  Q_OBJECT
 public:
  // Local time in microseconds; tests set their own.
  using Clock = std::function<std::chrono::microseconds()>;

  static constexpr std::chrono::microseconds kExitWindow{2'000'000};
  static constexpr std::chrono::milliseconds kNoticeDuration{2000};
  static constexpr int kBarHeight = 3;  // the progress bar
  static constexpr char kUserAgent[] = "Mozilla/5.0 (Linux; Android 10; Mobile) AppleWebKit/537.36";

  WebViewPage(QString url, QString clientToken, QString account, QWidget* parent = nullptr);
  ~WebViewPage() override;

  // The screen's inputs: the mailbox URL and the client token that opened it
  // (new ones after a renewed session), and the account.
  const QString& url() const { return url_; }
  const QString& clientToken() const { return clientToken_; }
  const QString& account() const { return account_; }

  // The settings of the mailbox's web view, `mailOrigin` (the mail server's
  // origin) being the one whose pages may notify.
  static tk::WebViewSettings viewSettings(const QUrl& mailOrigin);

  // A new sign-in gave a new token: the mailbox opens again with it.
  void renewSession(const QString& mailboxUrl, const QString& clientToken);
  // Loads the last page of the mail server that loaded well (the mailbox
  // itself at first): the failure screen's retry, and F5 while it shows.
  void retryLoad();
  // How long a page's load may go without an answer from the server.
  void setAnswerWait(std::chrono::milliseconds wait);
  // Leaves the mailbox for the login screen (the saved account stays), once
  // the page has let it go (a page with unsent work asks first).
  void returnToLogin();

  LoadFailureScreen* failureScreen() const { return failureScreen_; }
  SessionWatcher* sessionWatcher() const { return sessionWatcher_; }

  // Load progress of the current page, 0.0 to 1.0; 1.0 when nothing loads.
  double progress() const { return progress_; }
  tk::WebView* webViewController() const { return webViewController_; }
  std::optional<std::chrono::microseconds> lastBackPressAt() const { return lastBackPressAt_; }

  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setDownloadTimeouts(DownloadTimeouts timeouts) { downloadTimeouts_ = timeouts; }

  // A back request: the mouse's back button and the platform's Back keys.
  void handleBackRequest();
  // A new window the page asked for: the mail server's pages open in a
  // pop-up window of Mivra's own; a web or mail address of anything else in
  // the system (browser, mail program); any other scheme nowhere.
  void handleNewWindowRequest(tk::NewWindowRequest& request);
  // Whether the main frame (the mailbox's, or a pop-up's) may go on, as the
  // navigation policy judges it (judgeNavigation); what else its verdict
  // asks for (a new mail, the system's browser, a notice) is done here.
  bool allowNavigation(const tk::NavigationRequest& request);
  // A click or a key in a pop-up a moment ago.
  bool popupInputRecent() const;
  // A frame's download was refused before it started (tk::WebView::downloadRefused).
  void downloadRefused(bool large, const QString& site, bool userAsked);
  // Writes a new mail to the mail address `mailto` (a link in the page, or
  // the desktop's): its compose page in the mailbox (MailtoAddress), or,
  // where none is known, a notice that names the address, which is copied.
  void openMailAddress(const QString& mailto);
  // A page offered to open mail links (tk::WebView::schemeHandlerOffered for mailto):
  // the user is asked once for the account, "允许 … 打开邮件链接（mailto）吗？".
  void mailHandlerOffered(const QUrl& registered);
  // The unread count that the mail server's page shows in its title;
  // nothing when it shows none. The window's title carries it.
  std::optional<int> unreadCount() const { return unreadCount_; }
  // The bar that names another site's page while one shows; hidden otherwise.
  QLabel* originBar() const { return originBar_; }
  // A download the page (or one of its pop-ups) started: where the engine
  // is to write it, or nothing.
  QCoro::Task<std::optional<tk::DownloadDecision>> handleDownloadRequest(tk::DownloadRequest request);

  // Names the file (from `nameUrl`, the address the user followed, where the
  // download's own names no file), asks where to save it, and answers with
  // where the engine is to write it: beside the chosen path. Once the engine
  // has started, the transfer runs under a progress dialog and ends with a
  // success or an error dialog; a web page where a file was offered fails it,
  // and a sign-in page hands over to the session's handling. Never lets a
  // failure escape: nothing when the user cancels or the place cannot take
  // the file (said in a dialog).
  QCoro::Task<std::optional<tk::DownloadDecision>> _downloadFileWithPicker(tk::DownloadRequest request,
                                                                           QString nameUrl = {});
  // The outcome dialogs; their routes, null without a navigator.
  static QPointer<tk::Route> _showDownloadSuccess(const QString& savePath, const QString& fileName);
  // Follows a download that the engine writes for a run until it ends, under
  // the run's progress dialog (whose 取消 stops it), and shows how it ended;
  // the journal forgets its part file `part` then.
  static QCoro::Task<> followDownload(QPointer<WebViewPage> page, tk::EngineDownload* download, QString savePath,
                                      QString fileName, QString mimeType, DownloadTimeouts timeouts, QString part);
  static QPointer<tk::Route> _showErrorDialog(const QString& message);

  // What a browser offers beyond the pages: find, zoom, print, reload, forward.
  // The zoom goes one step up (1) or down (-1), or back to 100 % (0), shows
  // the new level for a second and is remembered beside the settings file.
  void zoom(int direction);
  // While a download's dialog covers it, the page is a still picture of
  // itself (`hold` true, as often as false): each frame of the dialog's
  // turning indicator then redraws the indicator alone, not the window with
  // the web view composed into it, which took the processor from the
  // download (a window of 2880x1800 without a graphics card).
  void holdStill(bool hold);
  // The press that read as a sign-out brought an ordinary page: it shows.
  void notSignedOut(const QUrl& page);

  // The find bar, made when first asked for (it is not needed for the mailbox
  // to show, and making it delayed the first page).
  tk::FindBar* findBar();

 signals:
  void unreadCountChanged(std::optional<int> count);
  // The user or the session's end leaves the mailbox for the login screen;
  // `message` is a toast for it when not empty; `passwordNeeded` when the
  // saved password is missing or was refused.
  void returnToLoginRequested(const QString& message, bool passwordNeeded);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void setProgress(double value);
  void onLoadFailed(const tk::LoadFailure& failure);
  // The page's load has had no answer in time: it fails as a time-out.
  void answerTimedOut();
  void onLoadStopped(const QUrl& page, bool loaded);
  // The server ended the session: renewed, or the login screen.
  void sessionEnded(const QString& why);
  // The user signed out in the page: the login screen, never a renewal.
  void signedOut();
  void leaveFor(const QString& message, bool passwordNeeded);
  // Hands an address to the system (browser, mail program).
  void openOutside(const QUrl& target);
  // Shows or hides the bar that names another site's page.
  void showOrigin();
  // Renews the session that the server ended, or leaves (sessionWatcher_).
  void installSessionWatch();
  // Keeps the choice of 检查拼写 beside the settings file.
  static void keepSpellCheck(bool on);
  // Where the zoom level is kept: beside the settings file; none without a store.
  static QString zoomDirectory();
  bool isShown() const;
  void installHabits();
  void placeFindBar();
  bool zoomByWheel(QWheelEvent* wheel);

  QString url_;
  QString clientToken_;
  const QString account_;
  QUrl mailOrigin_;
  LoadWatch* loads_;    // the loads: failures, retries, the wait for an answer
  PageLogins* logins_;  // the credentials asked for, kept or forgotten
  LoadFailureScreen* failureScreen_ = nullptr;
  SessionWatcher* sessionWatcher_ = nullptr;
  double progress_ = 0.0;
  bool shownBefore_ = false;
  tk::WebView* webViewController_ = nullptr;
  std::optional<std::chrono::microseconds> lastBackPressAt_;
  SignOutWatch signOut_;  // what the user pressed, and the sign-out under way
  bool left_ = false;     // the mailbox is on its way out
  QProgressBar* bar_;
  QLabel* originBar_ = nullptr;
  std::optional<int> unreadCount_;
  bool countReadSinceLoad_ = false;  // the page's title has been read since its load started
  void setUnreadCount(std::optional<int> count);
  std::optional<std::chrono::steady_clock::time_point> popupInput_;  // the last click or key in a pop-up
  Clock clock_;
  DownloadTimeouts downloadTimeouts_;
  tk::FindBar* findBar_ = nullptr;
  QLabel* still_ = nullptr;  // the page's picture while it is held still
  int stillHolds_ = 0;
  QString zoomDirectory_;  // where the zoom level is kept; empty: not kept
  int wheelZoom_ = 0;      // Ctrl+wheel turn not yet taken as a zoom step (1/8 degree)
  // Mail links: a page of a web-mail known by its addresses (Roundcube's),
  // the mailbox's first page has loaded (a mail address the desktop asked
  // for waits for it), the user is being asked about the page's offer.
  QUrl webmailPage_;
  bool mailboxLoaded_ = false;
  bool askingMailHandler_ = false;
  // Takes the mail address that the desktop asked for, once the mailbox shows.
  void takeRequestedMailAddress();
};

}  // namespace mivra
