#include "app/mailbox/webview.h"

#include "app/log/log_masking.h"
#include "app/mailbox/failure_screen.h"
#include "app/mailbox/forget_account.h"
#include "app/mailbox/load_watch.h"
#include "app/mailbox/mail_links.h"
#include "app/mailbox/navigation_policy.h"
#include "app/mailbox/page_dialogs.h"
#include "app/mailbox/page_logins.h"
#include "app/mailbox/sign_in_form.h"
#include "app/mailbox/unread_count.h"
#include "app/session/session_watcher.h"
#include "app/settings/policy.h"
#include "app/ui/Global.h"
#include "app/ui/default_mail_program.h"
#include "app/ui/launcher_badge.h"
#include "app/ui/platform.h"
#include "toolkit/debug_print.h"
#include "toolkit/file_modes.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"
#include "toolkit/web_view.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace mivra {

namespace {

constexpr int kBarSteps = 1000;
// After the mailbox's first load has ended: its first paint is done by then.
constexpr std::chrono::milliseconds kAskDesktopAfterLoad{2000};

QUrl parseUrl(const QString& text) { return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode); }

}  // namespace

WebViewPage::WebViewPage(QString url, QString clientToken, QString account, QWidget* parent)
    : QWidget(parent),
      url_(std::move(url)),
      clientToken_(std::move(clientToken)),
      account_(std::move(account)),
      mailOrigin_(parseUrl(url_).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)),
      loads_(new LoadWatch(mailOrigin_, parseUrl(url_), this)),
      logins_(new PageLogins(mailOrigin_, {}, this)),
      bar_(new QProgressBar(this)),
      clock_(localMicroseconds) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  zoomDirectory_ = zoomDirectory();
  const tk::WebViewSettings settings = viewSettings(mailOrigin_);
  try {
    webViewController_ = platformService<tk::WebViewProvider>().createWebView(settings, this);
  } catch (const std::exception& error) {
    tk::debugPrint(QStringLiteral("网页组件加载失败: ") + QString::fromUtf8(error.what()));
    layout->addWidget(new QLabel(QStringLiteral("无法加载网页组件。"), this), 0, Qt::AlignCenter);
  }

  bar_->setRange(0, kBarSteps);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(kBarHeight);
  bar_->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                     "QProgressBar::chunk { background: palette(highlight); }"));
  setProgress(0.0);

  auto* back = new QAction(this);
  back->setShortcuts(QKeySequence::Back);
  back->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(back, &QAction::triggered, this, &WebViewPage::handleBackRequest);
  addAction(back);
  // A sign-out for the user: the login screen, with the account still saved.
  auto* signOut = new QAction(QStringLiteral("返回登录"), this);
  signOut->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
  signOut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(signOut, &QAction::triggered, this, [this] { returnToLogin(); });
  addAction(signOut);
  qApp->installEventFilter(this);

  installSessionWatch();

  originBar_ = tk::makeOriginBar(this);
  layout->addWidget(originBar_);
  if (tk::WebView* view = webViewController_) {
    layout->addWidget(view);
    setFocusProxy(view);
    connect(view, &tk::WebView::navigationStarted, this, [this](const QUrl& page, tk::NavigationKind kind) {
      // A sign-out that the user asked for: the page that ends the session
      // is not shown, and the login screen follows once it has loaded.
      if (signOut_.navigationStarted(page, kind)) {
        tk::debugPrint(QStringLiteral("用户在页面中注销"));
        holdStill(true);
      }
    });
    connect(view, &tk::WebView::loadStarted, this, [this](const QUrl& page) {
      countReadSinceLoad_ = false;
      loads_->loadStarted(page);
      signOut_.loadStarted();
      tk::debugPrint(QStringLiteral("onLoadStart: ") + maskClientToken(QString::fromUtf8(page.toEncoded())));
      setProgress(0.0);
    });
    connect(view, &tk::WebView::progressChanged, this, [this](int percent) {
      tk::debugPrint(QStringLiteral("onProgressChanged: %1").arg(percent));
      loads_->progressed(percent);
      if (percent < 100) setProgress(percent / 100.0);
    });
    connect(view, &tk::WebView::loadFailed, this, &WebViewPage::onLoadFailed);
    connect(view, &tk::WebView::documentOriginChanged, this, [this] { showOrigin(); });
    connect(view, &tk::WebView::titleChanged, this, [this, view](const QString& title) {
      // Only the mail server's own page says how many mails are unread.
      if (!tk::sameOrigin(view->url(), mailOrigin_)) return;
      // Until a title with a count comes, where the count stands is not known
      // yet (the engine names the page by its address first, pages often set
      // a plain title before the count): each reading till then is the first.
      const std::optional<int> count = unreadCountInTitle(title);
      setUnreadCount(count);
      if (count) countReadSinceLoad_ = true;
    });
    connect(view, &tk::WebView::loadStopped, this, &WebViewPage::onLoadStopped);
    view->setPageCheck({signInFormScript()});
    // What the user pressed in the page tells a sign-out from a session that ended.
    connect(view, &tk::WebView::controlPressed, this, [this](const QStringList& words, const QUrl& address) {
      // Told after the navigation that the press started: that navigation signs out.
      if (signOut_.pressed(words, address)) {
        tk::debugPrint(QStringLiteral("用户在页面中注销"));
        holdStill(true);
      }
    });
    // A press that read as a sign-out, and the page it brought is an ordinary
    // one: nobody signed out; that page shows.
    connect(view, &tk::WebView::pageCheckPassed, this, [this](const QUrl& page) {
      if (!signOut_.awaitingCheck()) return;
      notSignedOut(page);
    });
    connect(view, &tk::WebView::pageCheckMatched, this, [this](const QUrl&, bool inPopup) {
      if (signOut_.signingOut()) return signedOut();
      sessionEnded(inPopup ? QStringLiteral("弹出窗口得到了登录页面") : QStringLiteral("页面转到了登录页面"));
    });
    view->setDownloadHandler([this](tk::DownloadRequest request) { return handleDownloadRequest(std::move(request)); });
    connect(view, &tk::WebView::newWindowRequested, this, &WebViewPage::handleNewWindowRequest);
    connect(view, &tk::WebView::downloadRefused, this, &WebViewPage::downloadRefused);
    // Only an offer to open mail links is the mailbox's to answer.
    connect(view, &tk::WebView::schemeHandlerOffered, this, [this](const QString& scheme, const QUrl& registered) {
      if (scheme.compare(u"mailto", Qt::CaseInsensitive) == 0) mailHandlerOffered(registered);
    });
    connect(view, &tk::WebView::spellCheckChanged, this, &WebViewPage::keepSpellCheck);
    if (tk::ViewController* controller = tk::ViewController::instance()) {
      connect(controller, &tk::ViewController::mailAddressRequested, this, &WebViewPage::takeRequestedMailAddress);
    }
    connect(view, &tk::WebView::consoleMessage, this,
            [this](tk::ConsoleLevel level, const QString& message, int line, const QString& source) {
              tk::debugPrint(describeConsoleMessage(level, message, line, source, clientToken_));
            });
    view->setScriptDialogHandler(showScriptDialog);
    view->setNavigationPolicy([this](const tk::NavigationRequest& request) { return allowNavigation(request); });
    // The proxy that the sign-in went through, and the mail server's own
    // HTTP authentication, asked as a browser would.
    view->setProxyLoginHandler([this](QString, bool refused) { return logins_->proxyLogin(refused); });
    view->setHttpLoginHandler(
        [this](QUrl site, QString realm, bool refused) { return logins_->httpLogin(site, realm, refused); });
    // The desktop is asked whether Mivra is its mail program a moment after
    // the first load has ended, not now: its answer (xdg-mime, a shell script,
    // and the dozen programs it starts) takes its share of the machine from
    // the mailbox's load and first paint (some 35 ms of the sign-in's click to
    // the load's end, about 100 ms to the paint). The menu asks again as it opens.
    QAction* defaultMail = defaultMailProgramAction(this, false);
    connect(
        view, &tk::WebView::loadStopped, defaultMail,
        [defaultMail] {
          QTimer::singleShot(kAskDesktopAfterLoad, defaultMail,
                             [defaultMail] { refreshDefaultMailProgramAction(defaultMail); });
        },
        Qt::SingleShotConnection);
    view->setContextMenuActions({signOut, defaultMail},
                                [defaultMail] { refreshDefaultMailProgramAction(defaultMail); });
    // Not before the engine has let go of an account that was here before:
    // its cookies are not this session's.
    afterAccountForgotten(view, [this, view] { view->load(parseUrl(url_)); });
    installHabits();
  }
  // Closing the window (Ctrl+Q, the second back press) lets the page ask
  // first, as leaving it for the login screen does.
  if (tk::ViewController* controller = tk::ViewController::instance()) {
    const QPointer<WebViewPage> self(this);
    controller->setCloseGuard(this, [self](std::function<void(bool)> answer) {
      if (!self || !self->webViewController_ || self->left_) return answer(true);
      self->webViewController_->requestLeave(std::move(answer));
    });
  }
  connect(loads_, &LoadWatch::noAnswer, this, &WebViewPage::answerTimedOut);
  failureScreen_ = new LoadFailureScreen(this);
  // While the user is asked for a password, the page's wait for an answer
  // and the failure screen's retries hold.
  connect(logins_, &PageLogins::questionOpen, this, [this](bool open) {
    if (open) loads_->holdAnswerWait(true);
    failureScreen_->holdRetries(open);
    if (!open) loads_->holdAnswerWait(false);
  });
  connect(failureScreen_, &LoadFailureScreen::retryRequested, this, &WebViewPage::retryLoad);
  connect(failureScreen_, &LoadFailureScreen::returnToLoginRequested, this, [this] { returnToLogin(); });
  bar_->raise();
}

