#include "host/webengine/engine_web_view.h"

#include "host/webengine/desktop_notifications.h"
#include "toolkit/debug_print.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineFindTextResult>
#include <QWebEngineNotification>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace mivra::host {

namespace {

constexpr char kProfileName[] = "Mivra";

// An origin's port, the scheme's own when the URL names none.
int defaultPort(const QUrl& url) { return url.port(url.scheme() == u"https" ? 443 : 80); }

// The languages that pages are asked for: the application's locale (the
// system's, or Chinese where the system names none), as the engine's own texts.
QString acceptLanguages() {
  QStringList languages = QLocale().uiLanguages();
  languages.removeDuplicates();
  return languages.join(u',');
}

// The window that the latest page's notifications raise.
QPointer<QWidget> notifyingWindow;

QWebEngineProfile* sharedProfile(QObject* owner) {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    // The engine's start-up report is not for the application's console.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    profile = new QWebEngineProfile(QString::fromLatin1(kProfileName), owner);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setHttpAcceptLanguage(acceptLanguages());
    auto* notifications = new DesktopNotifications(profile);
    profile->setNotificationPresenter([notifications](std::unique_ptr<QWebEngineNotification> notification) {
      notifications->show(std::move(notification), notifyingWindow);
    });
  }
  return profile;
}

}  // namespace

// The page: its script dialogs and console messages go to the application.
class MailPage final : public QWebEnginePage {
 public:
  MailPage(QWebEngineProfile* profile, EngineWebView* owner) : QWebEnginePage(profile, owner), owner_(owner) {}

 protected:
  void javaScriptAlert(const QUrl&, const QString& message) override {
    owner_->runScriptDialog({tk::ScriptDialog::Kind::Alert, message, {}});
  }

  bool javaScriptConfirm(const QUrl&, const QString& message) override {
    // The engine asks its question before leaving a page (beforeunload) as a
    // confirm with a fixed text of its own.
    const QString leaving = QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    if (message == leaving) return owner_->runScriptDialog({tk::ScriptDialog::Kind::LeavePage, {}, {}}).accepted;
    return owner_->runScriptDialog({tk::ScriptDialog::Kind::Confirm, message, {}}).accepted;
  }

  bool javaScriptPrompt(const QUrl&, const QString& message, const QString& defaultValue, QString* result) override {
    const tk::ScriptDialogAnswer answer =
        owner_->runScriptDialog({tk::ScriptDialog::Kind::Prompt, message, defaultValue});
    if (answer.accepted && result) *result = answer.text;
    return answer.accepted;
  }

  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    const tk::ConsoleLevel mapped = level == ErrorMessageLevel     ? tk::ConsoleLevel::Error
                                    : level == WarningMessageLevel ? tk::ConsoleLevel::Warning
                                                                   : tk::ConsoleLevel::Info;
    emit owner_->consoleMessage(mapped, message, line, source);
  }

 private:
  EngineWebView* owner_;
};

namespace {

// The engine view with the application's context menu: what fits a mail
// client, in Chinese; no "save page" and no "view source".
class MailEngineView final : public QWebEngineView {
 public:
  explicit MailEngineView(EngineWebView* owner) : QWebEngineView(owner), owner_(owner) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (!request) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [this, menu](QWebEnginePage::WebAction action, const QString& text) {
      QAction* engine = page()->action(action);
      QAction* item = menu->addAction(text);
      item->setEnabled(engine->isEnabled());
      connect(item, &QAction::triggered, this, [this, action] { page()->triggerAction(action); });
    };
    if (request->isContentEditable()) {
      add(QWebEnginePage::Undo, QStringLiteral("撤销"));
      menu->addSeparator();
      add(QWebEnginePage::Cut, QStringLiteral("剪切"));
      add(QWebEnginePage::Copy, QStringLiteral("复制"));
      add(QWebEnginePage::Paste, QStringLiteral("粘贴"));
      menu->addSeparator();
      add(QWebEnginePage::SelectAll, QStringLiteral("全选"));
    } else {
      if (!request->selectedText().isEmpty()) add(QWebEnginePage::Copy, QStringLiteral("复制"));
      if (!request->linkUrl().isEmpty()) add(QWebEnginePage::CopyLinkToClipboard, QStringLiteral("复制链接地址"));
      if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
        add(QWebEnginePage::CopyImageToClipboard, QStringLiteral("复制图片"));
      }
      if (menu->isEmpty()) {
        add(QWebEnginePage::Back, QStringLiteral("后退"));
        add(QWebEnginePage::Forward, QStringLiteral("前进"));
        add(QWebEnginePage::Reload, QStringLiteral("重新加载"));
      }
    }
    if (owner_->developerToolsAllowed()) {
      menu->addSeparator();
      QAction* inspect = menu->addAction(QStringLiteral("检查元素"));
      connect(inspect, &QAction::triggered, owner_, [this] {
        owner_->openDeveloperTools();
        page()->triggerAction(QWebEnginePage::InspectElement);
      });
    }
    menu->popup(event->globalPos());
  }

 private:
  EngineWebView* owner_;
};

}  // namespace

