#include "host/webengine/engine_web_view.h"

#include "host/webengine/answer_of.h"
#include "host/webengine/engine_download.h"
#include "host/webengine/load_failure.h"
#include "host/webengine/mail_engine_view.h"
#include "host/webengine/mail_page.h"
#include "host/webengine/page_printer.h"
#include "host/webengine/popup_window.h"
#include "host/webengine/profile.h"
#include "host/webengine/spell_check.h"

#include <QAction>
#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace mivra::host {

EngineWebView::EngineWebView(const Profile& shared, const tk::WebViewSettings& settings, QWidget* parent)
    : tk::WebView(parent), shared_(shared), settings_(settings) {
  QWebEngineProfile* profile = shared.engine;
  if (!settings.userAgent.isEmpty()) profile->setHttpUserAgent(settings.userAgent);

  auto* view = new MailEngineView(
      this,
      [this] {
        refreshContextMenuActions();
        return contextMenuActions();
      },
      [this] { openDeveloperTools(); }, [this] { return settings_.developerToolsAllowed; },
      [this](bool on) { emit spellCheckChanged(on); });
  useSpellCheck(profile, settings.spellCheck);
  view_ = view;
  makePage();
  view_->setZoomFactor(settings.pageZoom);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  setFocusProxy(view_);

  connect(profile, &QWebEngineProfile::downloadRequested, this, &EngineWebView::onDownloadRequested);

  leaveWait_.setSingleShot(true);
  leaveWait_.setInterval(kLeaveWait);
  connect(&leaveWait_, &QTimer::timeout, this, [this] {
    if (leaveAnswer_) std::exchange(leaveAnswer_, nullptr)(true);
  });

  auto* inspectKey = new QAction(this);
  inspectKey->setShortcut(QKeySequence(Qt::Key_F12));
  inspectKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(inspectKey, &QAction::triggered, this, [this] {
    if (settings_.developerToolsAllowed) openDeveloperTools();
  });
  addAction(inspectKey);
}

void EngineWebView::makePage() {
  PageHooks hooks;
  hooks.scriptDialog = [this](const tk::ScriptDialog& dialog) { return runScriptDialog(dialog); };
  hooks.console = [this](tk::ConsoleLevel level, const QString& message, int line, const QString& source) {
    emit consoleMessage(level, message, line, source);
  };
  hooks.proxyLogin = [this](const QString& proxy, const QUrl& url) { return runProxyLogin(proxy, url); };
  hooks.httpLogin = [this](const QUrl& url, const QString& realm, bool refused) {
    return runHttpLogin(url, realm, refused);
  };
  hooks.navigation = [this](tk::NavigationRequest request) {
    return warmUp_ == WarmUp::Loading || allowsNavigation(std::move(request), false);
  };
  hooks.downloadRefused = [this](bool large, const tk::DocumentOrigin& frame, bool userAsked) {
    emit downloadRefused(large, frame.opaque ? QString() : tk::siteName(frame.origin), userAsked);
  };
  hooks.schemeHandlerOffered = [this](const QString& scheme, const QUrl& registered) {
    emit schemeHandlerOffered(scheme, registered);
  };
  page_ = new MailPage(shared_.engine, settings_, std::move(hooks), this);
  // A see-through page shows what lies behind the view. Qt WebEngine 6.4 does not
  // repaint a truly transparent page inside widgets (it stays blank until the
  // window repaints for another reason), so the page takes the colour of what
  // is behind it instead: the same look.
  if (settings_.transparentBackground) page_->setBackgroundColor(palette().color(QPalette::Window));
  view_->setPage(page_);
  printer_ = new PagePrinter(view_);
  printer_->finished = [this](bool printed, const QString& pdfFile) { emit printFinished(printed, pdfFile); };

  connect(page_, &QWebEnginePage::loadingChanged, this, &EngineWebView::onLoadingChanged);
  connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    if (warmUp_ != WarmUp::Loading) emit urlChanged(url);
  });
  connect(page_, &MailPage::signInFormShown, this, [this](const QUrl& url) { emit pageCheckMatched(url, false); });
  connect(page_, &MailPage::controlPressed, this, &tk::WebView::controlPressed);
  connect(page_, &MailPage::documentOriginChanged, this, [this](const tk::DocumentOrigin& origin) {
    if (warmUp_ != WarmUp::Loading) emit documentOriginChanged(origin);
  });
  connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
    if (warmUp_ != WarmUp::Loading) emit titleChanged(title);
  });
  connect(page_, &QWebEnginePage::loadProgress, this, [this](int progress) {
    if (warmUp_ != WarmUp::Loading) emit progressChanged(progress);
  });
  connect(page_, &QWebEnginePage::navigationRequested, this, [this](QWebEngineNavigationRequest& request) {
    if (!request.isMainFrame() || warmUp_ == WarmUp::Loading) return;
    emit navigationStarted(request.url(), navigationKind(request.navigationType()));
  });
  connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] {
    if (leaveAnswer_) std::exchange(leaveAnswer_, nullptr)(true);
  });
  connect(page_, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { openNewWindow(request, page_); });
  connect(page_, &QWebEnginePage::printRequested, this, &EngineWebView::print);  // window.print()
}