WebViewPage::~WebViewPage() {
  // The count goes with the mailbox.
  if (!unreadCount_) return;
  if (window() != this) window()->setWindowTitle(titleWithUnread(std::nullopt));
  UnreadBadge::instance().publish(std::nullopt, true);
}

void WebViewPage::setUnreadCount(std::optional<int> count) {
  if (count && *count <= 0) count.reset();  // no unread mail: nothing to show, not 0
  if (count == unreadCount_) return;
  unreadCount_ = count;
  tk::debugPrint(QStringLiteral("未读邮件: %1").arg(count ? QString::number(*count) : QStringLiteral("无")));
  if (window() != this) window()->setWindowTitle(titleWithUnread(count));
  // The first reading after a load (a sign-in, a reload) is where the count
  // stands, not new mail.
  UnreadBadge::instance().publish(count, !countReadSinceLoad_);
  emit unreadCountChanged(count);
}

void WebViewPage::answerTimedOut() {
  if (!webViewController_ || left_) return;
  const tk::LoadFailure failure = loads_->noAnswerFailure();
  tk::debugPrint(QStringLiteral("邮件服务器没有回应: ") + maskClientToken(QString::fromUtf8(failure.url.toEncoded())));
  webViewController_->stop();
  // The wait was long already: the next retry comes after the shortest pause.
  failureScreen_->restartPauses();
  onLoadFailed(failure);
}

