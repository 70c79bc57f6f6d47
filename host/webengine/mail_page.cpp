#include "host/webengine/mail_page.h"

#include "host/webengine/profile.h"

#include "toolkit/debug_print.h"
#include "toolkit/file_modes.h"

#include <QAction>
#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

namespace mivra::host {

namespace {

// A page of the mail origin with a password field is held unseen from its
// first parse on, until Mivra has checked it (MailPage::checkSignIn): the
// web-mail's own sign-in page never shows, not even for a moment. In the
// application's world, from the document's creation, in the main frame.
constexpr char kHoldBackScript[] = R"((() => {
  if (location.origin !== %1) return;
  const held = () => {
    if (!document.documentElement || !document.querySelector('input[type=password i]')) return false;
    document.documentElement.dataset.mivraHeld = '';
    document.documentElement.style.setProperty('visibility', 'hidden', 'important');
    document.documentElement.style.setProperty('opacity', '0', 'important');
    return true;
  };
  const watcher = new MutationObserver(() => { if (held()) watcher.disconnect(); });
  watcher.observe(document, {childList: true, subtree: true});
  addEventListener('load', () => watcher.disconnect(), {once: true});
})();)";

constexpr char kShowScript[] = R"((() => {
  const root = document.documentElement;
  if (!root || !('mivraHeld' in root.dataset)) return;
  delete root.dataset.mivraHeld;
  root.style.removeProperty('visibility');
  root.style.removeProperty('opacity');
})();)";

constexpr char kHoldBackName[] = "mivra-hold-back";

// The application's test of the sign-in form (%1) as a function that looks
// at the page as it is shown: a page held back is shown for the look, within
// the same turn (nothing is drawn in between), and held again after it,
// unless it is not the sign-in form and `release` says to show it then (at
// once, without waiting for the application's word). It answers whether the
// page shows the form, and how long after the page's load (-1: it has not
// loaded yet).
constexpr char kSignInCheck[] = R"((() => {
  const isSignIn = (%1);
  return (release) => {
    const root = document.documentElement;
    if (!root) return {signIn: false, afterLoad: -1};
    const held = 'mivraHeld' in root.dataset;
    if (held) {
      root.style.removeProperty('visibility');
      root.style.removeProperty('opacity');
    }
    let signIn = false;
    try {
      signIn = !!isSignIn();
    } finally {
      if (held && (signIn || !release)) {
        root.style.setProperty('visibility', 'hidden', 'important');
        root.style.setProperty('opacity', '0', 'important');
      } else if (held) {
        delete root.dataset.mivraHeld;
      }
    }
    const loaded = performance.getEntriesByType('navigation')[0];
    return {signIn, afterLoad: loaded && loaded.loadEventEnd > 0 ? performance.now() - loaded.loadEventEnd : -1};
  };
})())";

// After a page of the mail origin (%2) has loaded, the test (%3, a function
// as kSignInCheck makes it) looks again whenever the page changes, at most
// once a frame, before it is drawn: a sign-in form that the page's script
// builds or reveals later (with any attribute: a framework's cloak is one of
// its own) is held unseen at once, and said (tag %1).
constexpr char kSignInWatch[] = R"((() => {
  if (location.origin !== %2) return;
  const check = %3;
  let done = false;
  let pending = false;
  const look = () => {
    pending = false;
    if (done || !document.querySelector('input[type=password i]') || !check().signIn) return;
    done = true;
    const root = document.documentElement;
    root.dataset.mivraHeld = '';
    root.style.setProperty('visibility', 'hidden', 'important');
    root.style.setProperty('opacity', '0', 'important');
    console.debug(%1 + JSON.stringify({signIn: location.href}));
  };
  addEventListener('load', () => {
    new MutationObserver(() => {
      if (pending || done) return;
      pending = true;
      requestAnimationFrame(look);
    }).observe(document, {subtree: true, childList: true, attributes: true});
  }, {once: true});
})();)";

constexpr char kSignInName[] = "mivra-sign-in";