void EngineWebView::setPageCheck(tk::PageCheck test) {
  page_->watchSignIn(test.script);
  tk::WebView::setPageCheck(std::move(test));
}

void EngineWebView::applySettings(const tk::WebViewSettings& settings) {
  settings_ = settings;
  if (!settings.userAgent.isEmpty()) shared_.engine->setHttpUserAgent(settings.userAgent);
  page_->apply(settings);
  useSpellCheck(shared_.engine, settings.spellCheck);
  if (settings.transparentBackground) page_->setBackgroundColor(palette().color(QPalette::Window));
  view_->setZoomFactor(settings.pageZoom);
}

EngineWebView::~EngineWebView() {
  // A question to leave that is still open is answered: the page is gone.
  // Later, when whoever asked may be going too.
  if (leaveAnswer_)
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [answer = std::exchange(leaveAnswer_, nullptr)] { answer(true); });
  delete developerTools_;
  for (const QPointer<PopupWindow>& popup : std::as_const(popups_)) delete popup;
}

void EngineWebView::showEvent(QShowEvent* event) {
  tk::WebView::showEvent(event);
  setNotifyingWindow(window());
}

void EngineWebView::warmUp(const QUrl& site) {
  warmUp_ = WarmUp::Loading;
  // The same site as the first page to come, when known: the engine keeps its
  // process for it, which then has the Chinese font and its scripts' engine
  // going. Its own (empty) icon: nothing is asked of the server, not even
  // /favicon.ico.
  page_->setHtml(QStringLiteral("<!DOCTYPE html><html><head><link rel=\"icon\" href=\"data:,\"></head>"
                                "<body>邮件 收件箱</body></html>"),
                 site);
}

void EngineWebView::load(const QUrl& url) {
  // The engine does not report a load that starts while another is under way
  // (nor does stopping the page made ahead end its load): the page waits for
  // the one made ahead to end, a moment, or kWarmUpWait at the most.
  if (warmUp_ == WarmUp::Loading) {
    const bool waiting = afterWarmUp_.isValid();
    afterWarmUp_ = url;
    if (!waiting) {
      const QVariant wait = property("warmUpWait");  // a test's, in ms
      QTimer::singleShot(wait.isValid() ? std::chrono::milliseconds(wait.toInt()) : kWarmUpWait, this, [this] {
        if (!afterWarmUp_.isValid()) return;
        // The page made ahead has not ended in time (a machine under load).
        // A load over it would be taken by the engine for the rest of that
        // one: its start not reported, and its end lost when that page's own
        // end comes in between (which would then pass for the new page's).
        // The view takes a page of its own instead, with nothing under way.
        warmUp_ = WarmUp::None;
        replacePage();
        view_->load(std::exchange(afterWarmUp_, QUrl()));
      });
    }
    return;
  }
  afterWarmUp_.clear();
  view_->load(url);
}

