#pragma once

#include "host/webengine/frame_reports.h"
#include "host/webengine/sign_in_watch.h"
#include "toolkit/platform_services.h"
#include "toolkit/web_view.h"

#include <QWebEnginePage>

#include <functional>
#include <optional>

namespace mivra::host {

// What a page asks of the application while it runs.
struct PageHooks {
  // Answers a script dialog; the engine waits for the answer.
  std::function<tk::ScriptDialogAnswer(const tk::ScriptDialog&)> scriptDialog;
  std::function<void(tk::ConsoleLevel level, const QString& message, int line, const QString& source)> console;
  // Credentials for a proxy that asks for them for the request of `url`
  // (asked again for the same request: the proxy refused what it was
  // given); the engine waits for them.
  std::function<std::optional<tk::ProxyCredentials>(const QString& proxy, const QUrl& url)> proxyLogin;
  // Credentials for the mail origin's HTTP authentication (`refused`: the
  // last ones were); the engine waits for them.
  std::function<std::optional<tk::ProxyCredentials>(const QUrl& url, const QString& realm, bool refused)> httpLogin;
  // Whether the main frame may go on (see tk::NavigationPolicy); the page
  // fills in all but `inPopup`, which the view that owns it knows.
  std::function<bool(tk::NavigationRequest request)> navigation;
  // A frame's download was not let start: its address held a file of more
  // than 2 MiB (`large`), or a frame of another origin than the mail
  // server's started it with no click or key of the user's there.
  std::function<void(bool large, const tk::DocumentOrigin& frame, bool userAsked)> downloadRefused;
  // The page offered to open links of `scheme` at `registered` (see tk::WebView::schemeHandlerOffered).
  std::function<void(const QString& scheme, const QUrl& registered)> schemeHandlerOffered;
};

// How a navigation came about, from the engine's type (QWebEnginePage's and
// QWebEngineNavigationRequest's, which share their values).
tk::NavigationKind navigationKind(int type);

// A page of the mail server. The engine's own dialogs, console output, error
// pages and HTTP authentication prompts give way to the application's: script
// dialogs and console messages go to the hooks; a failed load shows no page of
// the engine's (it would print the address, token and all); HTTP
// authentication is asked of the hook for the mail origin only, twice a load
// at most (the second time after a refusal), and refused for any other.
class MailPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  MailPage(QWebEngineProfile* profile, const tk::WebViewSettings& settings, PageHooks hooks, QObject* parent);

  // Takes these settings: scripts, media, storage, encoding, fonts, and the
  // origin whose pages may notify and are held back while they have a
  // password field (see checkSignIn).
  void apply(const tk::WebViewSettings& settings);

  // The application's test of the sign-in form (tk::PageCheck's
  // script) for the pages of the mail origin (see SignInWatch): a form found
  // is held unseen at once and signInFormShown() follows.
  void watchSignIn(const QString& test);
  // Once a page has loaded: tells whether it shows the web-mail's sign-in
  // form (see SignInWatch::check); with `tell`, signInFormShown() follows.
  void checkSignIn(bool tell = true);

  // The origin of the document that the main frame shows, as the engine
  // has it (its documents say so from their creation).
  const tk::DocumentOrigin& documentOrigin() const { return documentOrigin_; }
  // The address where the main frame's last navigation was not let go: the
  // engine still reports a load of it, which shows nothing.
  const QUrl& refusedNavigation() const { return refused_; }
  // The next navigation of the main frame to `url` is asked for by the
  // application (a pop-up's first page, which the mailbox let open).
  void expectNavigation(const QUrl& url);

  // The frame whose link to `url` was followed a moment ago, by the user or
  // by a script: who starts the download or the new window that comes of it.
  using Starter = FrameStarter;
  std::optional<Starter> starterOf(const QUrl& url);
  // The latest frame of another origin than the mail server's that navigated
  // itself a moment ago (see FrameBookkeeping::takeOtherSiteNavigation).
  std::optional<Starter> otherSiteNavigation();
  // A security origin as a document serializes it ("null" for an opaque one).
  static tk::DocumentOrigin originOf(const QString& serialized) { return host::originOf(serialized); }

  // True when the server asked for HTTP authentication during the current
  // main-frame load and got none, or refused what it got.
  bool authenticationRefused() const { return authenticationRefused_; }
  // The certificate refused during the current main-frame load, described.
  const QString& refusedCertificate() const { return refusedCertificate_; }
  tk::CertificateProblem refusedCertificateProblem() const { return refusedProblem_; }

 signals:
  void documentOriginChanged(const mivra::tk::DocumentOrigin& origin);
  // The page of the mail origin at `url` shows the web-mail's sign-in form
  // (once a page).
  void signInFormShown(const QUrl& url);
  // The check after the load of the page at `url` found no sign-in form.
  void signInFormAbsent(const QUrl& url);
  // The user pressed a control in a page of the mail origin (see tk::WebView::controlPressed).
  void controlPressed(const QStringList& words, const QUrl& address);

 protected:
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                        QString* result) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;

 private:
  // A script dialog that a frame of `origin` asks for, saying who asks when
  // that is not the mail server.
  tk::ScriptDialog dialogOf(tk::ScriptDialog::Kind kind, const QUrl& origin, const QString& message,
                            const QString& defaultText = {}) const;
  // What the page's documents say of themselves (scripts/frames.js), in a
  // console message that only they can write.
  void reported(const QString& report);
  // The main frame's new document is at `address`, of `shown`.
  void documentReported(const QUrl& address, const tk::DocumentOrigin& shown);
  // A navigation of the main frame to `url` was asked for by the page shown
  // (its document, or a frame or window of its origin), which said so first.
  bool pageAsked(const QUrl& url);
  void signInFound(const QUrl& url);
  // Whether the pages of `origin` may show notifications: the mail origin's
  // alone. Every other permission is denied whoever asks.
  bool mayNotify(const QUrl& origin) const;

  QString reportTag_;  // begins each report; the page's own scripts cannot know it
  FrameBookkeeping frames_;
  QList<QUrl> admitted_;  // where the main frame was let go lately
  QUrl lastKept_;         // the last document the main frame was let keep
  QUrl refused_;
  tk::DocumentOrigin documentOrigin_;

  PageHooks hooks_;
  QUrl homeOrigin_;
  SignInWatch signInWatch_;
  bool signInSaid_ = false;  // the current page was said to be the sign-in form
  bool leaving_ = false;     // a load has started and its document has not reported itself yet
  bool authenticationRefused_ = false;
  QString refusedCertificate_;
  tk::CertificateProblem refusedProblem_ = tk::CertificateProblem::Untrusted;
  int authenticationAsks_ = 0;      // during the current main-frame load
  bool serverMayRedirect_ = false;  // a navigation was let go and has not committed yet
};

}  // namespace mivra::host