// What each document of a page says of itself, in the application's world
// (where the page's own scripts cannot reach), from its creation, through a
// console message that begins with a tag of Mivra's own (%1):
// - the main frame's document, its address and its security origin ("null"
//   when it is opaque), as the engine has it;
// - each navigation that it is about to start away from itself: its
//   navigate event, which the engine raises for the document's own
//   navigations and for those of frames and windows of its origin, never for
//   one that a frame or window of another origin asks for;
// - in every frame, each link that is followed (clicked by the user, or by a
//   script: a download or a new window may follow), with the frame's origin
//   and whether the user's click or key led to it;
// - in the mail server's documents, each control that the user pressed
//   (clicked, or by a key): what it says and where it leads.
// A link whose address is a file of more than 2 MiB (data:) is not
// followed: the engine would copy it whole from process to process. Nor is a
// download link that a frame of another origin than the mail server's (%2)
// follows by itself, without the user's click or key there.
constexpr char kFramesScript[] = R"((() => {
  const say = (what) => console.debug(%1 + JSON.stringify(what));
  const origin = self.origin;
  // What a control of the mail server's pages that the user pressed says,
  // and where it leads.
  if (origin === %2) addEventListener('click', (event) => {
    if (!event.isTrusted || !(event.target instanceof Element)) return;
    const control = event.target.closest(
        'a[href], area[href], button, input, [role=button], [role=link], [role=menuitem], [onclick]') || event.target;
    const named = (element) => [element.getAttribute('aria-label'), element.getAttribute('title'),
                                element.getAttribute('alt')];
    const labelledBy = (control.getAttribute('aria-labelledby') || '').split(/\s+/)
        .map((id) => document.getElementById(id)).filter(Boolean).map((element) => element.innerText);
    const inside = [...control.querySelectorAll('img[alt], [title], [aria-label]')].slice(0, 4).flatMap(named);
    const words = [...named(control), ...labelledBy, control.innerText,
                   control.localName === 'input' ? control.value : '', ...inside]
        .filter((word) => typeof word === 'string').map((word) => word.trim().slice(0, 100)).filter(Boolean)
        .slice(0, 8);
    const link = control.closest('a[href], area[href]');
    const submits = control.form && (control.type === 'submit' || control.type === 'image');
    const address = link ? link.href : submits ? control.formAction || control.form.action : '';
    say({pressed: words, address});
  }, true);
  addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
    if (!link) return;
    const href = link.href;
    const user = event.isTrusted || navigator.userActivation.isActive;
    const data = /^data:/i.test(href);
    const file = link.hasAttribute('download') || data || /^blob:/i.test(href);
    if (data && href.length > 2 * 1024 * 1024) {
      event.preventDefault();
      say({refused: 'large', origin, user});
    } else if (file && !user && origin !== %2) {
      event.preventDefault();
      say({refused: 'unasked', origin, user});
    } else {
      say({link: data ? href.slice(0, 64) : href, origin, user});
    }
  }, true);
  if (window !== top) return;
  say({document: location.href, origin});
  if (!self.navigation) return;
  navigation.addEventListener('navigate', (event) => {
    if (!event.destination.sameDocument) say({navigate: event.destination.url});
  });
})();)";

constexpr char kFramesName[] = "mivra-frames";

// How long word of a navigation to come holds.
constexpr std::chrono::seconds kAskedFor{5};
// How many addresses where the main frame was let go are kept.
constexpr qsizetype kAdmittedKept = 16;

}  // namespace

tk::NavigationKind navigationKind(int type) {
  using Kind = tk::NavigationKind;
  switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
      return Kind::Link;
    case QWebEnginePage::NavigationTypeTyped:
      return Kind::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted:
      return Kind::Form;
    case QWebEnginePage::NavigationTypeBackForward:
      return Kind::BackForward;
    case QWebEnginePage::NavigationTypeReload:
      return Kind::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
      return Kind::Redirect;
    default:
      return Kind::Other;
  }
}

QWebEngineScript documentScript(const QString& name, const QString& source, QWebEngineScript::ScriptWorldId world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  return script;
}

QString originLiteral(const QUrl& origin) {
  return QStringLiteral("'%1'").arg(QString::fromLatin1(
      origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
          .toEncoded()));
}

