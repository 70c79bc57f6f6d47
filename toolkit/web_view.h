#pragma once

#include "toolkit/export.h"

#include <QUrl>
#include <QWidget>

namespace mivra::tk {

// An embedded web view, as the web view plugin's native half provides it.
class MIVRA_TK_EXPORT WebView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  ~WebView() override;

  virtual void load(const QUrl& url) = 0;
  virtual QUrl url() const = 0;
  virtual bool canGoBack() const = 0;
  // Goes back one entry in the history, without waiting for the page.
  virtual void goBack() = 0;

 signals:
  void loadStarted(const QUrl& url);
  // 0 to 100.
  void progressChanged(int percent);
  // The load has ended, whether it succeeded, failed or was stopped.
  void loadStopped(const QUrl& url);
  // The page asked for a download. The engine's own download has already been
  // cancelled; `url` is the URL as fully encoded text, escapes untouched.
  void downloadRequested(const QString& url, const QString& suggestedFileName);
};

}  // namespace mivra::tk
