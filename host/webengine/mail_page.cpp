#include "host/webengine/mail_page.h"

#include "host/webengine/certificates.h"
#include "host/webengine/script_injector.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <algorithm>

namespace mivra::host {

namespace {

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

MailPage::MailPage(QWebEngineProfile* profile, const tk::WebViewSettings& settings, PageHooks hooks, QObject* parent)
    : QWebEnginePage(profile, parent),
      reportTag_(QStringLiteral("mivra:") + QUuid::createUuid().toString(QUuid::Id128) + u':'),
      hooks_(std::move(hooks)),
      signInWatch_(
          this, reportTag_, [this](const QUrl& url) { signInFound(url); },
          [this](const QUrl& url) { emit signInFormAbsent(url); }) {
  apply(settings);

  // A server's redirect comes before the page it leads to has committed; a
  // redirect reported after that (location.replace() while the page loads,
  // <meta http-equiv=refresh>) is the page's own doing. (A new window shows
  // the address of its first navigation, and then none, before anything has
  // committed there: a redirect of that navigation is still the server's.)
  connect(this, &QWebEnginePage::urlChanged, this, [this] {
    if (lastKept_.isValid()) serverMayRedirect_ = false;
  });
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
    if (const std::optional<RefusedCertificate> refused = answerCertificateError(error)) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
      // A frame's certificate is refused all the same, but the page's failure
      // does not name it: the page itself was not refused.
      if (!error.isMainFrame()) return;
#endif
      if (!refused->description.isEmpty()) refusedCertificate_ = refused->description;
      refusedProblem_ = refused->problem;
    }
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
  connect(this, &QWebEnginePage::authenticationRequired, this, [this](const QUrl& url, QAuthenticator* authenticator) {
    ++authenticationAsks_;
    std::optional<tk::ProxyCredentials> given;
    if (hooks_.httpLogin && homeOrigin_.isValid() && tk::sameOrigin(url, homeOrigin_) && authenticationAsks_ <= 2) {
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
            const QString scheme = request.scheme();
            const QUrl registered = request.origin();
            request.reject();
            if (hooks_.schemeHandlerOffered) hooks_.schemeHandlerOffered(scheme, registered);
          });

  // Only the mail server's own pages may show notifications; other features
  // (camera, microphone, location, …) are not for a mail client.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  connect(this, &QWebEnginePage::permissionRequested, this, [this](QWebEnginePermission permission) {
    if (permission.permissionType() == QWebEnginePermission::PermissionType::Notifications &&
        mayNotify(permission.origin())) {
      permission.grant();
    } else {
      permission.deny();
    }
  });
#else
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            const bool granted = feature == QWebEnginePage::Notifications && mayNotify(origin);
            setFeaturePermission(origin, feature,
                                 granted ? QWebEnginePage::PermissionGrantedByUser
                                         : QWebEnginePage::PermissionDeniedByUser);
          });
#endif
}

bool MailPage::mayNotify(const QUrl& origin) const {
  return homeOrigin_.isValid() && tk::sameOrigin(origin, homeOrigin_);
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
  homeOrigin_ = settings.homeOrigin;
  injector::remove(scripts(), injector::documentScript(PageScript::Frames).name());
  if (homeOrigin_.isValid()) {
    scripts().insert(
        injector::documentScript(PageScript::Frames, {{QStringLiteral("tag"), reportTag_},
                                                      {QStringLiteral("origin"), originText(homeOrigin_)}}));
  }
  watchSignIn(signInWatch_.test());
}

void MailPage::watchSignIn(const QString& test) { signInWatch_.install(homeOrigin_, test); }

void MailPage::expectNavigation(const QUrl& url) { frames_.expected(url); }

bool MailPage::pageAsked(const QUrl& url) { return frames_.takeAnnounced(url); }

