#pragma once

#include "toolkit/web_view.h"

#include <QMutex>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QWebEngineUrlRequestInterceptor>

#include <deque>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWidget;

namespace mivra::host {

// The engine's cookies as Qt Network sees them: a copy of the profile's
// cookie store, kept current, so that the application's own requests can
// carry the session of the pages' origin.
class CookieMirror final : public QNetworkCookieJar {
 public:
  explicit CookieMirror(QWebEngineProfile* profile);
};

// Remembers the addresses that were asked for with POST, so that a download
// that a posted form started is known as one (QWebEngineDownloadRequest does
// not tell the method).
class PostedForms final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  bool wasPosted(const QUrl& url) const;

 private:
  mutable QMutex mutex_;
  std::deque<QUrl> posted_;  // the latest few, newest last
};

// The engine's own download of a posted form's answer, into a folder of the
// application's own (~/.cache/Mivra/downloads) until the application moves
// the file where the user chose. Deleting it cancels the download and removes
// what it wrote.
class EngineDownloadFile final : public tk::EngineDownload {
 public:
  EngineDownloadFile(QWebEngineDownloadRequest* request, const QString& directory);
  ~EngineDownloadFile() override;

  QString path() const override { return path_; }
  qint64 received() const override;
  qint64 total() const override;
  bool isFinished() const override;
  bool succeeded() const override;
  QString failure() const override;
  QString technicalFailure() const override;
  void cancel() override;

 private:
  QPointer<QWebEngineDownloadRequest> request_;
  QString path_;
};

// The one persistent profile of the application's web views, with what goes
// with it: the cookie mirror, the posted forms, the notifications, the folder
// for the engine's own downloads.
struct Profile {
  QWebEngineProfile* engine = nullptr;
  CookieMirror* cookies = nullptr;
  PostedForms* posts = nullptr;
  QString downloadDirectory;
};

// Made on the first call, as a child of `owner`.
Profile sharedProfile(QObject* owner);

// The window that the latest page's notifications raise.
void setNotifyingWindow(QWidget* window);

}  // namespace mivra::host