EngineWebView::EngineWebView(QWebEngineProfile* profile, const tk::WebViewSettings& settings, QWidget* parent)
    : tk::WebView(parent), view_(new MailEngineView(this)), developerToolsAllowed_(settings.developerToolsAllowed) {
  if (!settings.userAgent.isEmpty()) profile->setHttpUserAgent(settings.userAgent);

  auto* page = new MailPage(profile, this);
  QWebEngineSettings* web = page->settings();
  web->setAttribute(QWebEngineSettings::JavascriptEnabled, settings.javaScriptEnabled);
  web->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, settings.javaScriptCanOpenWindowsAutomatically);
  web->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, settings.mediaPlaybackRequiresUserGesture);
  web->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  web->setDefaultTextEncoding(settings.defaultTextEncoding);
  web->setFontSize(QWebEngineSettings::MinimumFontSize, settings.minimumFontSize);
  // A see-through page shows what lies behind the view. Qt WebEngine 6.4 does not
  // repaint a truly transparent page inside widgets (it stays blank until the
  // window repaints for another reason), so the page takes the colour of what
  // is behind it instead: the same look.
  if (settings.transparentBackground) page->setBackgroundColor(palette().color(QPalette::Window));
  view_->setPage(page);
  view_->setZoomFactor(settings.pageZoom);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  setFocusProxy(view_);

  connect(page, &QWebEnginePage::loadingChanged, this, &EngineWebView::onLoadingChanged);
  connect(page, &QWebEnginePage::loadProgress, this, &tk::WebView::progressChanged);
  // The application decides where a new window goes; the request itself opens nothing.
  connect(page, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { emit newWindowRequested(request.requestedUrl()); });
  connect(profile, &QWebEngineProfile::downloadRequested, this, &EngineWebView::onDownloadRequested);
  connect(view_, &QWebEngineView::printRequested, this, &EngineWebView::print);  // window.print()
  const auto printed = [this](bool done) {
    if (!done) tk::debugPrint(QStringLiteral("打印失败"));
    printer_.reset();
  };
  connect(view_, &QWebEngineView::printFinished, this, printed);
  connect(page, &QWebEnginePage::pdfPrintingFinished, this, [printed](const QString&, bool done) { printed(done); });
  // Only the mail server's own pages may show notifications; other features
  // (camera, microphone, location, …) are not for a mail client.
  const QUrl notificationOrigin = settings.notificationOrigin;
  connect(page, &QWebEnginePage::featurePermissionRequested, this,
          [page, notificationOrigin](const QUrl& origin, QWebEnginePage::Feature feature) {
            const bool granted = feature == QWebEnginePage::Notifications && notificationOrigin.isValid() &&
                                 origin.scheme() == notificationOrigin.scheme() &&
                                 origin.host() == notificationOrigin.host() &&
                                 defaultPort(origin) == defaultPort(notificationOrigin);
            page->setFeaturePermission(origin, feature,
                                       granted ? QWebEnginePage::PermissionGrantedByUser
                                               : QWebEnginePage::PermissionDeniedByUser);
          });

  if (settings.developerToolsAllowed) {
    auto* inspect = new QAction(this);
    inspect->setShortcut(QKeySequence(Qt::Key_F12));
    inspect->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(inspect, &QAction::triggered, this, &EngineWebView::openDeveloperTools);
    addAction(inspect);
  }
}