void EngineWebView::replacePage() {
  MailPage* made = page_;
  const double zoom = view_->zoomFactor();  // the page's
  delete printer_;                          // bound to the page
  makePage();
  view_->setZoomFactor(zoom);
  page_->watchSignIn(pageCheck().script);
  delete made;
}

QUrl EngineWebView::url() const { return afterWarmUp_.isValid() ? afterWarmUp_ : view_->url(); }
tk::DocumentOrigin EngineWebView::documentOrigin() const { return page_->documentOrigin(); }
bool EngineWebView::canGoBack() const { return view_->history()->canGoBack(); }
void EngineWebView::goBack() { view_->back(); }
bool EngineWebView::canGoForward() const { return view_->history()->canGoForward(); }
void EngineWebView::goForward() { view_->forward(); }
void EngineWebView::reload() { view_->reload(); }
void EngineWebView::stop() {
  afterWarmUp_.clear();
  view_->stop();
}
double EngineWebView::zoomFactor() const { return view_->zoomFactor(); }
void EngineWebView::setZoomFactor(double factor) { view_->setZoomFactor(factor); }

void EngineWebView::find(const QString& text, bool backward, std::function<void(int, int)> found) {
  const QPointer<EngineWebView> self(this);
  view_->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                  [self, found = std::move(found)](const QWebEngineFindTextResult& result) {
                    if (self && found) found(result.activeMatch(), result.numberOfMatches());
                  });
}

void EngineWebView::print() { printer_->print(); }

tk::ScriptDialogAnswer EngineWebView::runScriptDialog(const tk::ScriptDialog& dialog) {
  const tk::ScriptDialogHandler& handler = scriptDialogHandler();
  if (!handler) return {dialog.kind == tk::ScriptDialog::Kind::Alert, {}};
  const bool leaving = dialog.kind == tk::ScriptDialog::Kind::LeavePage;
  if (leaving) leaveWait_.stop();  // the user is asked; no time limit
  const QPointer<EngineWebView> self(this);
  const tk::ScriptDialogAnswer answer = answerOf(handler(dialog)).value_or(tk::ScriptDialogAnswer{});
  // Staying answers a leave that was asked for; leaving is answered by the
  // page's close request that follows.
  if (self && leaving && !answer.accepted && leaveAnswer_) std::exchange(leaveAnswer_, nullptr)(false);
  return answer;
}

void EngineWebView::requestLeave(std::function<void(bool leave)> answer) {
  if (leaveAnswer_) std::exchange(leaveAnswer_, nullptr)(false);  // an earlier request gives way
  leaveAnswer_ = std::move(answer);
  // The pop-ups first (a mail may be written in one), then the mailbox.
  askToLeave(popups_, ++leaveRound_);
}

void EngineWebView::askToLeave(QList<QPointer<PopupWindow>> popups, int round) {
  popups.removeAll(nullptr);
  if (popups.isEmpty()) {
    // A page that does not answer in time (a script that hangs) is left.
    leaveWait_.start();
    page_->triggerAction(QWebEnginePage::RequestClose);
    return;
  }
  const QPointer<PopupWindow> popup = popups.takeFirst();
  const QPointer<EngineWebView> self(this);
  popup->requestLeave([self, popups, round](bool leave) {
    if (!self || round != self->leaveRound_ || !self->leaveAnswer_) return;
    if (!leave) return std::exchange(self->leaveAnswer_, nullptr)(false);
    self->askToLeave(popups, round);
  });
}

