#include "app/mailbox/webview.h"

#include "app/mailbox/download_names.h"
#include "app/mailbox/failure_screen.h"
#include "toolkit/find_bar.h"
#include "app/mailbox/forget_account.h"
#include "app/mailbox/mail_links.h"
#include "app/mailbox/load_watch.h"
#include "app/mailbox/navigation_policy.h"
#include "app/mailbox/page_dialogs.h"
#include "app/mailbox/page_logins.h"
#include "app/mailbox/sign_in_page.h"
#include "app/mailbox/unread_count.h"
#include "app/mailbox/zoom.h"
#include "app/log/log_masking.h"
#include "app/net/network_policy.h"
#include "app/session/session_watcher.h"
#include "app/settings/logic.h"
#include "app/settings/policy.h"
#include "app/settings/settings_store.h"
#include "app/ui/Global.h"
#include "app/ui/default_mail_program.h"
#include "app/ui/dialogs.h"
#include "app/ui/launcher_badge.h"
#include "app/ui/platform.h"
#include "toolkit/debug_print.h"
#include "toolkit/file_modes.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"
#include "toolkit/web_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace mivra {

namespace {

constexpr int kBarSteps = 1000;

constexpr std::chrono::milliseconds kRenewalNoticeDuration{3000};
constexpr std::chrono::milliseconds kMailNoticeDuration{5000};
// The choice of 检查拼写, kept in the settings file ("true", "false").
constexpr char kSpellCheckKey[] = "spellCheck";

QUrl parseUrl(const QString& text) { return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode); }

