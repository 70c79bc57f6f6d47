#pragma once

#include "toolkit/library_contract.h"
#include "toolkit/platform_services.h"
#include "toolkit/web_view.h"

#include <QPointer>

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace mivra::host {

// The web view over Qt WebEngine. This code lives in a module of its own that the
// web view plugin loads on first use, so that the web engine stays out of start-up.
class EngineWebView final : public tk::WebView {
  Q_OBJECT
 public:
  EngineWebView(QWebEngineProfile* profile, const tk::WebViewSettings& settings, QWidget* parent);
  ~EngineWebView() override;

  void load(const QUrl& url) override;
  QUrl url() const override;
  bool canGoBack() const override;
  void goBack() override;

  QWebEngineView* engineView() const { return view_; }

 private:
  void onLoadingChanged(const QWebEngineLoadingInfo& info);
  void onDownloadRequested(QWebEngineDownloadRequest* request);
  void openDeveloperTools();

  QWebEngineView* view_;
  QPointer<QWebEngineView> developerTools_;
};

}  // namespace mivra::host
