#pragma once

#include "toolkit/web_view.h"

#include <QPointer>
#include <QString>

class QWebEngineDownloadRequest;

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

}  // namespace mivra::host
