#pragma once

#include "toolkit/certificate_problem.h"
#include "toolkit/export.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QAction;
class QLabel;

namespace mivra::tk {

struct WebViewSettings;

// A dialog that a page's script asks for: alert(), confirm(), prompt(), or the
// question before leaving a page that asked for it (beforeunload).
struct ScriptDialog {
  enum class Kind { Alert, Confirm, Prompt, LeavePage };
  Kind kind = Kind::Alert;
  QString message;      // the page's own text; empty for LeavePage
  QString defaultText;  // what a prompt's field starts with
  // The origin of a frame of another site than the mail server's that asks
  // ("https://ads.example.com"); empty for the mail server's own pages.
  QString origin;
  // The frame that asks has no origin of its own to name (a data: frame, a
  // sandboxed one): another page all the same.
  bool opaqueOrigin = false;
};

// Who speaks in `dialog`, for a line above its text: "来自 https://… 的网页:",
// "来自嵌入的其他网页:", or nothing for the mail server's own pages.
MIVRA_TK_EXPORT QString dialogSpeaker(const ScriptDialog& dialog);

struct ScriptDialogAnswer {
  bool accepted = false;  // OK (or leave); false for cancel, or a dialog closed another way
  QString text;           // what the user typed into a prompt
};

// What the application looks for on a page as it is shown (a site's own
// sign-in form): the source of a script whose value is a function of no
// arguments, which the view runs in the application's world of the page's
// document and which returns true while the page shows it. Empty: no check.
struct PageCheck {
  QString script;
  explicit operator bool() const { return !script.isEmpty(); }
};

// Shows a script dialog and answers when the user has.
using ScriptDialogHandler = std::function<QCoro::Task<ScriptDialogAnswer>(ScriptDialog)>;

struct ProxyCredentials {
  QString user;
  QString password;
};

// Gives the credentials for the proxy `proxy` (the known ones, or asks the
// user; `refused`: the proxy refused the last ones); nothing to give up.
using ProxyLoginHandler = std::function<QCoro::Task<std::optional<ProxyCredentials>>(QString proxy, bool refused)>;

enum class ConsoleLevel { Info, Warning, Error };

// The zoom levels of a page, the steps browsers use.
inline constexpr double kZoomSteps[] = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                        1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
// The next step up (`direction` 1) or down (-1) from `current`; `current` at
// either end stays.
MIVRA_TK_EXPORT double nextZoom(double current, int direction);

// A URL's port, the scheme's own (443 for https, else 80) where it names none.
MIVRA_TK_EXPORT int originPort(const QUrl& url);
// True when `a` and `b` share scheme, host and port.
MIVRA_TK_EXPORT bool sameOrigin(const QUrl& a, const QUrl& b);

// A page of the mail server has just shown a notification of its own (the
// web view's notification presenter says so); when that was last, for the
// application's own new-mail notice, which then stays quiet.
MIVRA_TK_EXPORT void notePageNotification();
MIVRA_TK_EXPORT std::optional<std::chrono::steady_clock::time_point> lastPageNotification();

// The security origin of the document that a main frame shows, as the
// engine has it, not as its address reads: `origin` (scheme, host, port),
// or `opaque` for a document that has none of its own (data:, blob:null/…,
// a sandboxed document, about:blank made by an opaque frame).
struct DocumentOrigin {
  QUrl origin;
  bool opaque = false;
};
// What the address alone lets one assume before the engine has said: the
// origin of an http or https address, or of the one inside a blob: or
// filesystem: address; opaque for any other.
MIVRA_TK_EXPORT DocumentOrigin assumedOrigin(const QUrl& address);
// A site as the user reads it: the host, and the port where the address
// names one ("127.0.0.1:8082", "mail.example.com").
MIVRA_TK_EXPORT QString siteName(const QUrl& origin);

// The thin bar that names the site of a page shown that is not the mail
// server's: "正在显示 sso.example.com 的页面" (the port too where the address
// names one), or "正在显示来源不明的网页" for a document of an opaque origin.
// Hidden at first; showOriginOf() shows or hides it.
MIVRA_TK_EXPORT QLabel* makeOriginBar(QWidget* parent);
// Shows `bar` while the document shown is not of `homeOrigin`, naming its
// site; hides it otherwise. True when shown.
MIVRA_TK_EXPORT bool showOriginOf(QLabel* bar, const DocumentOrigin& shown, const QUrl& homeOrigin);

// Why a page of the main frame did not load. A load that the user or the page
// stopped, or that turned into a download, is not a failure.
struct LoadFailure {
  enum class Kind {
    Connection,    // refused, reset or closed, or an empty answer
    Offline,       // the system reports no network
    HostNotFound,  // the server's name does not resolve
    TimedOut,
    Certificate,     // the server's certificate is not trusted
    Proxy,           // the proxy could not be reached, refused, or wants a password
    Authentication,  // the server asked for HTTP authentication; it was not given
    HttpStatus,      // the server answered with `httpStatus` (400 or more)
    Other,
  };
  Kind kind = Kind::Other;
  QUrl url;
  int httpStatus = 0;
  // The engine's own code and text, for the debug console only: it may quote
  // the address, so it is masked before it is printed.
  QString technical;
  // With Certificate: the server's certificate (subject, issuer, validity,
  // SHA-256 fingerprint), one item a line, for the user who asks; and why it
  // was refused.
  QString certificate;
  CertificateProblem certificateProblem = CertificateProblem::Untrusted;
  // With Proxy: the proxy wanted a user name and password and had none that
  // it took (the user gave none, or gave up).
  bool proxyLoginDeclined = false;
};

// A download under way in the engine, inside the session that the page
// holds (its cookies, its authentication, its proxy, blob: and data:
// addresses): the engine writes the body to the path it was given. Deleting
// it cancels it and removes what it wrote, finished or not.
class MIVRA_TK_EXPORT EngineDownload : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~EngineDownload() override;

