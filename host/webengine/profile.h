#pragma once

#include "toolkit/web_view.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWidget;

namespace mivra::host {

// The engine's download of what a page offered, accepted to be written at
// `path` (the engine writes `path`.download until the whole body is there,
// then renames it). Deleting it cancels the download and removes both files:
// a download that the application has not moved elsewhere leaves nothing.
class EngineDownloadFile final : public tk::EngineDownload {
 public:
  EngineDownloadFile(QWebEngineDownloadRequest* request, const QString& path);
  ~EngineDownloadFile() override;

  // A body cut short that the engine starts again (its own attempts to
  // resume) comes as a new request for a download under way: it goes on in
  // that download, to the same path, without asking anyone again. False for
  // a request of another download.
  static bool takeOver(QWebEngineDownloadRequest* request);

  QString path() const override { return path_; }
  qint64 received() const override;
  qint64 total() const override;
  bool isFinished() const override;
  bool succeeded() const override;
  QString failure() const override;
  QString technicalFailure() const override;
  void cancel() override;

 private:
  void take(QWebEngineDownloadRequest* request);

  QPointer<QWebEngineDownloadRequest> request_;
  QString path_;
};

// The one persistent profile of the application's web views, with its
// notifications.
struct Profile {
  QWebEngineProfile* engine = nullptr;
};

// Made on the first call, as a child of `owner`.
Profile sharedProfile(QObject* owner);

// Removes what the engine keeps of the account that used `origin`: all
// cookies, the cache, the visited links, and the storage of `origin`'s
// pages. `done` follows once the storage is empty (or could not be reached).
void forgetSite(QWebEngineProfile* profile, const QUrl& origin, std::function<void()> done);

// The window that the latest page's notifications raise.
void setNotifyingWindow(QWidget* window);

// The spell checker's language: English (United States). Chinese text is
// never marked.
inline constexpr char kSpellCheckLanguage[] = "en-US";
// The engine's dictionary for `language` where the engine finds one
// (QTWEBENGINE_DICTIONARIES_PATH, else the application's folder, else Qt's
// data folder); empty when there is none, and spell checking stays off.
QString spellCheckDictionary(const QString& language);
// Checks spelling in `profile`'s pages when `on` and the dictionary is there.
void useSpellCheck(QWebEngineProfile* profile, bool on);

}  // namespace mivra::host
