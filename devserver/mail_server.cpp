#include "mail_server.h"

#include <cstdio>
#include <thread>

namespace devserver {

MailServer::MailServer(Options options)
    : options_(std::move(options)),
      server_(options_.tlsCertificate.empty()
                  ? std::make_unique<httplib::Server>()
                  : std::make_unique<httplib::SSLServer>(options_.tlsCertificate.c_str(), options_.tlsKey.c_str())),
      password_(options_.password) {
  // A connection that idles for a second is closed: once /control/down has
  // stopped the server, the browser's open connections go soon too, and its
  // next request meets a server that is away.
  server_->set_keep_alive_timeout(1);
  // Requests that /control/hang holds must not take every thread from the
  // ones that end it.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  other_ = std::make_unique<httplib::Server>();
  routes();
}

int MailServer::bind() {
  if (options_.port == 0) {
    boundPort_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    boundPort_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  otherPort_ = other_->bind_to_any_port("127.0.0.1");
  return otherPort_ < 0 ? -1 : boundPort_;
}

void MailServer::hangWhileAsked() const {
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  while (!stopping_ && now() < hangUntil_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void MailServer::listen() {
  std::thread other([this] { other_->listen_after_bind(); });
  for (;;) {
    server_->listen_after_bind();
    const int pause = downFor_.exchange(0);
    if (stopping_ || pause <= 0) break;
    log("refusing connections for " + std::to_string(pause) + " s");
    std::this_thread::sleep_for(std::chrono::seconds(pause));
    if (stopping_ || !server_->bind_to_port("127.0.0.1", boundPort_)) break;
    log("serving again");
  }
  other_->stop();
  other.join();
}

void MailServer::stop() {
  stopping_ = true;
  server_->stop();
  other_->stop();
}

void MailServer::log(const std::string& line) const {
  if (!options_.quiet) std::fprintf(stderr, "mivra-devserver: %s\n", line.c_str());
}

void MailServer::routes() {
  server_->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    log(request.method + " " + request.path + " " + std::to_string(response.status));  // never the query
  });
  // A request that /control/hang holds is taken and not answered.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    if (request.path.rfind("/control/", 0) != 0) hangWhileAsked();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  sessionRoutes();
  pageRoutes();
  otherSiteRoutes();
  engineProbeRoutes();
  attachmentRoutes();
  controlRoutes();
}

}  // namespace devserver