// What the system's verification finds wrong with `chain` for `host`: nothing
// when it trusts it.
QList<QSslError> verifyBySystem(const QList<QSslCertificate>& chain, const QString& host) {
  if (chain.isEmpty()) return {QSslError(QSslError::UnspecifiedError)};
  // QSslCertificate::verify reads only an explicit list of authorities; where
  // Qt loads the system's on demand, the list is made once from them.
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (configuration.caCertificates().isEmpty()) {
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(configuration);
  }
  const QList<QSslError> errors = QSslCertificate::verify(chain, host);
  if (!errors.isEmpty()) tk::debugPrint(QStringLiteral("证书不受系统信任: ") + errors.first().errorString());
  return errors;
}

QString describeCertificate(const QSslCertificate& certificate) {
  const auto names = [](const QStringList& values) { return values.join(QStringLiteral(", ")); };
  const QString dateFormat = QStringLiteral("yyyy-MM-dd");
  return QStringLiteral("颁发给: %1\n颁发者: %2\n有效期: %3 至 %4\nSHA-256 指纹: %5")
      .arg(names(certificate.subjectInfo(QSslCertificate::CommonName)),
           names(certificate.issuerInfo(QSslCertificate::CommonName)),
           certificate.effectiveDate().toString(dateFormat), certificate.expiryDate().toString(dateFormat),
           QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
}

MailPage::MailPage(QWebEngineProfile* profile, const tk::WebViewSettings& settings, PageHooks hooks, QObject* parent)
    : QWebEnginePage(profile, parent),
      reportTag_(QStringLiteral("mivra:") + QUuid::createUuid().toString(QUuid::Id128) + u':'),
      hooks_(std::move(hooks)) {
  apply(settings);

  // A server's redirect comes before the page it leads to has committed; a
  // redirect reported after that (location.replace() while the page loads,
  // <meta http-equiv=refresh>) is the page's own doing.
  connect(this, &QWebEnginePage::urlChanged, this, [this] { serverMayRedirect_ = false; });
  connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
      serverMayRedirect_ = false;
      leaving_ = false;
      return;
    }
    signInSaid_ = false;
    leaving_ = true;
    authenticationRefused_ = false;
    refusedCertificate_.clear();
    refusedProblem_ = tk::CertificateProblem::Untrusted;
    authenticationAsks_ = 0;
  });
  connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
    QWebEngineCertificateError answer = error;
    const QList<QSslCertificate> chain = error.certificateChain();
    const QList<QSslError> found = verifyBySystem(chain, error.url().host());
    if (error.isOverridable() && found.isEmpty()) {
      answer.acceptCertificate();
      return;
    }
    if (!chain.isEmpty()) refusedCertificate_ = describeCertificate(chain.first());
    // Why, in the system's terms; the engine's own where they say no more.
    refusedProblem_ = tk::certificateProblem(found);
    if (refusedProblem_ == tk::CertificateProblem::Untrusted) {
      if (error.type() == QWebEngineCertificateError::CertificateDateInvalid) {
        refusedProblem_ = tk::CertificateProblem::Expired;
      } else if (error.type() == QWebEngineCertificateError::CertificateCommonNameInvalid) {
        refusedProblem_ = tk::CertificateProblem::OtherName;
      }
    }
    answer.rejectCertificate();
  });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator, const QString& proxy) {
            const std::optional<tk::ProxyCredentials> given =
                hooks_.proxyLogin ? hooks_.proxyLogin(proxy, url) : std::nullopt;
            if (!given) {
              *authenticator = QAuthenticator();  // no retry without end
              return;
            }
            authenticator->setUser(given->user);
            authenticator->setPassword(given->password);
          });
  // The mail origin's pages get what the hook gives: the first time, and
  // once more after a refusal. Anything else, or more, gets an empty
  // authenticator, which cancels the request: the page then ends with the
  // server's 401, once, instead of the engine asking again and again.
  connect(this, &QWebEnginePage::authenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator) {
            ++authenticationAsks_;
            std::optional<tk::ProxyCredentials> given;
            if (hooks_.httpLogin && mailOrigin_.isValid() && tk::sameOrigin(url, mailOrigin_) &&
                authenticationAsks_ <= 2) {
              // The question turns the event loop: the page may go meanwhile.
              const QPointer<MailPage> self(this);
              given = hooks_.httpLogin(url, authenticator->realm(), authenticationAsks_ > 1);
              if (!self) {
                *authenticator = QAuthenticator();
                return;
              }
            }
            if (!given) {
              authenticationRefused_ = true;
              *authenticator = QAuthenticator();
              return;
            }
            authenticator->setUser(given->user);
            authenticator->setPassword(given->password);
          });

  // Where mail links go is the application's to decide: the engine keeps no
  // handler of a page's.
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [this](QWebEngineRegisterProtocolHandlerRequest request) {
            const bool mail = request.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0;
            const QUrl registered = request.origin();
            request.reject();
            if (mail && hooks_.mailHandlerOffered) hooks_.mailHandlerOffered(registered);
          });

  // Only the mail server's own pages may show notifications; other features
  // (camera, microphone, location, …) are not for a mail client.
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            const QUrl& allowed = mailOrigin_;
            const bool granted = feature == QWebEnginePage::Notifications && allowed.isValid() &&
                                 tk::sameOrigin(origin, allowed);
            setFeaturePermission(origin, feature,
                                 granted ? QWebEnginePage::PermissionGrantedByUser
                                         : QWebEnginePage::PermissionDeniedByUser);
          });
}