EngineWebView::~EngineWebView() { delete developerTools_; }

void EngineWebView::showEvent(QShowEvent* event) {
  tk::WebView::showEvent(event);
  notifyingWindow = window();
}

void EngineWebView::load(const QUrl& url) { view_->load(url); }
QUrl EngineWebView::url() const { return view_->url(); }
bool EngineWebView::canGoBack() const { return view_->history()->canGoBack(); }
void EngineWebView::goBack() { view_->back(); }
bool EngineWebView::canGoForward() const { return view_->history()->canGoForward(); }
void EngineWebView::goForward() { view_->forward(); }
void EngineWebView::reload() { view_->reload(); }
double EngineWebView::zoomFactor() const { return view_->zoomFactor(); }
void EngineWebView::setZoomFactor(double factor) { view_->setZoomFactor(factor); }

void EngineWebView::find(const QString& text, bool backward, std::function<void(int, int)> found) {
  const QPointer<EngineWebView> self(this);
  view_->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                  [self, found = std::move(found)](const QWebEngineFindTextResult& result) {
                    if (self && found) found(result.activeMatch(), result.numberOfMatches());
                  });
}

void EngineWebView::print() {
  if (printer_) return;  // one print at a time
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // A child of the view: it goes with the view, which owns the printer.
  auto* dialog = new QPrintDialog(printer_.get(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (result != QDialog::Accepted) {
      printer_.reset();
    } else if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty()) {
      // To a file: the engine's own PDF, which keeps the text as text (a
      // printer gets the pages drawn as pictures).
      view_->page()->printToPdf(printer_->outputFileName(), printer_->pageLayout(), printer_->pageRanges());
    } else {
      view_->print(printer_.get());  // printFinished releases the printer
    }
  });
  dialog->open();
}

tk::ScriptDialogAnswer EngineWebView::runScriptDialog(const tk::ScriptDialog& dialog) {
  const tk::ScriptDialogHandler& handler = scriptDialogHandler();
  if (!handler) return {dialog.kind == tk::ScriptDialog::Kind::Alert, {}};
  // Shared with the coroutine, which may outlive this call when the
  // application quits while the dialog is open (the answer is then cancel).
  struct Wait {
    std::optional<tk::ScriptDialogAnswer> answer;
    QEventLoop loop;
  };
  const auto wait = std::make_shared<Wait>();
  [](std::shared_ptr<Wait> wait, QCoro::Task<tk::ScriptDialogAnswer> asked) -> QCoro::Task<> {
    wait->answer = co_await std::move(asked);
    wait->loop.quit();
  }(wait, handler(dialog));
  if (!wait->answer) wait->loop.exec();
  return wait->answer.value_or(tk::ScriptDialogAnswer{});
}

void EngineWebView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    emit loadStarted(info.url());
  } else {
    emit loadStopped(info.url());
  }
}

void EngineWebView::onDownloadRequested(QWebEngineDownloadRequest* request) {
  if (request->page() != view_->page()) return;
  // The application fetches attachments itself; the engine's download stops here.
  const QString url = QString::fromLatin1(request->url().toEncoded());
  const QString suggested = request->suggestedFileName();
  request->cancel();
  emit downloadRequested(url, suggested);
}

void EngineWebView::openDeveloperTools() {
  if (!developerTools_) {
    developerTools_ = new QWebEngineView;
    developerTools_->setAttribute(Qt::WA_DeleteOnClose);
    developerTools_->setWindowTitle(QStringLiteral("开发者工具"));
    developerTools_->resize(1000, 700);
    auto* tools = new QWebEnginePage(view_->page()->profile(), developerTools_);
    developerTools_->setPage(tools);
    view_->page()->setDevToolsPage(tools);
  }
  developerTools_->show();
  developerTools_->raise();
}

}  // namespace mivra::host

mivra::tk::WebView* mivra_web_view_create(const mivra::tk::WebViewSettings* settings, QWidget* parent,
                                          QObject* profileOwner) {
  return new mivra::host::EngineWebView(mivra::host::sharedProfile(profileOwner), *settings, parent);
}
