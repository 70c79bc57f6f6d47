#include "host/webengine/engine_web_view.h"

#include <QAction>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace mivra::host {

namespace {

constexpr char kProfileName[] = "Mivra";

QWebEngineProfile* sharedProfile(QObject* owner) {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    // The engine's start-up report is not for the application's console.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    profile = new QWebEngineProfile(QString::fromLatin1(kProfileName), owner);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  }
  return profile;
}

}  // namespace

EngineWebView::EngineWebView(QWebEngineProfile* profile, const tk::WebViewSettings& settings, QWidget* parent)
    : tk::WebView(parent), view_(new QWebEngineView(this)) {
  if (!settings.userAgent.isEmpty()) profile->setHttpUserAgent(settings.userAgent);

  auto* page = new QWebEnginePage(profile, view_);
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
  // A link or script that asks for a new window opens in this view, keeping its history.
  connect(page, &QWebEnginePage::newWindowRequested, this,
          [page](QWebEngineNewWindowRequest& request) { page->load(request.requestedUrl()); });
  connect(profile, &QWebEngineProfile::downloadRequested, this, &EngineWebView::onDownloadRequested);

  if (settings.developerToolsAllowed) {
    auto* inspect = new QAction(this);
    inspect->setShortcut(QKeySequence(Qt::Key_F12));
    inspect->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(inspect, &QAction::triggered, this, &EngineWebView::openDeveloperTools);
    addAction(inspect);
    connect(page->action(QWebEnginePage::InspectElement), &QAction::triggered, this,
            &EngineWebView::openDeveloperTools);
  }
}

EngineWebView::~EngineWebView() { delete developerTools_; }

void EngineWebView::load(const QUrl& url) { view_->load(url); }
QUrl EngineWebView::url() const { return view_->url(); }
bool EngineWebView::canGoBack() const { return view_->history()->canGoBack(); }
void EngineWebView::goBack() { view_->back(); }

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