void MailPage::reported(const QString& report) {
  using Kind = FrameReport::Kind;
  const FrameReport said = decodeFrameReport(report);
  switch (said.kind) {
    case Kind::Document:
      return documentReported(said.url, said.origin);
    case Kind::SignIn:
      // (Not from the document that a load under way is replacing: its look
      // may come late, while it still has the address.)
      if (!leaving_ && said.url == url() && homeOrigin_.isValid() && tk::sameOrigin(said.url, homeOrigin_)) {
        signInFound(said.url);
      }
      return;
    case Kind::Pressed:
      emit controlPressed(said.words, said.address);
      return;
    case Kind::Navigate:
      frames_.announced(said.url);
      return;
    case Kind::Link:
      frames_.followed(frames_.starterOf(said));
      return;
    case Kind::FrameNavigate:
      frames_.navigated(frames_.starterOf(said));
      return;
    case Kind::Refused:
      if (hooks_.downloadRefused) hooks_.downloadRefused(said.large, said.origin, said.userAsked);
      return;
    case Kind::None:
      return;
  }
}

std::optional<MailPage::Starter> MailPage::starterOf(const QUrl& url) { return frames_.takeStarter(url); }

std::optional<MailPage::Starter> MailPage::otherSiteNavigation() {
  return homeOrigin_.isValid() ? frames_.takeOtherSiteNavigation(homeOrigin_) : std::nullopt;
}

void MailPage::documentReported(const QUrl& address, const tk::DocumentOrigin& shown) {
  const bool mails = !shown.opaque && tk::sameOrigin(shown.origin, homeOrigin_);
  const QUrl plain = address.adjusted(QUrl::RemoveFragment);
  const bool admitted = std::any_of(admitted_.begin(), admitted_.end(),
                                    [&plain](const QUrl& url) { return url.adjusted(QUrl::RemoveFragment) == plain; });
  // A document of another origin that no navigation was let bring: one that
  // the engine commits without asking (about:blank, sent there by a frame of
  // another site, which gives it its own origin). The page that was there
  // comes back.
  if (!mails && !admitted && homeOrigin_.isValid()) {
    if (!lastKept_.isValid()) return;  // the page's first, empty document
    if (hooks_.navigation)
      hooks_.navigation({.url = address, .kind = tk::NavigationKind::OtherSite, .from = lastKept_});
    const QPointer<MailPage> self(this);
    QTimer::singleShot(0, this, [self, back = lastKept_] {
      if (self) self->load(back);
    });
    return;
  }
  lastKept_ = address;
  leaving_ = false;  // the new document is there
  // It has committed: a redirect from now on is its own doing. (Qt 6.8 may
  // ask about a location.replace() of its script before urlChanged; this
  // report comes first, from the document's creation.)
  serverMayRedirect_ = false;
  if (shown.opaque == documentOrigin_.opaque && shown.origin == documentOrigin_.origin) return;
  documentOrigin_ = shown;
  emit documentOriginChanged(shown);
}

void MailPage::checkSignIn(bool tell) { signInWatch_.check(tell); }

void MailPage::signInFound(const QUrl& url) {
  if (signInSaid_) return;  // once a page
  signInSaid_ = true;
  emit signInFormShown(url);
}

tk::ScriptDialog MailPage::dialogOf(tk::ScriptDialog::Kind kind, const QUrl& origin, const QString& message,
                                    const QString& defaultText) const {
  tk::ScriptDialog dialog{kind, message, defaultText, {}, false};
  if (!homeOrigin_.isValid()) return dialog;
  // The engine gives the asking frame's security origin: none for an opaque
  // one (a data: frame, a sandboxed one).
  if (!origin.isValid() || origin.host().isEmpty()) {
    dialog.opaqueOrigin = true;
  } else if (!tk::sameOrigin(origin, homeOrigin_)) {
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
  tk::NavigationRequest request{.url = url, .kind = navigationKind(type), .from = this->url()};
  request.inFrame = !isMainFrame;
  request.reportsKnown = homeOrigin_.isValid();
  request.awaitingCommit = serverMayRedirect_;
  // The words of the frames' reports (see scripts/frames.js).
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
  const QString leaving =
      QCoreApplication::translate("QWebEnginePage",
                                  "Are you sure you want to leave this page? Changes that you made may not be saved.");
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

}  // namespace mivra::host
