#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class QNetworkReply;

namespace mivra {

// Time limits for one HTTP reply; an unset limit does not apply.
struct HttpTimeouts {
  // From the first connection attempt until the request starts going out.
  std::optional<std::chrono::milliseconds> connect;
  // From the end of sending the request until the response headers.
  std::optional<std::chrono::milliseconds> headers;
  // From the headers until the first chunk of the body (or the end).
  std::optional<std::chrono::milliseconds> firstChunk;
  // After each chunk of the body, until the next chunk or the end.
  std::optional<std::chrono::milliseconds> betweenChunks;
};

// Watches one reply against its time limits and aborts it when one runs out.
// Qt's own transfer timeout cannot stand in: it also counts the time a request
// waits in the queue, and reports a time-out as a plain cancel.
class HttpWatchdog : public QObject {
 public:
  HttpWatchdog(QNetworkReply* reply, HttpTimeouts timeouts, QObject* parent = nullptr);

  // The consumer has taken a chunk of the body; the next must come in time.
  void chunkTaken();
  // The reply has ended: nothing more to watch.
  void stop() { timer_.stop(); }

  bool timedOut() const { return timedOut_; }
  // What ran out, for the user.
  const QString& description() const { return description_; }

 private:
  void arm(const std::optional<std::chrono::milliseconds>& limit, const QString& what);

  QPointer<QNetworkReply> reply_;
  HttpTimeouts timeouts_;
  QTimer timer_;
  QString pending_;
  QString description_;
  bool timedOut_ = false;
  bool sending_ = false;
};

}  // namespace mivra