std::optional<tk::ProxyCredentials> EngineWebView::runProxyLogin(const QString& proxy, const QUrl& url) {
  return proxyAnswers_.answer(proxyLoginHandler(), proxy, url);
}

std::optional<tk::ProxyCredentials> EngineWebView::runHttpLogin(const QUrl& url, const QString& realm, bool refused) {
  const tk::HttpLoginHandler& handler = httpLoginHandler();
  if (!handler || httpAsking_) return std::nullopt;  // one question at a time
  httpAsking_ = true;
  const QPointer<EngineWebView> self(this);
  std::optional<tk::ProxyCredentials> login = answerOf(handler(url, realm, refused)).value_or(std::nullopt);
  if (self) httpAsking_ = false;
  return login;
}

bool EngineWebView::allowsNavigation(tk::NavigationRequest request, bool inPopup) const {
  const tk::NavigationPolicy& policy = navigationPolicy();
  request.inPopup = inPopup;
  return !policy || policy(request);
}

void EngineWebView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
  // A navigation that was not let go, or a mail link (which the application
  // takes; the engine loads nothing for it): the page stays as it was.
  if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus &&
      ((page_->refusedNavigation().isValid() && info.url() == page_->refusedNavigation()) ||
       info.url().scheme().compare(u"mailto", Qt::CaseInsensitive) == 0)) {
    return;
  }
  switch (warmUp_) {
    case WarmUp::None:
      break;
    case WarmUp::Loading:  // the page made ahead (named by data: at its start, by its site at its end)
      if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
        warmUp_ = WarmUp::Loaded;
        if (afterWarmUp_.isValid()) view_->load(std::exchange(afterWarmUp_, QUrl()));
      }
      return;
    case WarmUp::Loaded:
      if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        warmUp_ = WarmUp::None;
        view_->history()->clear();  // all but the page that has just loaded
      }
      break;
  }
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      proxyAnswers_.loadStarted();
      emit loadStarted(info.url());
      return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      if (const std::optional<tk::LoadFailure> failure =
              loadFailure(info, page_->authenticationRefused(), page_->refusedCertificate(),
                          page_->refusedCertificateProblem(), proxyAnswers_.declined(info.url()))) {
        emit loadFailed(*failure);
      }
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      page_->checkSignIn();
      break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      break;
  }
  // A page held back that did not load whole (an error page of the server's,
  // a load stopped) is shown all the same, unless it is the sign-in page.
  if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) page_->checkSignIn(false);
  emit loadStopped(info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
}

