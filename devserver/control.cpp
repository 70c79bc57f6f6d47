// Control: what tests and the demo ask of the server from outside.

#include "mail_server.h"

#include <cstdlib>
#include <thread>

namespace devserver {

// The handlers change state that the other routes and listen() read. Their paths must begin with
// /control/: the pre-routing handler exempts that prefix from a hang, so a hang can be ended
// early.
void MailServer::controlRoutes() {
  server_->Get("/control/poll", [this](const httplib::Request& request, httplib::Response& response) {
    // Any value but "0" turns it on, and so does leaving the parameter out.
    pollTells_ = request.get_param_value("on") != "0";
    response.set_content(std::string("the page's periodic request ") + (pollTells_ ? "tells" : "does not tell") +
                             " an ended session\n",
                         "text/plain");
  });
  // From now on the login answers with a redirect to `to` (with `status`,
  // 307 by default), except for a request that has the parameter
  // "redirected"; without `to`, it answers itself again.
  server_->Get("/control/login-redirect", [this](const httplib::Request& request, httplib::Response& response) {
    // Held until the answer is built, as the target and its status change together and the text
    // reads the target again.
    std::lock_guard lock(mutex_);
    loginRedirect_ = request.get_param_value("to");
    loginRedirectStatus_ = request.has_param("status") ? std::atoi(request.get_param_value("status").c_str()) : 307;
    response.set_content(loginRedirect_.empty() ? "the login answers itself\n"
                                                : "the login redirects to " + loginRedirect_ + "\n",
                         "text/plain");
  });
  server_->Get("/control/late-form", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    lateForm_ = request.get_param_value("mode");
    // An unknown or missing mode switches the late form off.
    if (lateForm_ != "add" && lateForm_ != "replace") lateForm_.clear();
    response.set_content("a mail's page builds " + (lateForm_.empty() ? std::string("no form") : lateForm_) + "\n",
                         "text/plain");
  });
  server_->Get("/control/password", [this](const httplib::Request& request, httplib::Response& response) {
    setPassword(request.get_param_value("new"));
    response.set_content("password changed\n", "text/plain");
  });

  // The password of the page behind HTTP authentication (/src/secure.php).
  server_->Get("/control/http-password", [this](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex_);
      options_.httpPassword = request.get_param_value("new");
    }
    response.set_content("HTTP password changed\n", "text/plain");
  });

  server_->Get("/control/newmail", [this](const httplib::Request& request, httplib::Response& response) {
    // A missing, zero or negative count still adds one mail. The answer is the new total: with 3
    // unread, count=2 gives "5 unread".
    const int count = std::max(1, std::atoi(request.get_param_value("count").c_str()));
    response.set_content(std::to_string(unread_ += count) + " unread\n", "text/plain");
  });

  server_->Get("/control/hang", [this](const httplib::Request& request, httplib::Response& response) {
    // A new request replaces the old deadline and does not extend it. With 0 the deadline is now,
    // so held requests go on at their next check, within about 100 ms.
    const int seconds = std::max(0, std::atoi(request.get_param_value("seconds").c_str()));
    // Milliseconds of the steady clock, the same measure that hangWhileAsked compares with.
    hangUntil_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                     (std::chrono::steady_clock::now() + std::chrono::seconds(seconds)).time_since_epoch())
                     .count();
    response.set_content("answering nothing for " + std::to_string(seconds) + " s\n", "text/plain");
  });

  server_->Get("/control/count", [this](const httplib::Request& request, httplib::Response& response) {
    // Id 0, also what a missing id becomes, gives the number of zip downloads.
    response.set_content(std::to_string(servedCount(std::atoi(request.get_param_value("id").c_str()))) + "\n",
                         "text/plain");
  });

  server_->Get("/control/down", [this](const httplib::Request& request, httplib::Response& response) {
    const int seconds = std::atoi(request.get_param_value("seconds").c_str());
    response.set_content("down for " + std::to_string(seconds) + " s\n", "text/plain");
    // Must be set before the server stops: listen() reads it as soon as listening ends, and takes
    // 0 as the sign to finish for good. Hence the minimum of 1.
    downFor_ = std::max(seconds, 1);
    // Stopped from outside the request, which must finish first.
    std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Stops only this listener. The class's own stop() would also set stopping_, and listen()
      // would then not bind the port again after the pause.
      server_->stop();
    }).detach();
  });

  server_->Get("/control/expire", [this](const httplib::Request&, httplib::Response& response) {
    // Tokens and cookie sessions go under one lock, so both kinds of sign-in end together.
    // Passwords and download counts stay as they are.
    std::lock_guard lock(mutex_);
    tokens_.clear();
    sessions_.clear();
    response.set_content("all sessions ended\n", "text/plain");
  });
}

}  // namespace devserver
