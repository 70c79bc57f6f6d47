#pragma once

// A real HTTP server on 127.0.0.1 and a free port, serving from its own thread
// while a test runs.

#include <httplib.h>

#include <QString>
#include <QUrl>

#include <memory>
#include <thread>

class TestHttpServer {
 public:
  TestHttpServer() : TestHttpServer(std::make_unique<httplib::Server>()) {}
  // Over TLS with the given certificate and key (PEM files).
  TestHttpServer(const QString& certificate, const QString& key)
      : TestHttpServer(std::make_unique<httplib::SSLServer>(certificate.toLocal8Bit().constData(),
                                                            key.toLocal8Bit().constData())) {}
  ~TestHttpServer() { stop(); }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Register handlers on server() first, then start().
  httplib::Server& server() { return *server_; }
  void start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  void stop() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  QUrl url(const QString& pathAndQuery) const { return QUrl(base() + pathAndQuery); }

 private:
  explicit TestHttpServer(std::unique_ptr<httplib::Server> server)
      : server_(std::move(server)), port_(server_->bind_to_any_port("127.0.0.1")) {}

  std::unique_ptr<httplib::Server> server_;
  int port_;
  std::thread thread_;
};