void EngineWebView::openNewWindow(QWebEngineNewWindowRequest& request, MailPage* page) {
  tk::NewWindowRequest asked{request.requestedUrl()};
  // A link of a frame of another site's asked for it: never a window of the
  // mail server's.
  if (settings_.homeOrigin.isValid()) {
    if (const std::optional<MailPage::Starter> starter = page->starterOf(request.requestedUrl())) {
      asked.fromOtherSite = starter->origin.opaque || !tk::sameOrigin(starter->origin.origin, settings_.homeOrigin);
      asked.userAsked = starter->userAsked;
    }
  }
  emit newWindowRequested(asked);
  if (!asked.openAsPopup) return;
  popups_.removeAll(nullptr);
  // The address that an open pop-up shows: that window, brought forward.
  for (const QPointer<PopupWindow>& open : std::as_const(popups_)) {
    if (open->page()->url() == request.requestedUrl()) {
      open->raise();
      open->activateWindow();
      return;
    }
  }
  auto* popup = new PopupWindow(shared_.engine, settings_, this);
  popups_ << popup;
  // A pop-up that the web-mail's sign-in page came to has nothing to show.
  const QPointer<PopupWindow> opened(popup);
  connect(popup->page(), &QWebEnginePage::loadingChanged, this, [this, opened](const QWebEngineLoadingInfo& info) {
    if (!opened || info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    // A page that did not load whole is shown, unless it is the sign-in page.
    static_cast<MailPage*>(opened->page())->checkSignIn(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
  });
  auto* popupPage = static_cast<MailPage*>(popup->page());
  popupPage->watchSignIn(pageCheck().script);
  connect(popupPage, &MailPage::signInFormShown, this, [this, opened](const QUrl& url) {
    if (opened) opened->close();
    emit pageCheckMatched(url, true);
  });
  // Its first page is the one the mailbox let it open.
  static_cast<MailPage*>(popup->page())->expectNavigation(request.requestedUrl());
  request.openIn(popup->page());
  popup->show();
}

bool EngineWebView::isOwnPage(const QWebEnginePage* page) const {
  if (page == page_) return true;
  return std::any_of(popups_.begin(), popups_.end(),
                     [page](const QPointer<PopupWindow>& popup) { return popup && popup->page() == page; });
}

void EngineWebView::onDownloadRequested(QWebEngineDownloadRequest* request) {
  QWebEnginePage* page = request->page();
  if (EngineDownloadFile::takeOver(request) || !isOwnPage(page)) return;
  const QPointer<EngineWebView> self(this);
  const QPointer<QWebEngineDownloadRequest> offered(request);
  // The engine takes a download only while this call lasts: the application
  // decides (the user picks a place) with the event loop turning meanwhile.
  std::optional<tk::DownloadDecision> decision;
  if (const tk::DownloadHandler& handler = downloadHandler()) {
    tk::DownloadRequest asked;
    asked.url = QString::fromLatin1(request->url().toEncoded());
    asked.suggestedFileName = request->suggestedFileName();
    asked.mimeType = request->mimeType();
    offeredBy(static_cast<MailPage*>(page), request->url(), asked);
    decision = answerOf(handler(std::move(asked))).value_or(std::nullopt);
  }
  if (!offered || !self) {  // the application is quitting, or the page went
    if (decision && decision->started) decision->started(nullptr);
    return;
  }
  if (decision) {
    auto* download = new EngineDownloadFile(request, decision->path);
    if (decision->started) {
      decision->started(download);
    } else {
      delete download;
    }
  } else {
    request->cancel();
  }
  // A window that a link opened for what turned out to be a download has
  // nothing to show: it goes, once the download has been handed over.
  for (const QPointer<PopupWindow>& popup : std::as_const(popups_)) {
    if (popup && popup->page() == page && !popup->hasShownAPage()) popup->close();
  }
}

void EngineWebView::offeredBy(MailPage* page, const QUrl& url, tk::DownloadRequest& asked) const {
  const QUrl& mail = settings_.homeOrigin;
  if (!mail.isValid()) return;
  // The frame whose link started it; else the address's own site: a frame
  // that sent itself to a file of another site's, the server's answer.
  const std::optional<MailPage::Starter> starter = page->starterOf(url);
  tk::DocumentOrigin from = starter ? starter->origin : tk::assumedOrigin(url);
  // A link of the mail server's own page to a file of another site.
  if (!from.opaque && tk::sameOrigin(from.origin, mail) && url.scheme().startsWith(u"http", Qt::CaseInsensitive) &&
      !tk::sameOrigin(url, mail)) {
    from = tk::assumedOrigin(url);
  }
  if (from.opaque) {
    asked.fromEmbeddedPage = true;
  } else if (!tk::sameOrigin(from.origin, mail)) {
    asked.otherSite = tk::siteName(from.origin);
  }
  if (starter) asked.userAsked = starter->userAsked;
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

void mivra_web_view_forget_site(const QUrl* origin, QObject* profileOwner, std::function<void()>* done) {
  mivra::host::forgetSite(mivra::host::sharedProfile(profileOwner).engine, *origin, std::move(*done));
}

void mivra_web_view_engine_version(const char** chromium, const char** securityPatch) {
  *chromium = qWebEngineChromiumVersion();
  *securityPatch = qWebEngineChromiumSecurityPatchVersion();
}