void MailPage::apply(const tk::WebViewSettings& settings) {
  QWebEngineSettings* web = this->settings();
  web->setAttribute(QWebEngineSettings::JavascriptEnabled, settings.javaScriptEnabled);
  web->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, settings.javaScriptCanOpenWindowsAutomatically);
  web->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, settings.mediaPlaybackRequiresUserGesture);
  web->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  web->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  web->setDefaultTextEncoding(settings.defaultTextEncoding);
  web->setFontSize(QWebEngineSettings::MinimumFontSize, settings.minimumFontSize);
  mailOrigin_ = settings.mailOrigin;
  for (const char* name : {kHoldBackName, kFramesName, kSignInName}) {
    for (const QWebEngineScript& old : scripts().find(QString::fromLatin1(name))) scripts().remove(old);
  }
  if (mailOrigin_.isValid()) {
    scripts().insert(documentScript(QString::fromLatin1(kHoldBackName),
                                    QString::fromLatin1(kHoldBackScript).arg(originLiteral(mailOrigin_)),
                                    QWebEngineScript::ApplicationWorld));
    QWebEngineScript frames = documentScript(
        QString::fromLatin1(kFramesName),
        QString::fromLatin1(kFramesScript).arg(u'\'' + reportTag_ + u'\'', originLiteral(mailOrigin_)),
        QWebEngineScript::ApplicationWorld);
    frames.setRunsOnSubFrames(true);
    scripts().insert(frames);
  }
  watchSignIn(signInTest_);
}

void MailPage::watchSignIn(const QString& test) {
  signInTest_ = test;
  signInCheck_ = test.isEmpty() ? QString() : QString::fromLatin1(kSignInCheck).arg(test);
  for (const QWebEngineScript& old : scripts().find(QString::fromLatin1(kSignInName))) scripts().remove(old);
  if (!mailOrigin_.isValid() || test.isEmpty()) return;
  scripts().insert(documentScript(
      QString::fromLatin1(kSignInName),
      QString::fromLatin1(kSignInWatch).arg(u'\'' + reportTag_ + u'\'', originLiteral(mailOrigin_), signInCheck_),
      QWebEngineScript::ApplicationWorld));
}

void MailPage::expectNavigation(const QUrl& url) { asked_ << Asked{url, std::chrono::steady_clock::now()}; }

bool MailPage::pageAsked(const QUrl& url) {
  const auto now = std::chrono::steady_clock::now();
  asked_.removeIf([now](const Asked& asked) { return now - asked.at > kAskedFor; });
  const QUrl wanted = url.adjusted(QUrl::RemoveFragment);
  for (qsizetype i = 0; i < asked_.size(); ++i) {
    if (asked_[i].url.adjusted(QUrl::RemoveFragment) == wanted) {
      asked_.removeAt(i);
      return true;
    }
  }
  return false;
}