// Where the zoom level is kept: beside the settings file; none without a store.
QString zoomDirectory() {
  const SettingsStore* store = SettingsStore::defaultStore();
  return store ? QFileInfo(store->mainPath()).path() : QString();
}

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
  bar_->setStyleSheet(QStringLiteral(
      "QProgressBar { border: none; background: transparent; }"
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

  sessionWatcher_ = new SessionWatcher(account_, this);
  connect(sessionWatcher_, &SessionWatcher::renewing, this, [this] {
    if (tk::Navigator* navigator = tk::Navigator::root(); navigator && isShown()) {
      navigator->showNotice(QStringLiteral("登录已过期，正在重新登录…"), kRenewalNoticeDuration);
    }
  });
  connect(sessionWatcher_, &SessionWatcher::renewed, this, &WebViewPage::renewSession);
  connect(sessionWatcher_, &SessionWatcher::expired, this, [this](const QString& message, bool passwordNeeded) {
    leaveFor(message, passwordNeeded);
  });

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
    view->setSignInPageTest({signInFormScript()});
    // What the user pressed in the page tells a sign-out from a session that ended.
    connect(view, &tk::WebView::controlPressed, this,
            [this](const QStringList& words, const QUrl& address) { signOut_.intent().clicked(words, address); });
    connect(view, &tk::WebView::signInPageShown, this, [this](const QUrl&, bool inPopup) {
      if (signOut_.signingOut()) return signedOut();
      sessionEnded(inPopup ? QStringLiteral("弹出窗口得到了登录页面") : QStringLiteral("页面转到了登录页面"));
    });
    view->setDownloadHandler([this](tk::DownloadRequest request) { return handleDownloadRequest(std::move(request)); });
    connect(view, &tk::WebView::newWindowRequested, this, &WebViewPage::handleNewWindowRequest);
    connect(view, &tk::WebView::downloadRefused, this, &WebViewPage::downloadRefused);
    connect(view, &tk::WebView::mailHandlerOffered, this, &WebViewPage::mailHandlerOffered);
    connect(view, &tk::WebView::spellCheckChanged, this, [](bool on) {
      if (SettingsStore* store = SettingsStore::defaultStore()) {
        store->write(QString::fromLatin1(kSpellCheckKey), on ? QStringLiteral("true") : QStringLiteral("false"));
      }
      tk::debugPrint(on ? QStringLiteral("检查拼写: 开") : QStringLiteral("检查拼写: 关"));
    });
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
    QAction* defaultMail = defaultMailProgramAction(this);
    view->setContextMenuActions({signOut, defaultMail}, [defaultMail] { refreshDefaultMailProgramAction(defaultMail); });
    connect(view, &tk::WebView::printFinished, this, [](bool printed, const QString& pdfFile) {
      if (!printed) {
        showToast(QStringLiteral("打印失败"));
      } else if (!pdfFile.isEmpty()) {
        showToast(QStringLiteral("已打印到 PDF 文件: ") + pdfFile);
      }
    });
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

tk::WebViewSettings WebViewPage::viewSettings(const QUrl& mailOrigin) {
  tk::WebViewSettings settings;
  settings.javaScriptEnabled = true;
  settings.javaScriptCanOpenWindowsAutomatically = false;
  // A mobile user agent on a desktop program: the mail server serves its
  // compact pages to it, which suit a window without browser chrome.
  settings.userAgent = QString::fromLatin1(kUserAgent);
  settings.applicationNameForUserAgent = QStringLiteral("Mivra");
  settings.mediaPlaybackRequiresUserGesture = false;
  settings.transparentBackground = true;
  settings.defaultTextEncoding = QStringLiteral("UTF-8");
  settings.minimumFontSize = 0;
  // The level the user chose last time, kept beside the settings file.
  const QString directory = zoomDirectory();
  settings.pageZoom = directory.isEmpty() ? 1.0 : readZoom(directory);
  settings.developerToolsAllowed = developerToolsAllowed();
  settings.mailOrigin = mailOrigin;
  const SettingsStore* store = SettingsStore::defaultStore();
  settings.spellCheck = !store || store->read(QString::fromLatin1(kSpellCheckKey)) != u"false";
  return settings;
}

void prepareMailboxView(const QUrl& server) {
  tk::WebViewProvider* provider = findPlatformService<tk::WebViewProvider>();
  if (!provider || provider->hasPreparedWebView()) return;
  try {
    const QUrl site = server.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    provider->prepareWebView(WebViewPage::viewSettings({}), site);
    tk::debugPrint(QStringLiteral("网页组件已准备好"));
  } catch (const std::exception& error) {
    // The mailbox screen will say so when it asks for its web view.
    tk::debugPrint(QStringLiteral("网页组件加载失败: ") + QString::fromUtf8(error.what()));
  }
}

void showMailbox(const MailboxEntry& entry) {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) return;
  auto* mailbox = new WebViewPage(entry.url, entry.clientToken, entry.account);
  // Queued: the mailbox goes with the screen change, not inside its own call.
  QObject::connect(mailbox, &WebViewPage::returnToLoginRequested, mailbox, &openLoginScreen, Qt::QueuedConnection);
  const QPointer<tk::Navigator> stack(navigator);
  const auto shown = std::make_shared<bool>(false);
  const auto show = [stack, mailbox, shown] {
    if (*shown || !stack) return;
    *shown = true;
    stack->replaceTop(mailbox);
  };
  tk::WebView* view = mailbox->webViewController();
  if (!view) return show();
  QObject::connect(view, &tk::WebView::loadStopped, mailbox, show, Qt::SingleShotConnection);
  QTimer::singleShot(kMailboxShownAfter, mailbox, show);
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
  QString technical = maskClientToken(failure.technical + QStringLiteral(" ") + QString::fromUtf8(failure.url.toEncoded()));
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
  // The sign-out's own load, not the one that it cut short: the server has
  // had the request that ends the session.
  if (signOut_.signOutLoading()) return signedOut();
  if (failed) return;
  // Roundcube names its task in every page's address.
  if (loaded && tk::sameOrigin(page, mailOrigin_) && QUrlQuery(page).hasQueryItem(QStringLiteral("_task"))) {
    webmailPage_ = page;
  }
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

void WebViewPage::showOrigin() {
  if (!webViewController_) return;
  const bool wasShown = originBar_->isVisible();
  if (tk::showOriginOf(originBar_, webViewController_->documentOrigin(), mailOrigin_) && !wasShown) {
    tk::debugPrint(QStringLiteral("正在显示其他网站的页面: ") + originBar_->text());
  }
}

void WebViewPage::takeRequestedMailAddress() {
  tk::ViewController* controller = tk::ViewController::instance();
  if (!mailboxLoaded_ || left_ || !controller || !controller->hasMailAddress()) return;
  openMailAddress(controller->takeMailAddress());
}

void WebViewPage::openMailAddress(const QString& mailto) {
  const std::optional<MailtoAddress> mail = parseMailto(mailto);
  if (!mail) {
    tk::debugPrint(QStringLiteral("不是邮件地址: ") + maskClientToken(mailto.left(200)));
    return;
  }
  // The mailbox's window, wherever the link was.
  window()->raise();
  window()->activateWindow();
  const QString to = recipientsOf(*mail);
  tk::debugPrint(QStringLiteral("写邮件给: ") + (to.isEmpty() ? QStringLiteral("（没有收件人）") : to));
  const std::optional<QUrl> compose = composeAddressFor(*mail, savedMailtoHandler(account_), mailOrigin_, webmailPage_);
  if (compose && webViewController_) {
    tk::debugPrint(QStringLiteral("写邮件页面: ") + maskClientToken(QString::fromUtf8(compose->toEncoded())));
    webViewController_->load(*compose);
    return;
  }
  // No way to the server's compose page is known: the address to paste there.
  QString notice = QStringLiteral("无法直接写信");
  if (!to.isEmpty()) {
    QGuiApplication::clipboard()->setText(to);
    notice = QStringLiteral("无法直接写信给 %1，地址已复制").arg(to);
  }
  tk::debugPrint(notice);
  if (tk::Navigator* navigator = tk::Navigator::root()) navigator->showNotice(notice, kMailNoticeDuration);
}

void WebViewPage::mailHandlerOffered(const QUrl& registered) {
  const std::optional<QString> urlTemplate = mailtoTemplateOf(registered, mailOrigin_);
  if (!urlTemplate) {
    tk::debugPrint(QStringLiteral("拒绝邮件链接处理程序: ") + maskClientToken(QString::fromUtf8(registered.toEncoded())));
    return;
  }
  // Asked once for the account; an allowed page's new address is taken.
  if (const std::optional<MailtoHandler> saved = savedMailtoHandler(account_)) {
    if (saved->allowed && saved->urlTemplate != *urlTemplate) saveMailtoHandler({account_, true, *urlTemplate});
    return;
  }
  if (askingMailHandler_) return;
  askingMailHandler_ = true;
  const QPointer<WebViewPage> self(this);
  [](QPointer<WebViewPage> self, QString host, QString account, QString urlTemplate) -> QCoro::Task<> {
    tk::debugPrint(QStringLiteral("网页请求打开邮件链接: ") + host);
    const QPointer<tk::Route> route = showCardDialog(
        {QStringLiteral("允许 %1 打开邮件链接（mailto）吗？").arg(host),
         Qt::black,
         {dialogLine(QStringLiteral("允许后，点击邮件地址（包括其他程序中的）会在 Mivra 中写新邮件。"))},
         {{QStringLiteral("不允许"), false, false}, {QStringLiteral("允许"), true, true}}});
    const QVariant answer = route ? co_await route->result() : QVariant();
    if (self) self->askingMailHandler_ = false;
    if (!answer.isValid()) co_return;  // closed without an answer: asked again another time
    saveMailtoHandler({account, answer.toBool(), urlTemplate});
    tk::debugPrint(answer.toBool() ? QStringLiteral("邮件链接: 已允许") : QStringLiteral("邮件链接: 不允许"));
  }(self, mailOrigin_.host(), account_, *urlTemplate);
}

bool WebViewPage::popupInputRecent() const {
  return popupInput_ && std::chrono::steady_clock::now() - *popupInput_ < NavigationIntent::kInputWindow;
}

void WebViewPage::downloadRefused(bool large, const QString& site, bool userAsked) {
  const QString frame = site.isEmpty() ? QStringLiteral("嵌入的其他网页") : site;
  if (!large) {
    tk::debugPrint(QStringLiteral("拒绝下载: 来自 %1 的文件，用户没有点击").arg(frame));
    return;
  }
  tk::debugPrint(QStringLiteral("拒绝下载: 网页地址中的文件超过 2 MiB"));
  // Said to the user who asked for it; a page's own attempt only on the console.
  if (userAsked) _showErrorDialog(QStringLiteral("下载失败: 网页地址中的文件太大"));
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

void WebViewPage::sessionEnded(const QString& why) {
  if (left_) return;
  sessionWatcher_->sessionEnded(why);
}

void WebViewPage::signedOut() {
  if (left_) return;
  tk::debugPrint(QStringLiteral("已退出登录"));
  leaveFor(QStringLiteral("已退出登录"), false);
}

void WebViewPage::leaveFor(const QString& message, bool passwordNeeded) {
  if (left_) return;
  left_ = true;
  tk::debugPrint(QStringLiteral("返回登录界面"));
  emit returnToLoginRequested(message, passwordNeeded);
}

void WebViewPage::renewSession(const QString& mailboxUrl, const QString& clientToken) {
  url_ = mailboxUrl;
  clientToken_ = clientToken;
  loads_->setLastGood(parseUrl(url_));
  tk::debugPrint(QStringLiteral("get ") + maskClientToken(url_));
  if (webViewController_) webViewController_->load(loads_->lastGood());
}

void WebViewPage::returnToLogin() {
  if (left_) return;
  // The page may have unsent work: it asks before it is left.
  if (!webViewController_) return leaveFor({}, false);
  const QPointer<WebViewPage> self(this);
  webViewController_->requestLeave([self](bool leave) {
    if (self && leave) self->leaveFor({}, false);
  });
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
    showToast(target.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0 ? QStringLiteral("没有可以打开这个链接的程序")
                                                                          : QStringLiteral("没有可用的浏览器"));
  }
}

QCoro::Task<std::optional<tk::DownloadDecision>> WebViewPage::handleDownloadRequest(tk::DownloadRequest request) {
  // A retry by itself (or F5 on the failure screen) is no click on an
  // attachment: no save dialog that nobody asked for; the last page instead.
  if (loads_->retryBecameDownload()) {
    tk::debugPrint(QStringLiteral("重试得到的是文件，改为打开上一个页面"));
    const QPointer<WebViewPage> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && self->webViewController_) self->retryLoad();
    });
    co_return std::nullopt;
  }
  if (!mayOfferDownload(request, signOut_.intent().recentInput() || popupInputRecent())) {
    tk::debugPrint(QStringLiteral("拒绝下载: ") + offeredBy(request) + QStringLiteral("，用户没有点击: ") +
                   maskClientToken(request.url.left(200)));
    co_return std::nullopt;
  }
  // The engine reports a download at the end of its redirects. Where that
  // address names no file, the name comes from the link the user followed: the
  // load that started and turned into this download instead of a page.
  const QUrl& started = loads_->lastStarted();
  const QString followed = QString::fromUtf8(started.toEncoded());
  QString nameUrl;
  if (!hasFileNameParameter(request.url) && webViewController_ && started != webViewController_->url() &&
      hasFileNameParameter(followed)) {
    nameUrl = followed;
  }
  // Named: GCC 12 mishandles `co_return co_await` of a value like this one.
  std::optional<tk::DownloadDecision> decision = co_await _downloadFileWithPicker(std::move(request), nameUrl);
  co_return decision;
}

}  // namespace mivra
