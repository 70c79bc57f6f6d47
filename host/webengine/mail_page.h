#pragma once

#include "toolkit/platform_services.h"
#include "toolkit/web_view.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QSslCertificate;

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
  // The page offered to open mail links at `registered` (see tk::WebView::mailHandlerOffered).
  std::function<void(const QUrl& registered)> mailHandlerOffered;
};

// How a navigation came about, from the engine's type (QWebEnginePage's and
// QWebEngineNavigationRequest's, which share their values).
tk::NavigationKind navigationKind(int type);

// A script that runs in each document of a page's main frame from its
// creation, in `world`.
QWebEngineScript documentScript(const QString& name, const QString& source, QWebEngineScript::ScriptWorldId world);
// `origin` (scheme, host, port) as a quoted string for a script: 'https://m.cn'.
QString originLiteral(const QUrl& origin);

// True when the system trusts `chain` for `host`: it verifies against the
// certificate authorities that Qt Network trusts (the system's, and those
// the application added), as the sign-in's connection does.
bool trustedBySystem(const QList<QSslCertificate>& chain, const QString& host);

// A certificate for the user: subject, issuer, validity and SHA-256
// fingerprint, one a line, in Chinese.
QString describeCertificate(const QSslCertificate& certificate);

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

  // The application's test of the sign-in form (tk::SignInPageTest's
  // script) for the pages of the mail origin: after each has loaded, it
  // looks again whenever the page changes; a form found then is held unseen
  // at once and signInFormShown() follows.
  void watchSignIn(const QString& test);
  // Once a page has loaded: when it is of the mail origin, tells with the
  // test whether it shows the web-mail's sign-in form; one that does stays
  // unseen (a page of the mail origin with a password field does not show
  // until then), and, with `tell`, signInFormShown() follows. Any other is
  // shown.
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
  struct Starter {
    QString href;
    tk::DocumentOrigin origin;
    bool userAsked = false;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<Starter> starterOf(const QUrl& url);
  // A security origin as a document serializes it ("null" for an opaque one).
  static tk::DocumentOrigin originOf(const QString& serialized);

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
  // The user pressed a control in a page of the mail origin (see tk::WebView::controlPressed).
  void controlPressed(const QStringList& words, const QUrl& address);

 protected:
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue, QString* result) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;

 private:
  // A script dialog that a frame of `origin` asks for, saying who asks when
  // that is not the mail server.
  tk::ScriptDialog dialogOf(tk::ScriptDialog::Kind kind, const QUrl& origin, const QString& message,
                            const QString& defaultText = {}) const;
  // What the page's documents say of themselves (kFramesScript), in a
  // console message that only they can write.
  void reported(const QString& report);
  // The main frame's new document is of `origin` ("null": opaque).
  void documentReported(const QUrl& address, const QString& origin);
  // A navigation of the main frame to `url` was asked for by the page shown
  // (its document, or a frame or window of its origin), which said so first.
  bool pageAsked(const QUrl& url);
  void signInFound(const QUrl& url);

  // Word from the page that it is about to go to an address: the page's own
  // navigate event, which a frame or window of another origin does not raise.
  struct Asked {
    QUrl url;
    std::chrono::steady_clock::time_point at;
  };
  using Followed = Starter;
  QString reportTag_;  // begins each report; the page's own scripts cannot know it
  QList<Asked> asked_;
  QList<Followed> followed_;  // links followed lately
  QList<QUrl> admitted_;  // where the main frame was let go lately
  QUrl lastKept_;         // the last document the main frame was let keep
  QUrl refused_;
  tk::DocumentOrigin documentOrigin_;

  PageHooks hooks_;
  QUrl mailOrigin_;
  QString signInTest_;
  QString signInCheck_;  // the test made into the function that looks (kSignInCheck)
  bool signInSaid_ = false;  // the current page was said to be the sign-in form
  bool leaving_ = false;  // a load has started and its document has not reported itself yet
  bool authenticationRefused_ = false;
  QString refusedCertificate_;
  tk::CertificateProblem refusedProblem_ = tk::CertificateProblem::Untrusted;
  int authenticationAsks_ = 0;  // during the current main-frame load
  bool serverMayRedirect_ = false;  // a navigation was let go and has not committed yet
  // Gone before the engine page's destructor, which still runs the script
  // callbacks: they check this, not the page, which is no MailPage by then.
  QObject lifetime_;
};

// The engine view with the application's context menu: what fits a mail
// client, in Chinese (no "save page", no "view source"); in a field, the
// spell checker's suggestions for a misspelled word and 检查拼写 (where its
// dictionary is there); then the application's own actions, then "检查元素"
// where developer tools are allowed.
class MailEngineView final : public QWebEngineView {
 public:
  // `extraActions` gives the application's actions; `inspect`, when set and
  // when `canInspect` says so, opens the developer tools.
  // `spellCheckToggled` hears of 检查拼写 turned on or off.
  MailEngineView(QWidget* parent, std::function<QList<QAction*>()> extraActions, std::function<void()> inspect,
                 std::function<bool()> canInspect = {}, std::function<void(bool on)> spellCheckToggled = {});

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::function<QList<QAction*>()> extraActions_;
  std::function<void()> inspect_;
  std::function<bool()> canInspect_;
  std::function<void(bool on)> spellCheckToggled_;
};

// Prints a view's page through Qt's print dialog: to a printer, or to a PDF
// file with the engine's own PDF, which keeps the text as text (a printer gets
// the pages drawn as pictures). One print at a time.
class PagePrinter final : public QObject {
 public:
  explicit PagePrinter(QWebEngineView* view);
  ~PagePrinter() override;

  // Opens the dialog; `done` runs once the print has ended: printed, failed or
  // cancelled. `finished` hears of each print that was not cancelled: printed
  // or not, and the PDF file it went to.
  void print(std::function<void()> done = {});
  std::function<void(bool printed, const QString& pdfFile)> finished;
  bool isPrinting() const { return printer_ != nullptr; }

 private:
  void finish(bool printed, const QString& pdfFile = {});

  QWebEngineView* view_;
  std::unique_ptr<QPrinter> printer_;  // while a print runs
  std::function<void()> done_;
};

}  // namespace mivra::host
