#pragma once

#include "toolkit/library_contract.h"
#include "toolkit/platform_services.h"
#include "toolkit/web_view.h"

#include <QPointer>

#include <memory>

class QPrinter;
class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace mivra::host {


// The web view over Qt WebEngine. This code lives in a module of its own that the
// web view plugin loads on first use, so that the web engine stays out of start-up.
// The engine's own dialogs, console output and context menu give way to the
// application's: script dialogs go to the view's handler, console messages to
// consoleMessage(), and the context menu is a short one in Chinese.
class EngineWebView final : public tk::WebView {
  Q_OBJECT
 public:
  EngineWebView(QWebEngineProfile* profile, const tk::WebViewSettings& settings, QWidget* parent);
  ~EngineWebView() override;

  void load(const QUrl& url) override;
  QUrl url() const override;
  bool canGoBack() const override;
  void goBack() override;
  bool canGoForward() const override;
  void goForward() override;
  void reload() override;
  double zoomFactor() const override;
  void setZoomFactor(double factor) override;
  void find(const QString& text, bool backward, std::function<void(int active, int count)> found) override;
  void print() override;

  QWebEngineView* engineView() const { return view_; }

  // Runs a script dialog through the handler and waits for its answer, the
  // event loop turning meanwhile: the engine asks for the answer synchronously.
  tk::ScriptDialogAnswer runScriptDialog(const tk::ScriptDialog& dialog);
  bool developerToolsAllowed() const { return developerToolsAllowed_; }
  void openDeveloperTools();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onLoadingChanged(const QWebEngineLoadingInfo& info);
  void onDownloadRequested(QWebEngineDownloadRequest* request);

  QWebEngineView* view_;
  QPointer<QWebEngineView> developerTools_;
  bool developerToolsAllowed_ = false;
  std::unique_ptr<QPrinter> printer_;  // while a print runs
};

}  // namespace mivra::host
