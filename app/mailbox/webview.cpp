#include "app/mailbox/webview.h"

#include "app/mailbox/download_names.h"
#include "app/mailbox/find_bar.h"
#include "app/mailbox/page_scripts.h"
#include "app/mailbox/zoom.h"
#include "app/net/masking.h"
#include "app/settings/settings_store.h"
#include "app/shell/Global.h"
#include "app/shell/plugins.h"
#include "toolkit/debug_print.h"
#include "toolkit/navigator.h"
#include "toolkit/web_view.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace mivra {

namespace {

constexpr int kBarHeight = 3;
constexpr int kBarSteps = 1000;

std::chrono::microseconds localNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return std::chrono::microseconds(qint64(now.toMSecsSinceEpoch() + now.offsetFromUtc() * 1000LL) * 1000);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  const auto defaultPort = [](const QUrl& u) { return u.port(u.scheme() == u"https" ? 443 : 80); };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

QUrl parseUrl(const QString& text) { return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode); }

}  // namespace

WebViewPage::WebViewPage(QString url, QString clientToken, QString account, QWidget* parent)
    : QWidget(parent),
      url(std::move(url)),
      clientToken(std::move(clientToken)),
      account(std::move(account)),
      bar_(new QProgressBar(this)),
      clock_(localNow) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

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
  if (SettingsStore* store = SettingsStore::defaultStore()) zoomDirectory_ = QFileInfo(store->mainPath()).path();
  settings.pageZoom = zoomDirectory_.isEmpty() ? 1.0 : readZoom(zoomDirectory_);
  settings.developerToolsAllowed = true;
  settings.notificationOrigin = parseUrl(this->url).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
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
  qApp->installEventFilter(this);

  if (tk::WebView* view = webViewController_) {
    layout->addWidget(view);
    setFocusProxy(view);
    connect(view, &tk::WebView::loadStarted, this, [this](const QUrl& page) {
      lastNavigation_ = page;
      tk::debugPrint(QStringLiteral("onLoadStart: ") + maskClientToken(QString::fromUtf8(page.toEncoded())));
      setProgress(0.0);
    });
    connect(view, &tk::WebView::progressChanged, this, [this](int percent) {
      tk::debugPrint(QStringLiteral("onProgressChanged: %1").arg(percent));
      if (percent < 100) setProgress(percent / 100.0);
    });
    connect(view, &tk::WebView::loadStopped, this, [this](const QUrl& page) {
      tk::debugPrint(QStringLiteral("onLoadStop: ") + maskClientToken(QString::fromUtf8(page.toEncoded())));
      setProgress(1.0);
    });
    connect(view, &tk::WebView::downloadRequested, this,
            [this](const QString& downloadUrl) { handleDownloadRequest(downloadUrl); });
    connect(view, &tk::WebView::newWindowRequested, this, &WebViewPage::handleNewWindowRequest);
    connect(view, &tk::WebView::consoleMessage, this,
            [this](tk::ConsoleLevel level, const QString& message, int line, const QString& source) {
              tk::debugPrint(describeConsoleMessage(level, message, line, source, this->clientToken));
            });
    view->setScriptDialogHandler(showScriptDialog);
    view->load(parseUrl(this->url));
    installHabits();
    // The first web view makes Qt give the window a new, GPU-composed native
    // window once this screen joins it; the new window takes the keyboard.
    QTimer::singleShot(0, this, [this] {
      if (!isVisible()) return;
      window()->activateWindow();
      if (webViewController_) webViewController_->setFocus(Qt::OtherFocusReason);
    });
  }
  bar_->raise();
}

WebViewPage::~WebViewPage() = default;

void WebViewPage::setProgress(double value) {
  progress_ = value;
  bar_->setValue(int(std::lround(value * kBarSteps)));
  bar_->setVisible(value < 1.0);
}

bool WebViewPage::isShown() const {
  tk::Navigator* navigator = tk::Navigator::root();
  return isVisible() && navigator && navigator->topScreen() && navigator->topScreen()->widget() == this;
}

void WebViewPage::resizeEvent(QResizeEvent*) {
  bar_->setGeometry(0, 0, width(), kBarHeight);
  if (findBar_) {
    const int height = findBar_->sizeHint().height();
    findBar_->setGeometry(0, this->height() - height, width(), height);
  }
}

bool WebViewPage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::Wheel) return QWidget::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || (widget != this && !isAncestorOf(widget))) return QWidget::eventFilter(watched, event);
  if (type == QEvent::Wheel) return zoomByWheel(static_cast<QWheelEvent*>(event));
  switch (static_cast<QMouseEvent*>(event)->button()) {
    case Qt::BackButton:
      handleBackRequest();
      return true;
    case Qt::ForwardButton:
      if (webViewController_) webViewController_->goForward();
      return true;
    default:
      return false;
  }
}

void WebViewPage::handleBackRequest() {
  if (webViewController_ && webViewController_->canGoBack()) {
    webViewController_->goBack();
    return;
  }
  const std::chrono::microseconds now = clock_();
  if (!lastBackPressAt_ || now - *lastBackPressAt_ >= kExitWindow) {
    lastBackPressAt_ = now;
    if (isShown()) tk::Navigator::root()->showNotice(QStringLiteral("再按一次退出应用"), kNoticeDuration);
    return;
  }
  closeApplication();
}

void WebViewPage::handleNewWindowRequest(const QUrl& target) {
  const QString shown = maskClientToken(QString::fromUtf8(target.toEncoded()));
  if (target.isEmpty() || !target.isValid() || target.scheme().isEmpty()) {
    tk::debugPrint(QStringLiteral("忽略新窗口请求: ") + shown);
    return;
  }
  // Pages of the mail server open in this view, with its history; another
  // site goes to the system's browser, where it has an address bar of its own
  // and does not pass for a part of the mailbox.
  if (sameOrigin(target, parseUrl(url))) {
    if (webViewController_) webViewController_->load(target);
    return;
  }
  tk::debugPrint(QStringLiteral("在系统中打开: ") + shown);
  if (!QDesktopServices::openUrl(target)) tk::debugPrint(QStringLiteral("系统无法打开: ") + shown);
}

void WebViewPage::handleDownloadRequest(const QString& downloadUrl) {
  QString target = downloadUrl;
  // The session token goes only to the mail server that issued it.
  if (sameOrigin(parseUrl(downloadUrl), parseUrl(url))) {
    target += QStringLiteral("&ClientToken=") + clientToken + QStringLiteral("&username=") + account;
  }
  // The engine reports a download at the end of its redirects. Where that
  // address names no file, the name comes from the link the user followed: the
  // load that started and turned into this download instead of a page.
  QString nameUrl;
  const QString followed = QString::fromUtf8(lastNavigation_.toEncoded());
  if (!hasFileNameParameter(downloadUrl) && webViewController_ && lastNavigation_ != webViewController_->url() &&
      hasFileNameParameter(followed)) {
    nameUrl = followed;
  }
  _downloadFileWithPicker(target, nameUrl);
}

}  // namespace mivra
