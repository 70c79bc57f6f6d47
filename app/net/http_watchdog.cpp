#include "app/net/http_watchdog.h"

#include <QNetworkReply>

namespace mivra {

namespace {

QString duration(std::chrono::milliseconds limit) {
  const qint64 ms = limit.count();
  return ms % 1000 == 0 ? QStringLiteral("%1 秒").arg(ms / 1000) : QStringLiteral("%1 毫秒").arg(ms);
}

}  // namespace

HttpWatchdog::HttpWatchdog(QNetworkReply* reply, HttpTimeouts timeouts, QObject* parent)
    : QObject(parent), reply_(reply), timeouts_(timeouts) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    timedOut_ = true;
    description_ = pending_;
    if (reply_) reply_->abort();  // the reply finishes; its owner asks timedOut()
  });
  connect(reply, &QNetworkReply::socketStartedConnecting, this,
          [this] { arm(timeouts_.connect, QStringLiteral("连接服务器超时（%1内未能建立连接）")); });
  // Connected: the request is going out, and sending has no limit.
  connect(reply, &QNetworkReply::uploadProgress, this, [this] {
    if (!sending_) {
      sending_ = true;
      timer_.stop();
    }
  });
  connect(reply, &QNetworkReply::requestSent, this,
          [this] { arm(timeouts_.headers, QStringLiteral("等待服务器响应超时（%1内没有收到响应头）")); });
  connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
    timer_.stop();
    if (reply_ && !reply_->isFinished()) {
      arm(timeouts_.firstChunk, QStringLiteral("接收数据超时（%1内没有收到数据）"));
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this] { timer_.stop(); });
}

void HttpWatchdog::chunkTaken() {
  if (reply_ && !reply_->isFinished()) {
    arm(timeouts_.betweenChunks, QStringLiteral("接收数据超时（%1内没有收到新的数据）"));
  }
}

void HttpWatchdog::arm(const std::optional<std::chrono::milliseconds>& limit, const QString& what) {
  timer_.stop();
  if (!limit || timedOut_) return;
  pending_ = what.arg(duration(*limit));
  timer_.start(*limit);
}

}  // namespace mivra
