/*
 * Shows a web page under a thin load bar and handles what goes on around it: going back, leaving
 * the application and saving offered files. The constructor gets a web view from the platform
 * plugin and wires its signals to the bar and to handleDownloadRequest. From there a coroutine
 * runs through the save dialog, a progress dialog, the transfer and an outcome dialog. Back keys
 * and the mouse's back button meet in handleBackRequest, which uses up the web history before it
 * counts presses towards the exit. The page can be destroyed while a download waits, so the
 * coroutine watches it through a QPointer.
 */
#include "app/webview.h"

#include "app/Global.h"
#include "app/masking.h"
#include "app/download_names.h"
#include "app/plugins.h"
#include "toolkit/debug_print.h"
#include "toolkit/navigator.h"
#include "toolkit/spinner.h"
#include "toolkit/web_view.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace mivra {

namespace {

constexpr int kBarHeight = 3;
constexpr int kBarSteps = 1000;

// Local wall time in microseconds, with millisecond resolution. The UTC offset comes in seconds,
// so it is scaled to milliseconds before the sum is scaled again: at UTC+8 it adds 28800 * 1000
// ms. handleBackRequest uses just the difference of two readings.
std::chrono::microseconds localNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return std::chrono::microseconds(qint64(now.toMSecsSinceEpoch() + now.offsetFromUtc() * 1000LL) * 1000);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  const auto defaultPort = [](const QUrl& u) { return u.port(u.scheme() == u"https" ? 443 : 80); };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

// The text is taken as already encoded: existing percent escapes are kept, and tolerant mode mends
// stray characters, such as a space into %20.
QUrl parseUrl(const QString& text) { return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode); }

// A dialog card: title, content, and an optional "确定" that closes it.
QWidget* dialogCard(const QString& title, const QString& titleColor, const QList<QWidget*>& content,
                    QPushButton** okButton) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("dialog"));
  // The selector names the object because QLabel is a QFrame too: a bare QFrame rule would also
  // give the card's labels the white rounded background.
  card->setStyleSheet(QStringLiteral("QFrame#dialog { background: white; border-radius: 12px; }"));
  card->setMinimumWidth(320);
  card->setMaximumWidth(560);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(14);
  auto* heading = new QLabel(title, card);
  heading->setObjectName(QStringLiteral("title"));
  heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600; color: %1;").arg(titleColor));
  layout->addWidget(heading);
  // Adding a widget to the layout makes the card its parent, so the content is deleted with the
  // card.
  for (QWidget* widget : content) layout->addWidget(widget);
  // A null okButton means a card without a button, as for the progress dialog, which the download
  // itself takes down.
  if (okButton) {
    auto* ok = new QPushButton(QStringLiteral("确定"), card);
    ok->setDefault(true);
    ok->setStyleSheet(QStringLiteral("font-weight: 600;"));
    layout->addWidget(ok, 0, Qt::AlignRight);
    *okButton = ok;
  }
  return card;
}

QLabel* textLine(const QString& text) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("font-size: 14px;"));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

void showClosableDialog(const QString& title, const QString& titleColor, const QList<QWidget*>& content) {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) return;
  QPushButton* ok = nullptr;
  QWidget* card = dialogCard(title, titleColor, content, &ok);
  // The route may be gone by the time the button is clicked, so the click handler holds a QPointer
  // and checks it before removing.
  const QPointer<tk::Route> route = navigator->showDialog(card, tk::DialogOptions{});
  QObject::connect(ok, &QPushButton::clicked, card, [navigator, route] {
    if (route) navigator->removeRoute(route);
  });
}

}  // namespace

void reportDownloadProgress(qint64 received, qint64 total) {
  tk::debugPrint(QStringLiteral("下载进度: %1 / %2").arg(received).arg(total));
  // Without a positive total there is no percentage to give, and a zero would be a divisor; the
  // byte counts above are logged either way.
  if (total > 0) {
    // Rounded half up, to whole percent.
    const double percent = double(received) / double(total) * 100.0;
    // For example, 1 of 200 bytes is 0.5 %, which becomes floor(1.0) and is logged as 1 %.
    tk::debugPrint(QStringLiteral("下载进度: %1%").arg(qint64(std::floor(percent + 0.5))));
  }
}

