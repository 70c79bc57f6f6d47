#pragma once

#include "host/webengine/profile.h"
#include "host/webengine/proxy_answers.h"
#include "toolkit/library_contract.h"
#include "toolkit/platform_services.h"
#include "toolkit/web_view.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace mivra::host {

class MailPage;
class PagePrinter;
class PopupWindow;

// The web view over Qt WebEngine. This code lives in a module of its own that the
// web view plugin loads on first use, so that the web engine stays out of start-up.
// The engine's own dialogs, console output, error pages and context menu give
// way to the application's: script dialogs go to the view's handler, console
// messages to consoleMessage(), a failed load to loadFailed(), and the context
// menu is a short one in Chinese.
class EngineWebView final : public tk::WebView {
  Q_OBJECT
 public:
  EngineWebView(const Profile& profile, const tk::WebViewSettings& settings, QWidget* parent);
  ~EngineWebView() override;

  void setPageCheck(tk::PageCheck test) override;
  void load(const QUrl& url) override;
  QUrl url() const override;
  tk::DocumentOrigin documentOrigin() const override;
  bool canGoBack() const override;
  void goBack() override;
  bool canGoForward() const override;
  void goForward() override;
  void reload() override;
  void stop() override;
  void requestLeave(std::function<void(bool leave)> answer) override;
  // How long a page (or a pop-up's) may take to answer whether it may be left.
  static constexpr std::chrono::milliseconds kLeaveWait{3000};
  void applySettings(const tk::WebViewSettings& settings) override;
  void warmUp(const QUrl& site) override;
  double zoomFactor() const override;
  void setZoomFactor(double factor) override;
  void find(const QString& text, bool backward, std::function<void(int active, int count)> found) override;
  void print() override;

  QWebEngineView* engineView() const { return view_; }

  // Runs a script dialog through the handler and waits for its answer, the
  // event loop turning meanwhile: the engine asks for the answer synchronously.
  tk::ScriptDialogAnswer runScriptDialog(const tk::ScriptDialog& dialog);
  // The same for a proxy's credentials, for the request of `url` (see
  // ProxyAnswers).
  std::optional<tk::ProxyCredentials> runProxyLogin(const QString& proxy, const QUrl& url);
  // The same for the mail origin's HTTP authentication.
  std::optional<tk::ProxyCredentials> runHttpLogin(const QUrl& url, const QString& realm, bool refused);
  // Whether the main frame of this view's page (or of a pop-up's) may go on.
  bool allowsNavigation(tk::NavigationRequest request, bool inPopup) const;
  void openDeveloperTools();

  // A new window that this view's page, or one of its pop-ups, asked for: the
  // application decides (newWindowRequested); a pop-up of its own opens here.
  void openNewWindow(QWebEngineNewWindowRequest& request, MailPage* page);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onLoadingChanged(const QWebEngineLoadingInfo& info);
  // The view's page, with its hooks, its signals and its printer; one made
  // anew in place of the page made ahead, when that one is late.
  void makePage();
  void replacePage();
  void onDownloadRequested(QWebEngineDownloadRequest* request);
  // Who offers the download of `url` that `page` started (see tk::DownloadRequest).
  void offeredBy(MailPage* page, const QUrl& url, tk::DownloadRequest& asked) const;
  bool isOwnPage(const QWebEnginePage* page) const;
  // Asks `popups` one after the other whether they may be left, then this
  // view's page; the first that stays answers the leave.
  void askToLeave(QList<QPointer<PopupWindow>> popups, int round);

  Profile shared_;
  tk::WebViewSettings settings_;
  QWebEngineView* view_;
  MailPage* page_;
  PagePrinter* printer_;
  QPointer<QWebEngineView> developerTools_;
  QList<QPointer<PopupWindow>> popups_;
  std::function<void(bool leave)> leaveAnswer_;  // a leave asked for, not answered yet
  QTimer leaveWait_;
  int leaveRound_ = 0;  // which requestLeave() the answers under way belong to
  ProxyAnswers proxyAnswers_;
  bool httpAsking_ = false;
  // The page of warmUp(), kept to itself: its loading and progress are no
  // one's business and, once a page of the application's own has loaded, it
  // leaves the history.
  enum class WarmUp { None, Loading, Loaded };
  static constexpr std::chrono::milliseconds kWarmUpWait{2000};
  WarmUp warmUp_ = WarmUp::None;
  QUrl afterWarmUp_;  // asked for while the page made ahead loaded
};

}  // namespace mivra::host