  // Where the engine writes the file (the whole of it once it has finished).
  virtual QString path() const = 0;
  virtual qint64 received() const = 0;
  // The expected size; -1 when unknown.
  virtual qint64 total() const = 0;
  virtual bool isFinished() const = 0;
  virtual bool succeeded() const = 0;
  // What went wrong, in Chinese, and the engine's own reason for the console.
  virtual QString failure() const = 0;
  virtual QString technicalFailure() const = 0;
  virtual void cancel() = 0;

 signals:
  void progressed(qint64 received, qint64 total);
  void finished();
};

// A download that a page started, as the engine offers it: the answer's
// headers have arrived, nothing has been written yet.
struct DownloadRequest {
  QString url;                // as fully encoded text, escapes untouched; the last of any redirects
  QString suggestedFileName;  // the engine's name, from Content-Disposition or else the address
  QString mimeType;           // the type of what the engine received
  // Who offers it, when that is not the mail server: the site of the frame
  // whose link started it, or of the address where no frame's link did
  // ("127.0.0.1:8082"); or, for a frame or address of no site of its own
  // (data:, blob:null/…, a sandboxed frame), none with `fromEmbeddedPage`.
  QString otherSite;
  bool fromEmbeddedPage = false;
  // Whether a click or key press of the user's in that frame started it;
  // not known where no frame's link did.
  std::optional<bool> userAsked;
  // A file in the address itself (data:): its size in bytes, -1 for any
  // other address. One of more than kLargestDataFile has its address given
  // by its start alone ("data:<type>,…"): the whole of it is not copied.
  qint64 dataBytes = -1;
};

// The largest file in a data: address that a page may offer: 2 MiB.
inline constexpr qint64 kLargestDataFile = 2 << 20;

// Where the engine is to write a download the application takes: `path`,
// and `started` hears of the download under way (null when the engine could
// not start it after all); the receiver owns it.
struct DownloadDecision {
  QString path;
  std::function<void(EngineDownload* download)> started;
};

// Decides on a download: where the engine writes it, or nothing to refuse
// it (the engine then drops what it received). The engine waits for the
// answer, the event loop turning meanwhile.
using DownloadHandler = std::function<QCoro::Task<std::optional<DownloadDecision>>(DownloadRequest)>;

// How a main-frame navigation came about.
enum class NavigationKind {
  Link,         // a link, or a script of the page (the engine does not tell them apart)
  Form,         // a form sent
  BackForward,  // a step in the history
  Reload,
  Typed,     // the application's own load()
  Redirect,  // the server sent the navigation on
  Other,
  // A frame or window of another origin than the page shown asked for it:
  // never the page's own doing, whatever its address.
  OtherSite,
  // The same, by a link there that the user followed (a target of _top).
  OtherSiteLink,
};

// What is known of a navigation of a main frame (of the view's page, or of
// one of its pop-ups: `inPopup`) when it reaches the policy: the engine's
// facts, handed on as they are; what they mean is the policy's to say.
struct NavigationRequest {
  QUrl url;
  NavigationKind kind = NavigationKind::Other;  // as the engine named it
  QUrl from;                                    // the page shown now
  bool inPopup = false;
  // A frame's (not the main frame's) navigation: only its mail links are
  // asked about, and the frame never loads them.
  bool inFrame = false;
  // Whether the frames' reports apply (the view knows the home origin): the
  // page's own navigations announce themselves, a frame of another origin's
  // do not.
  bool reportsKnown = false;
  // A navigation was let go and has not committed yet: a redirect now is the
  // server's; any other is the page's own doing.
  bool awaitingCommit = false;
  // Asked lazily, in the order the policy needs them, since each uses up the
  // word it finds. Unset: no word.
  std::function<bool()> pageAnnounced{};  // the page shown announced it (its navigate event)
  std::function<std::optional<bool>()>
      followedLink{};  // a frame followed a link to it: true when by the user's click or key
};