void WebViewPage::onLoadFailed(const tk::LoadFailure& failure) {
  const LoadVerdict verdict = loads_->failed(failure);
  // Credentials given during a load that failed did not prove themselves.
  logins_->forget();
  QString technical =
      maskClientToken(failure.technical + QStringLiteral(" ") + QString::fromUtf8(failure.url.toEncoded()));
  if (!clientToken_.isEmpty()) technical.replace(clientToken_, QLatin1String(kSecretMask));
  tk::debugPrint(QStringLiteral("页面加载失败: ") + technical);
  switch (verdict) {
    case LoadVerdict::Ignore:
      break;
    case LoadVerdict::ShowFailure:
      failureScreen_->showFailure(failure);
      break;
    case LoadVerdict::SessionEnded:
      if (signOut_.signingOut()) return signedOut();
      sessionEnded(QStringLiteral("HTTP %1").arg(failure.httpStatus));
      break;
  }
}

void WebViewPage::onLoadStopped(const QUrl& page, bool loaded) {
  tk::debugPrint(QStringLiteral("onLoadStop: ") + maskClientToken(QString::fromUtf8(page.toEncoded())));
  const bool failed = !loads_->stopped(page, loaded);
  setProgress(1.0);
  // The sign-out's own load, not the one that it cut short: by a sign-out
  // address, the server has had the request that ends the session; else the
  // page's sign-in check decides (a page of another origin has none: no
  // sign-out).
  if (signOut_.signOutLoading()) {
    if (signOut_.byAddress()) return signedOut();
    signOut_.awaitCheck();
    if (loaded && !tk::sameOrigin(page, mailOrigin_)) notSignedOut(page);
  }
  if (failed) return;
  if (loaded && isKnownWebmailPage(page, mailOrigin_)) webmailPage_ = page;
  if (loaded) logins_->keep();  // a page has loaded with them: they worked
  showOrigin();
  // Stopped, or turned into a download (which the engine reports after
  // this): nothing shown, the screen stays.
  if (!loaded) return;
  if (failureScreen_->isShowing()) failureScreen_->dismiss();
  // A mail address the desktop asked for waits for the mailbox.
  if (!mailboxLoaded_ && tk::sameOrigin(page, mailOrigin_)) {
    mailboxLoaded_ = true;
    takeRequestedMailAddress();
  }
}