// The folder passed along with the save dialog request: HOME itself, not a folder below it. A HOME
// that is set but empty still counts as set, so the fallbacks serve just when it is absent.
QString getPlatformDownloadPath() {
  if (qEnvironmentVariableIsSet("HOME")) return qEnvironmentVariable("HOME");
#if defined(Q_OS_MACOS)
  return QStringLiteral("/Users");
#else
  return QStringLiteral("/home");
#endif
}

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
  settings.userAgent = QString::fromLatin1(kUserAgent);
  settings.applicationNameForUserAgent = QStringLiteral("Mivra");
  settings.mediaPlaybackRequiresUserGesture = false;
  settings.transparentBackground = true;
  settings.defaultTextEncoding = QStringLiteral("UTF-8");
  settings.minimumFontSize = 0;
  settings.pageZoom = 1.0;
  settings.developerToolsAllowed = true;
  // A missing plugin and a failed creation end the same way: the page shows a message in place of
  // the view. The controller is then not assigned, which is why later code tests it before use.
  try {
    tk::WebViewProvider* provider = platformPlugins().webView;
    if (!provider) throw std::runtime_error("no web view plugin");
    webViewController_ = provider->createWebView(settings, this);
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
  // The back keys work while the focus is in the page or in a widget inside it, not in the whole
  // window.
  back->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(back, &QAction::triggered, this, &WebViewPage::handleBackRequest);
  addAction(back);
  // Mouse presses go to the widget under the pointer, often one inside the web view, so the page
  // can see them only through a filter on the application.
  qApp->installEventFilter(this);

  if (tk::WebView* view = webViewController_) {
    layout->addWidget(view);
    // Focus given to the page passes on to the web view, so that typing reaches the web content.
    setFocusProxy(view);
    connect(view, &tk::WebView::loadStarted, this, [this](const QUrl& page) {
      // Page addresses may carry the session token in their query, so they pass through
      // maskClientToken before they are logged.
      tk::debugPrint(QStringLiteral("onLoadStart: ") + maskClientToken(QString::fromUtf8(page.toEncoded())));
      setProgress(0.0);
    });
    connect(view, &tk::WebView::progressChanged, this, [this](int percent) {
      tk::debugPrint(QStringLiteral("onProgressChanged: %1").arg(percent));
      // 100 is left to loadStopped: setProgress(1.0) hides the bar, which should stay until the
      // load has really stopped.
      if (percent < 100) setProgress(percent / 100.0);
    });
    connect(view, &tk::WebView::loadStopped, this, [this](const QUrl& page) {
      tk::debugPrint(QStringLiteral("onLoadStop: ") + maskClientToken(QString::fromUtf8(page.toEncoded())));
      setProgress(1.0);
    });
    connect(view, &tk::WebView::downloadRequested, this,
            [this](const QString& downloadUrl) { handleDownloadRequest(downloadUrl); });
    // Loading starts after the signals are connected, so that no early one is missed. The member
    // is named through this-> because the parameter of the same name was moved from in the
    // initializer list.
    view->load(parseUrl(this->url));
  }
  // The bar was created before the web view and would lie beneath it.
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

// The bar is not in the layout, so it takes no room from the web view and has to be stretched over
// the top edge by hand.
void WebViewPage::resizeEvent(QResizeEvent*) { bar_->setGeometry(0, 0, width(), kBarHeight); }

bool WebViewPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
    // The application's filter also sees events for objects that are not widgets, such as the
    // native window; the cast yields null for those and they pass on.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (widget == this || isAncestorOf(widget))) {
      handleBackRequest();
      // The press is consumed here, so the web view does not act on it as well and go back a
      // second time.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void WebViewPage::handleBackRequest() {
  if (webViewController_ && webViewController_->canGoBack()) {
    webViewController_->goBack();
    return;
  }
  const std::chrono::microseconds now = clock_();
  // The first press, or one that comes kExitWindow or more after the last counted one, starts a
  // new wait and asks for a second press. Only a press sooner than that goes on to
  // closeApplication. Steps back through the web history leave the stored time alone.
  if (!lastBackPressAt_ || now - *lastBackPressAt_ >= kExitWindow) {
    lastBackPressAt_ = now;
    // isShown is false when there is no navigator, so root() can be used here. A page that is not
    // on top still records the press but shows no notice.
    if (isShown()) tk::Navigator::root()->showNotice(QStringLiteral("再按一次退出应用"), kNoticeDuration);
    return;
  }
  closeApplication();
}

void WebViewPage::handleDownloadRequest(const QString& downloadUrl) {
  // The origin is compared with the address this page was opened with, not with the page the view
  // shows now. A link to another origin is fetched exactly as it was offered.
  QString target = downloadUrl;
  // The session token goes only to the mail server that issued it.
  if (sameOrigin(parseUrl(downloadUrl), parseUrl(url))) {
    target += QStringLiteral("&ClientToken=") + clientToken + QStringLiteral("&username=") + account;
  }
  // The returned task is dropped and the coroutine runs on by itself; it takes the URL by value
  // because this local ends first.
  _downloadFileWithPicker(target);
}