// Decides whether the navigation `request` may go on. Refused, the page stays
// where it was. (Whether the policy took it as the server's redirect follows
// from the request alone: a redirect while awaitingCommit.)
using NavigationPolicy = std::function<bool(const NavigationRequest& request)>;

// Gives the user name and password that the site `site` asks for with HTTP
// authentication (`realm`, the server's name for what it protects;
// `refused`: the last ones were refused); nothing to give up.
using HttpLoginHandler =
    std::function<QCoro::Task<std::optional<ProxyCredentials>>(QUrl site, QString realm, bool refused)>;

// A new window that a page asks for (a link with a target, window.open).
struct NewWindowRequest {
  QUrl url;
  // A link in a frame of another origin than the mail server's asked for
  // it (`userAsked`: the user clicked it); never a window of the mail
  // server's, whatever its address.
  bool fromOtherSite = false;
  bool userAsked = false;
  // The receiver sets it to open the page in a window of the application's
  // own, over the same profile (the page keeps its opener and may close it);
  // left false, the view opens nothing.
  bool openAsPopup = false;
};

// An embedded web view, as the web view plugin's native half provides it.
class MIVRA_TK_EXPORT WebView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  ~WebView() override;

  virtual void load(const QUrl& url) = 0;
  virtual QUrl url() const = 0;
  // The origin of the document shown (see DocumentOrigin); what the address
  // lets one assume where the view knows no better.
  virtual DocumentOrigin documentOrigin() const { return assumedOrigin(url()); }
  virtual bool canGoBack() const = 0;
  // Goes back one entry in the history, without waiting for the page.
  virtual void goBack() = 0;
  virtual bool canGoForward() const = 0;
  virtual void goForward() = 0;
  virtual void reload() = 0;

  // The page's zoom: 1.0 is 100 %.
  virtual double zoomFactor() const = 0;
  virtual void setZoomFactor(double factor) = 0;

  // Finds `text` in the page with the engine's own find: the next match, or
  // the previous one when `backward`, every match highlighted. `found` gets
  // the active match (from 1) and the number of matches. Empty text ends the
  // search and clears the highlight.
  virtual void find(const QString& text, bool backward, std::function<void(int active, int count)> found) = 0;

  // Opens the print dialog for the page and prints it through the engine
  // (to a printer, or to a PDF file).
  virtual void print() = 0;

  // Stops loading the current page.
  virtual void stop() = 0;

  // Lets the page say whether it may be left (its beforeunload handler,
  // which may ask the user through the script dialog handler): `answer`
  // hears true to leave, false to stay.
  virtual void requestLeave(std::function<void(bool leave)> answer) = 0;

  // Takes these settings (a web view made ahead of its use).
  virtual void applySettings(const WebViewSettings& settings) = 0;
  // A web view made ahead of its use: shows a line of Chinese text as if
  // from `site` (nothing is asked of it), so that the engine starts its
  // processes for that site and finds its fonts; a blank page without a site.
  virtual void warmUp(const QUrl& site) = 0;

  // Actions of the application's own that the view's context menu offers
  // after its own entries (the view does not own them); `refresh`, when set,
  // runs each time before the menu shows (to bring their state up to date).
  void setContextMenuActions(QList<QAction*> actions, std::function<void()> refresh = {}) {
    contextActions_ = std::move(actions);
    contextRefresh_ = std::move(refresh);
  }
  const QList<QAction*>& contextMenuActions() const { return contextActions_; }
  void refreshContextMenuActions() const {
    if (contextRefresh_) contextRefresh_();
  }

  // Who answers the page's script dialogs. Without one, an alert is taken as
  // read and every question is answered with cancel.
  void setScriptDialogHandler(ScriptDialogHandler handler) { scriptDialogs_ = std::move(handler); }
  const ScriptDialogHandler& scriptDialogHandler() const { return scriptDialogs_; }

  // What the application looks for on its pages (the site's own sign-in
  // form). With a check, each page of the home origin (settings'
  // homeOrigin) that the view or one of its pop-ups loads is checked once it
  // has loaded, and again whenever it changes after that; none with a
  // password field shows before it has been: a page that the check matches
  // stays unseen and pageCheckMatched() follows (a pop-up that got one
  // closes).
  virtual void setPageCheck(PageCheck check) { pageCheck_ = std::move(check); }
  const PageCheck& pageCheck() const { return pageCheck_; }

  // Who decides on the downloads of the view's page and of its pop-ups.
  // Without one, every download is refused.
  void setDownloadHandler(DownloadHandler handler) { downloads_ = std::move(handler); }
  const DownloadHandler& downloadHandler() const { return downloads_; }

  // Who gives a proxy that asks for them its credentials. Without one, the
  // view gives none (and the page fails with a proxy failure).
  void setProxyLoginHandler(ProxyLoginHandler handler) { proxyLogins_ = std::move(handler); }
  const ProxyLoginHandler& proxyLoginHandler() const { return proxyLogins_; }

  // Who decides where the main frames may go. Without one, anywhere.
  void setNavigationPolicy(NavigationPolicy policy) { navigationPolicy_ = std::move(policy); }
  const NavigationPolicy& navigationPolicy() const { return navigationPolicy_; }

  // Who gives the mail origin's pages HTTP authentication (a challenge of
  // any other origin is refused). Without one, every challenge is refused.
  void setHttpLoginHandler(HttpLoginHandler handler) { httpLogins_ = std::move(handler); }
  const HttpLoginHandler& httpLoginHandler() const { return httpLogins_; }

 signals:
  void loadStarted(const QUrl& url);
  // A navigation of the main frame is about to start (or, for a redirect,
  // to go on) to `url`.
  void navigationStarted(const QUrl& url, mivra::tk::NavigationKind kind);
  // 0 to 100.
  void progressChanged(int percent);
  // The main frame shows another address (its page has committed).
  void urlChanged(const QUrl& url);
  // The engine has said what the origin of the document shown is.
  void documentOriginChanged(const mivra::tk::DocumentOrigin& origin);
  // The main frame's page has a new title (its <title>, or what its script set).
  void titleChanged(const QString& title);
  // The load has ended: `loaded` when its page loaded; not when it failed,
  // was stopped, or turned into a download.
  void loadStopped(const QUrl& url, bool loaded);
  // The main frame's page did not load; comes just before loadStopped.
  void loadFailed(const mivra::tk::LoadFailure& failure);
  // A page of the home origin that loaded is what the page check looks for
  // (see setPageCheck); `inPopup` when a pop-up window got it (the window
  // has closed).
  void pageCheckMatched(const QUrl& url, bool inPopup);
  // A page of the home origin that the main frame loaded is not what the
  // page check looks for (it has said so once the page loaded).
  void pageCheckPassed(const QUrl& url);
  // The user clicked (or pressed a key on) a control in a page of the mail
  // origin: what it says (its text, title, accessible name, an image's
  // alternative text in it), and where it leads (a link's address, a submit
  // button's form's), when it does.
  void controlPressed(const QStringList& words, const QUrl& address);
  // A link or script asked for a new window (target=_blank, window.open). The
  // view opens nothing by itself unless the receiver (connected directly) sets
  // `request.openAsPopup`.
  void newWindowRequested(mivra::tk::NewWindowRequest& request);
  // A print has ended: printed (to `pdfFile` when it went to a PDF file), or
  // failed. Not after a print the user cancelled.
  void printFinished(bool printed, const QString& pdfFile);
  // A frame's download was refused before it started: its address held a
  // file of more than 2 MiB (`large`), or a frame of another site started it
  // by itself, with no click or key of the user's there. `site` names that
  // frame's site ("127.0.0.1:8082"); empty for one of no site of its own.
  void downloadRefused(bool large, const QString& site, bool userAsked);
  // A page offered to open the links of `scheme` ("mailto") itself
  // (navigator.registerProtocolHandler), at `registered` (its address with
  // "%25s" for the link). The engine itself is told no and keeps no
  // handler: the application decides where such links go.
  void schemeHandlerOffered(const QString& scheme, const QUrl& registered);
  // The user turned spell checking on or off (检查拼写 in the context menu).
  void spellCheckChanged(bool on);
  // A message the page wrote to its console; `source` is the script's URL.
  void consoleMessage(mivra::tk::ConsoleLevel level, const QString& message, int line, const QString& source);

 private:
  ScriptDialogHandler scriptDialogs_;
  PageCheck pageCheck_;
  DownloadHandler downloads_;
  ProxyLoginHandler proxyLogins_;
  NavigationPolicy navigationPolicy_;
  HttpLoginHandler httpLogins_;
  QList<QAction*> contextActions_;
  std::function<void()> contextRefresh_;
};

}  // namespace mivra::tk