void WebViewPage::notSignedOut(const QUrl& page) {
  tk::debugPrint(QStringLiteral("不是注销: 页面中没有登录表单: ") +
                 maskClientToken(QString::fromUtf8(page.toEncoded())));
  signOut_.cancel();
  holdStill(false);
}

void WebViewPage::showOrigin() {
  if (!webViewController_) return;
  const bool wasShown = originBar_->isVisible();
  if (tk::showOriginOf(originBar_, webViewController_->documentOrigin(), mailOrigin_) && !wasShown) {
    tk::debugPrint(QStringLiteral("正在显示其他网站的页面: ") + originBar_->text());
  }
}

bool WebViewPage::popupInputRecent() const {
  return popupInput_ && std::chrono::steady_clock::now() - *popupInput_ < NavigationIntent::kInputWindow;
}

bool WebViewPage::allowNavigation(const tk::NavigationRequest& request) {
  const bool userInput = request.inPopup ? popupInputRecent() : signOut_.intent().recentInput();
  const QUrl& target = request.url;
  const QString shown = maskClientToken(QString::fromUtf8(target.toEncoded()));
  switch (judgeNavigation(request, mailOrigin_, userInput, signOnHostAllowed)) {
    case NavigationVerdict::Stay:
      return true;
    case NavigationVerdict::WriteMail:
      openMailAddress(QString::fromUtf8(target.toEncoded()));
      break;
    case NavigationVerdict::OpenOutside:
      openOutside(target);
      break;
    case NavigationVerdict::Refuse:
      tk::debugPrint(QStringLiteral("拒绝打开: ") + shown);
      break;
    case NavigationVerdict::RefusedByAdministrator:
      tk::debugPrint(QStringLiteral("拒绝打开: %1（策略文件不允许的登录主机）").arg(shown));
      showToast(QStringLiteral("管理员不允许在 Mivra 中打开 %1 的页面").arg(target.host()));
      break;
  }
  return false;
}

void WebViewPage::setAnswerWait(std::chrono::milliseconds wait) { loads_->setAnswerWait(wait); }

void WebViewPage::retryLoad() {
  if (!webViewController_) return;
  if (failureScreen_->isShowing()) failureScreen_->showRetrying();
  webViewController_->load(loads_->retry());
}

void WebViewPage::setProgress(double value) {
  progress_ = value;
  bar_->setValue(int(std::lround(value * kBarSteps)));
  bar_->setVisible(value < 1.0);
}

bool WebViewPage::isShown() const {
  tk::Navigator* navigator = tk::Navigator::root();
  return isVisible() && navigator && navigator->topScreen() && navigator->topScreen()->widget() == this;
}

void WebViewPage::handleNewWindowRequest(tk::NewWindowRequest& request) {
  const QUrl& target = request.url;
  const QString shown = maskClientToken(QString::fromUtf8(target.toEncoded()));
  switch (judgeNewWindow(request, mailOrigin_)) {
    case NewWindowVerdict::Ignore:
      tk::debugPrint(QStringLiteral("忽略新窗口请求: ") + shown);
      break;
    case NewWindowVerdict::WriteMail:
      openMailAddress(QString::fromUtf8(target.toEncoded()));
      break;
    case NewWindowVerdict::Refuse:
      tk::debugPrint(QStringLiteral("拒绝打开: ") + shown);
      break;
    case NewWindowVerdict::Popup:
      tk::debugPrint(QStringLiteral("在新窗口中打开: ") + shown);
      request.openAsPopup = true;
      break;
    case NewWindowVerdict::OpenOutside:
      openOutside(target);
      break;
  }
}

void WebViewPage::openOutside(const QUrl& target) {
  const QString shown = maskClientToken(QString::fromUtf8(target.toEncoded()));
  tk::debugPrint(QStringLiteral("在系统中打开: ") + shown);
  // The program that opens it is the user's, with his own file modes.
  const bool opened = [&target] {
    const tk::UsualModes usual;
    return QDesktopServices::openUrl(target);
  }();
  if (!opened) {
    tk::debugPrint(QStringLiteral("系统无法打开: ") + shown);
    const bool mailLink = target.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0;
    showToast(mailLink ? QStringLiteral("没有可以打开这个链接的程序") : QStringLiteral("没有可用的浏览器"));
  }
}

}  // namespace mivra