void MailPage::reported(const QString& report) {
  const QJsonObject said = QJsonDocument::fromJson(report.toUtf8()).object();
  if (said.contains(u"document")) {
    documentReported(QUrl(said.value(u"document").toString()), said.value(u"origin").toString());
  } else if (said.contains(u"signIn")) {
    const QUrl address(said.value(u"signIn").toString());
    // (Not from the document that a load under way is replacing: its look
    // may come late, while it still has the address.)
    if (!leaving_ && address == url() && mailOrigin_.isValid() && tk::sameOrigin(address, mailOrigin_)) signInFound(address);
  } else if (said.contains(u"pressed")) {
    QStringList words;
    for (const QJsonValue& word : said.value(u"pressed").toArray()) words << word.toString();
    emit controlPressed(words, QUrl(said.value(u"address").toString()));
  } else if (said.contains(u"navigate")) {
    if (asked_.size() > 32) asked_.removeFirst();
    asked_ << Asked{QUrl(said.value(u"navigate").toString()), std::chrono::steady_clock::now()};
  } else if (said.contains(u"link") || said.contains(u"refused")) {
    const QString origin = said.value(u"origin").toString();
    Followed link{said.value(u"link").toString(), originOf(origin), said.value(u"user").toBool(),
                  std::chrono::steady_clock::now()};
    if (said.contains(u"link")) {
      if (followed_.size() > 32) followed_.removeFirst();
      followed_ << link;
    } else if (hooks_.downloadRefused) {
      hooks_.downloadRefused(said.value(u"refused").toString() == u"large", link.origin, link.userAsked);
    }
  }
}

tk::DocumentOrigin MailPage::originOf(const QString& serialized) {
  const QUrl origin(serialized);
  if (serialized == u"null" || !origin.isValid() || origin.host().isEmpty()) return {{}, true};
  return {origin, false};
}

std::optional<MailPage::Starter> MailPage::starterOf(const QUrl& url) {
  const auto now = std::chrono::steady_clock::now();
  followed_.removeIf([now](const Followed& link) { return now - link.at > kAskedFor; });
  const bool data = url.scheme().compare(u"data", Qt::CaseInsensitive) == 0;
  const QUrl wanted = url.adjusted(QUrl::RemoveFragment);
  // The latest link to it (a data: address is known by its kind alone: its
  // text is not sent whole).
  for (qsizetype i = followed_.size() - 1; i >= 0; --i) {
    const Followed& link = followed_[i];
    const bool same = data ? link.href.startsWith(u"data:", Qt::CaseInsensitive)
                           : QUrl(link.href).adjusted(QUrl::RemoveFragment) == wanted;
    if (same) return followed_.takeAt(i);
  }
  return std::nullopt;
}

void MailPage::documentReported(const QUrl& address, const QString& origin) {
  const tk::DocumentOrigin shown = originOf(origin);
  const bool mails = !shown.opaque && tk::sameOrigin(shown.origin, mailOrigin_);
  const QUrl plain = address.adjusted(QUrl::RemoveFragment);
  const bool admitted = std::any_of(admitted_.begin(), admitted_.end(),
                                    [&plain](const QUrl& url) { return url.adjusted(QUrl::RemoveFragment) == plain; });
  // A document of another origin that no navigation was let bring: one that
  // the engine commits without asking (about:blank, sent there by a frame of
  // another site, which gives it its own origin). The page that was there
  // comes back.
  if (!mails && !admitted && mailOrigin_.isValid()) {
    if (!lastKept_.isValid()) return;  // the page's first, empty document
    if (hooks_.navigation) hooks_.navigation({address, tk::NavigationKind::OtherSite, lastKept_});
    const QPointer<MailPage> self(this);
    QTimer::singleShot(0, this, [self, back = lastKept_] {
      if (self) self->load(back);
    });
    return;
  }
  lastKept_ = address;
  leaving_ = false;  // the new document is there
  if (shown.opaque == documentOrigin_.opaque && shown.origin == documentOrigin_.origin) return;
  documentOrigin_ = shown;
  emit documentOriginChanged(shown);
}

void MailPage::checkSignIn(bool tell) {
  const QUrl loaded = url();
  if (signInTest_.isEmpty() || !mailOrigin_.isValid() || !tk::sameOrigin(loaded, mailOrigin_)) {
    runJavaScript(QString::fromLatin1(kShowScript), QWebEngineScript::ApplicationWorld);
    return;
  }
  const QPointer<QObject> alive(&lifetime_);
  // A page that is not the sign-in form is shown by the check itself.
  const QString check = u'(' + signInCheck_ + QStringLiteral(")(true)");
  runJavaScript(check, QWebEngineScript::ApplicationWorld, [this, alive, loaded, tell](const QVariant& result) {
    if (!alive || url() != loaded) return;  // gone, or another page since
    const QVariantMap said = result.toMap();
    const bool signIn = said.value(QStringLiteral("signIn")).toBool();
    tk::debugPrint(QStringLiteral("登录表单检查: %1，页面载入后 %2 毫秒")
                       .arg(signIn ? QStringLiteral("是") : QStringLiteral("否"))
                       .arg(qRound(said.value(QStringLiteral("afterLoad"), -1).toDouble())));
    if (signIn && tell) signInFound(loaded);
  });
}

