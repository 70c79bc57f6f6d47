#include "host/webengine/engine_web_view.h"

#include "host/webengine/answer_of.h"
#include "host/webengine/engine_download.h"
#include "host/webengine/engine_switches.h"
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
  connect(page_, &MailPage::signInFormAbsent, this, &tk::WebView::pageCheckPassed);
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

namespace {

// The 500 most frequent Chinese characters, the most frequent first: most
// of any Chinese text.
constexpr char16_t kCommonHanzi[] = uR"(
的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于
着下自之年过发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还
进好小部其些主样理心她本前开但因只从想实日者意无力它与长把机十民第公此已工使情明
性知全三又关点正业外将两高间由问很最重并物手应向头文体美相见被利什二等产或新己制
身果加西月话合回特代内信表化老给世位次度门任常先海通教儿原东声提立及比员解水名真
论处走义各入几口认条平系气题活更别打女变四神总何电数安少报才结反受目太量再感建务
做接必场件计管期市直资命山金指许统区保至队形社便空决治展马科司五基眼书非则听白却
界达光放强即像难且权思王象完设式色路记南品住告类求据程北边死张该交规万取拉格望觉
术领共确传师观清今切院让识候带导争运笑飞风步改收根干造言联持组每济车亲极林服快办
议往元证近失转夫令准布始怎呢存未远叫台单影具字爱击流备连调深商算质团集百需价花华
城石级整府离况请技际约示复病息究线似官火断精满支视消越器容照须九增研写称企八功吗
包片史委乎查轻易早曾除农找装广显吧阿李标谈吃图念六引历首医局突专费号尽另周较注语
仅考落青随选列武红响虽推势参希古众构房半)";

}  // namespace

void EngineWebView::warmUp(const QUrl& site) {
  warmUp_ = WarmUp::Loading;
  // The same site as the first page to come, when known: the engine keeps its
  // process for it, which then has the Chinese font and its scripts' engine
  // going. Its own (empty) icon: nothing is asked of the server, not even
  // /favicon.ico. The page lays out the most frequent Chinese characters
  // (and the Latin ones) in the faces and sizes of a mail page, the Chinese
  // font's regular and bold, and draws them on a canvas, so that the renderer
  // has opened those faces and shaped and drawn those glyphs before the first
  // page of the mail site does: the view is not shown yet, so nothing else
  // would draw them. Each glyph drawn keeps the pages of the font file it
  // lies in mapped in the renderer, which the mailbox then keeps: a few
  // hundred glyphs, not thousands.
  const QString text = QString::fromUtf16(kCommonHanzi) +
                       QLatin1String("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@.,:;-_()");
  page_->setHtml(
      QStringLiteral(
          "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
          "<style>body{margin:0;font:14px \"Noto Sans CJK SC\",sans-serif}b{font-weight:700}h1{font-size:18px}</style>"
          "</head><body><h1>收件箱</h1><p id=\"text\">%1</p><p><b>%1</b></p><button>登录</button><input value=\"a\">"
          "<script>(() => {"
          "const text = document.getElementById('text').textContent.replace(/\\s/g, '');"
          "document.body.getBoundingClientRect();"
          "const canvas = document.createElement('canvas');"
          "canvas.width = 1024; canvas.height = 24;"
          "const context = canvas.getContext('2d');"
          "for (const font of ['14px', 'bold 15px', '18px']) {"
          "  context.font = font + ' \"Noto Sans CJK SC\", sans-serif';"
          "  for (let i = 0; i < text.length; i += 60) context.fillText(text.substr(i, 60), 0, 20);"
          "}"
          "context.getImageData(0, 0, 1, 1);"
          "})()</script></body></html>")
          .arg(text),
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
    const QUrl url = request->url();
    asked.mimeType = request->mimeType();
    // A file in the address itself: by the time the engine offers it, it has
    // copied it into this process more than once; no copy more of a large one.
    if (url.scheme().compare(u"data", Qt::CaseInsensitive) == 0) {
      asked.dataBytes = request->totalBytes() >= 0 ? request->totalBytes() : url.path().size();
    }
    asked.url = asked.dataBytes > tk::kLargestDataFile ? QStringLiteral("data:%1,…").arg(asked.mimeType)
                                                       : QString::fromLatin1(url.toEncoded());
    asked.suggestedFileName = request->suggestedFileName();
    offeredBy(static_cast<MailPage*>(page), url, asked);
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
  // The frame whose link or own navigation started it; else a frame of
  // another site that navigated itself a moment ago (its server may have sent
  // it on to the file); else the address's own site.
  std::optional<MailPage::Starter> starter = page->starterOf(url);
  if (!starter) starter = page->otherSiteNavigation();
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
  mivra::host::narrowEngine(settings->javaScriptJit);
  return new mivra::host::EngineWebView(mivra::host::sharedProfile(profileOwner), *settings, parent);
}

void mivra_web_view_forget_site(const QUrl* origin, QObject* profileOwner, std::function<void()>* done) {
  // Made for forgetting only, before any view: the engine as narrow as it goes.
  mivra::host::narrowEngine(false);
  mivra::host::forgetSite(mivra::host::sharedProfile(profileOwner).engine, *origin, std::move(*done));
}

void mivra_web_view_engine_version(const char** chromium, const char** securityPatch) {
  *chromium = qWebEngineChromiumVersion();
  *securityPatch = qWebEngineChromiumSecurityPatchVersion();
}