QCoro::Task<> WebViewPage::_downloadFileWithPicker(QString url) {
  const QPointer<WebViewPage> self(this);
  // Copied before the first co_await, so that the transfer needs no member of a page that may be
  // gone by then.
  const DownloadTimeouts timeouts = downloadTimeouts_;
  const QString fileName = _getFileNameFromUrl(url);
  tk::debugPrint(QStringLiteral("下载文件名: ") + fileName);

  std::optional<QString> savePath;
  std::optional<QString> dialogFailure;
  try {
    tk::FilePicker* picker = platformPlugins().filePicker;
    if (!picker) throw std::runtime_error("没有可用的保存文件对话框");
    // A named request: GCC 12 destroys an aggregate temporary in a co_await operand twice.
    const tk::SaveFileRequest request{QStringLiteral("保存文件"), fileName, getPlatformDownloadPath()};
    savePath = co_await picker->saveFile(request);
  } catch (const std::exception& error) {
    // Keeps just the message; the dialog follows after the try block. This tells a failed save
    // dialog from a cancelled one, which gives an empty path and no exception.
    dialogFailure = QString::fromUtf8(error.what());
  }
  if (dialogFailure) {
    _showErrorDialog(QStringLiteral("下载失败: ") + *dialogFailure);
    tk::debugPrint(QStringLiteral("未知错误: ") + *dialogFailure);
    co_return;
  }
  if (!savePath) {
    tk::debugPrint(QStringLiteral("用户取消了保存"));
    co_return;
  }

  tk::debugPrint(QStringLiteral("用户选择的保存路径: ") + *savePath);
  tk::debugPrint(QStringLiteral("开始下载: ") + maskClientToken(url));
  tk::debugPrint(QStringLiteral("保存到: ") + *savePath);

  QPointer<tk::Route> progressDialog;
  if (tk::Navigator* navigator = tk::Navigator::root()) {
    auto* working = new QWidget;
    auto* row = new QHBoxLayout(working);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new tk::Spinner(32));
    row->addWidget(textLine(QStringLiteral("正在下载: ") + fileName), 1);
    // The card gets no button, so this run has to remove the route once the transfer ends. The
    // backdrop is black at alpha 0x8A, 138 of 255 or about 54 %.
    progressDialog = navigator->showDialog(dialogCard(QStringLiteral("下载中"), QStringLiteral("black"), {working}, nullptr),
                                           tk::DialogOptions{QColor(0, 0, 0, 0x8A), false});
  }

  const TransferOutcome outcome = co_await downloadToFile(url, *savePath, timeouts, reportDownloadProgress);

  // Each run closes its own progress dialog only.
  if (self && progressDialog) tk::Navigator::root()->removeRoute(progressDialog);
  switch (outcome.failure) {
    case TransferOutcome::Failure::None:
      _showDownloadSuccess(*savePath, fileName);
      break;
    case TransferOutcome::Failure::Http: {
      // An empty description is written as "null", so that the message does not break off after
      // its colon.
      const QString description = outcome.description.isEmpty() ? QStringLiteral("null") : outcome.description;
      _showErrorDialog(QStringLiteral("下载失败: ") + description);
      tk::debugPrint(QStringLiteral("QNetworkAccessManager 错误: ") + description);
      break;
    }
    case TransferOutcome::Failure::File:
      _showErrorDialog(QStringLiteral("下载失败: ") + outcome.description);
      tk::debugPrint(QStringLiteral("未知错误: ") + outcome.description);
      break;
  }
}

// The benches recognise the end of a download by a label whose text equals this title or the one
// in _showErrorDialog, so changing either means changing them too.
void WebViewPage::_showDownloadSuccess(const QString& savePath, const QString& fileName) {
  showClosableDialog(QStringLiteral("下载成功"), QStringLiteral("#2E7D32"),
                     {textLine(QStringLiteral("文件: ") + fileName), textLine(QStringLiteral("位置: ") + savePath)});
}

void WebViewPage::_showErrorDialog(const QString& message) {
  tk::debugPrint(QStringLiteral("_showErrorDialog ") + message);
  showClosableDialog(QStringLiteral("下载失败"), QStringLiteral("black"), {textLine(message)});
}

}  // namespace mivra