void MailPage::signInFound(const QUrl& url) {
  if (signInSaid_) return;  // once a page
  signInSaid_ = true;
  emit signInFormShown(url);
}

tk::ScriptDialog MailPage::dialogOf(tk::ScriptDialog::Kind kind, const QUrl& origin, const QString& message,
                                    const QString& defaultText) const {
  tk::ScriptDialog dialog{kind, message, defaultText, {}, false};
  if (!mailOrigin_.isValid()) return dialog;
  // The engine gives the asking frame's security origin: none for an opaque
  // one (a data: frame, a sandboxed one).
  if (!origin.isValid() || origin.host().isEmpty()) {
    dialog.opaqueOrigin = true;
  } else if (!tk::sameOrigin(origin, mailOrigin_)) {
    dialog.origin = QString::fromUtf8(
        origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            .toEncoded());
  }
  return dialog;
}

bool MailPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (!hooks_.navigation) return true;
  // A mail link in a frame (a mail shown in one) leads where the main
  // frame's do: to the application, never to the system's mail program.
  const bool mailLink = url.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0;
  if (!isMainFrame && !mailLink) return true;
  tk::NavigationRequest request{url, navigationKind(type), this->url()};
  request.inFrame = !isMainFrame;
  request.reportsKnown = mailOrigin_.isValid();
  request.awaitingCommit = serverMayRedirect_;
  // The words of the frames' reports (see kFramesScript).
  request.pageAnnounced = [this, url] { return pageAsked(url); };
  request.followedLink = [this, url]() -> std::optional<bool> {
    const std::optional<Starter> link = starterOf(url);
    return link ? std::optional<bool>(link->userAsked) : std::nullopt;
  };
  const bool allowed = hooks_.navigation(std::move(request));
  if (!isMainFrame) return false;
  refused_ = allowed ? QUrl() : url;
  if (allowed) {
    if (admitted_.size() >= kAdmittedKept) admitted_.removeFirst();
    admitted_ << url;
    // Until it commits, a redirect is the server's (one the policy took as
    // such leaves this as it was: true).
    serverMayRedirect_ = true;
  }
  return allowed;
}

void MailPage::javaScriptAlert(const QUrl& origin, const QString& message) {
  if (hooks_.scriptDialog) hooks_.scriptDialog(dialogOf(tk::ScriptDialog::Kind::Alert, origin, message));
}

bool MailPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
  if (!hooks_.scriptDialog) return false;
  // The engine asks its question before leaving a page (beforeunload) as a
  // confirm with a fixed text of its own.
  const QString leaving = QCoreApplication::translate(
      "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
  if (message == leaving) return hooks_.scriptDialog(dialogOf(tk::ScriptDialog::Kind::LeavePage, origin, {})).accepted;
  return hooks_.scriptDialog(dialogOf(tk::ScriptDialog::Kind::Confirm, origin, message)).accepted;
}

bool MailPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                                QString* result) {
  if (!hooks_.scriptDialog) return false;
  const tk::ScriptDialogAnswer answer =
      hooks_.scriptDialog(dialogOf(tk::ScriptDialog::Kind::Prompt, origin, message, defaultValue));
  if (answer.accepted && result) *result = answer.text;
  return answer.accepted;
}

void MailPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                        const QString& source) {
  if (message.startsWith(reportTag_)) return reported(message.mid(reportTag_.size()));
  if (!hooks_.console) return;
  const tk::ConsoleLevel mapped = level == ErrorMessageLevel     ? tk::ConsoleLevel::Error
                                  : level == WarningMessageLevel ? tk::ConsoleLevel::Warning
                                                                 : tk::ConsoleLevel::Info;
  hooks_.console(mapped, message, line, source);
}

MailEngineView::MailEngineView(QWidget* parent, std::function<QList<QAction*>()> extraActions,
                               std::function<void()> inspect, std::function<bool()> canInspect,
                               std::function<void(bool on)> spellCheckToggled)
    : QWebEngineView(parent),
      extraActions_(std::move(extraActions)),
      inspect_(std::move(inspect)),
      canInspect_(std::move(canInspect)),
      spellCheckToggled_(std::move(spellCheckToggled)) {}

void MailEngineView::contextMenuEvent(QContextMenuEvent* event) {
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
    // A misspelled word: the spell checker's suggestions first.
    if (!request->misspelledWord().isEmpty()) {
      const QStringList suggestions = request->spellCheckerSuggestions();
      tk::debugPrint(QStringLiteral("拼写建议: %1 个").arg(suggestions.size()));
      for (const QString& suggestion : suggestions.mid(0, 5)) {
        QAction* item = menu->addAction(suggestion);
        connect(item, &QAction::triggered, this, [this, suggestion] { page()->replaceMisspelledWord(suggestion); });
      }
      if (suggestions.isEmpty()) menu->addAction(QStringLiteral("没有拼写建议"))->setEnabled(false);
      menu->addSeparator();
    }
    add(QWebEnginePage::Undo, QStringLiteral("撤销"));
    menu->addSeparator();
    add(QWebEnginePage::Cut, QStringLiteral("剪切"));
    add(QWebEnginePage::Copy, QStringLiteral("复制"));
    add(QWebEnginePage::Paste, QStringLiteral("粘贴"));
    menu->addSeparator();
    add(QWebEnginePage::SelectAll, QStringLiteral("全选"));
    // Only where the spell checker can work at all.
    if (!spellCheckDictionary(QString::fromLatin1(kSpellCheckLanguage)).isEmpty()) {
      QWebEngineProfile* profile = page()->profile();
      QAction* spelling = menu->addAction(QStringLiteral("检查拼写"));
      spelling->setCheckable(true);
      spelling->setChecked(profile->isSpellCheckEnabled());
      connect(spelling, &QAction::toggled, this, [this, profile](bool on) {
        useSpellCheck(profile, on);
        if (spellCheckToggled_) spellCheckToggled_(on);
      });
    }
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
  const QList<QAction*> extra = extraActions_ ? extraActions_() : QList<QAction*>();
  if (!extra.isEmpty()) {
    menu->addSeparator();
    menu->addActions(extra);
  }
  if (inspect_ && (!canInspect_ || canInspect_())) {
    menu->addSeparator();
    QAction* inspect = menu->addAction(QStringLiteral("检查元素"));
    connect(inspect, &QAction::triggered, this, [this] {
      inspect_();
      page()->triggerAction(QWebEnginePage::InspectElement);
    });
  }
  menu->popup(event->globalPos());
}

PagePrinter::PagePrinter(QWebEngineView* view) : QObject(view), view_(view) {
  connect(view_, &QWebEngineView::printFinished, this, [this](bool printed) { finish(printed); });
  connect(view_->page(), &QWebEnginePage::pdfPrintingFinished, this,
          [this](const QString& file, bool printed) { finish(printed, file); });
}

PagePrinter::~PagePrinter() = default;

void PagePrinter::print(std::function<void()> done) {
  if (printer_) return;  // one print at a time
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  done_ = std::move(done);
  // A child of the view: it goes with the view, which owns the printer.
  auto* dialog = new QPrintDialog(printer_.get(), view_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (result != QDialog::Accepted) {
      printer_.reset();
      if (done_) std::exchange(done_, nullptr)();
    } else if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty()) {
      view_->page()->printToPdf(printer_->outputFileName(), printer_->pageLayout(), printer_->pageRanges());
    } else {
      view_->print(printer_.get());  // printFinished releases the printer
    }
  });
  dialog->open();
}

void PagePrinter::finish(bool printed, const QString& pdfFile) {
  if (!printed) tk::debugPrint(QStringLiteral("打印失败"));
  // A PDF is the user's own file, with the modes his other files get.
  if (printed && !pdfFile.isEmpty()) tk::giveUsualFileMode(pdfFile);
  printer_.reset();
  if (finished) finished(printed, pdfFile);
  if (done_) std::exchange(done_, nullptr)();
}

}  // namespace mivra::host
