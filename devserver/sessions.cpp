// Sign-in and sessions: the login endpoint, the tokens and session cookies
// it issues, the server's own sign-in page and the sign-out.

#include "mail_server.h"
#include "site.h"

#include <fstream>

namespace devserver {

std::string MailServer::issueToken(const std::string& account) {
  const std::string token = randomHex(16);
  std::lock_guard lock(mutex_);
  tokens_[token] = {account, std::chrono::steady_clock::now()};
  return token;
}

bool MailServer::alive(const Session& session) const {
  return options_.sessionTtl <= 0 ||
         std::chrono::steady_clock::now() - session.issued < std::chrono::seconds(options_.sessionTtl);
}

bool MailServer::validSession(const httplib::Request& request) const {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(cookieValue(request, kSessionCookie));
  return it != sessions_.end() && alive(it->second);
}

bool MailServer::validToken(const httplib::Request& request) const {
  std::lock_guard lock(mutex_);
  if (request.has_param("ClientToken")) {
    const auto it = tokens_.find(request.get_param_value("ClientToken"));
    return it != tokens_.end() && alive(it->second) && it->second.account == queryValue(request, "username");
  }
  const auto it = sessions_.find(cookieValue(request, kSessionCookie));
  return it != sessions_.end() && alive(it->second);
}

void MailServer::endSession(const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  const auto session = sessions_.find(cookieValue(request, kSessionCookie));
  if (session == sessions_.end()) return;
  // The tokens issued to that account go with its session.
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    it = it->second.account == session->second.account ? tokens_.erase(it) : std::next(it);
  }
  sessions_.erase(session);
}

std::string MailServer::currentPassword() const {
  std::lock_guard lock(mutex_);
  return password_;
}

void MailServer::setPassword(const std::string& password) {
  std::lock_guard lock(mutex_);
  password_ = password;
}

std::string MailServer::startSession(const std::string& account) {
  const std::string session = randomHex(16);
  {
    std::lock_guard lock(mutex_);
    sessions_[session] = {account, std::chrono::steady_clock::now()};
  }
  return std::string(kSessionCookie) + "=" + session + "; Path=" + options_.cookiePath + "; HttpOnly";
}

// Pages other than the mailbox send a visitor without a session to the
// server's own sign-in page, as web-mail servers do.
bool MailServer::signInFirst(const httplib::Request& request, httplib::Response& response) const {
  if (validToken(request)) return false;
  if (options_.signInInPlace) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(signInPage({}, options_.generatedNames), "text/html");
  } else {
    response.set_redirect("/index.php");
  }
  return true;
}

// The cookie-session mode: the session by its cookie alone; without it, the
// sign-in page, with 200, as such servers answer.
bool MailServer::cookieSessionOr(const httplib::Request& request, httplib::Response& response) const {
  if (validSession(request)) return true;
  response.set_header("Cache-Control", "no-store");
  response.set_content(signInPage({}, options_.generatedNames), "text/html");
  return false;
}

void MailServer::sessionRoutes() {
  server_->Post("/app/login.php", [this](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex_);
      if (!loginRedirect_.empty() && !request.has_param("redirected")) {
        response.set_redirect(loginRedirect_, loginRedirectStatus_);
        return;
      }
    }
    const std::string account = request.get_param_value("account");
    const std::string password = request.get_param_value("txtpwd");
    if (request.get_param_value("txtname").empty() || account != options_.account || password != currentPassword()) {
      response.set_content(R"({"error":"账号或密码错误"})", "text/html");
      return;
    }
    const std::string token = issueToken(account);
    if (!options_.tokenLog.empty()) std::ofstream(options_.tokenLog, std::ios::app) << token << "\n";
    response.set_content(R"({"ClientToken":")" + token + R"("})", "text/html");
  });

  server_->Get("/index.php", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    // Sent here by the mailbox page's own script when its session had gone.
    const bool ended = request.get_param_value("_err") == "session" || request.has_param("logout_reason");
    response.set_content(signInPage(ended ? "会话无效或已过期。" : "", options_.generatedNames), "text/html");
  });

  // Whether the session still lives: the mailbox page asks now and then.
  server_->Get("/src/poll.php", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    if (validToken(request) || !pollTells_) {
      response.set_content(R"({"session":true,"unread":)" + std::to_string(unread_.load()) + "}", "application/json");
    } else {
      response.status = 401;
      response.set_content(R"({"session":false})", "application/json");
    }
  });

  // A password change: two password fields, the new one and again.
  server_->Get("/src/password.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Cache-Control", "no-store");
    // The page says on its console how long after its load it was shown, when
    // it was held unseen while its password fields were looked at
    // (bench/sign_in_check.sh).
    const std::string probe =
        "<script>(() => { const root = document.documentElement; let held = false;"
        " new MutationObserver(() => { const hidden = /visibility/.test(root.getAttribute('style') || '');"
        " if (hidden) { held = true; return; } if (!held) return; held = false;"
        " const loaded = performance.getEntriesByType('navigation')[0];"
        " console.log('显示于载入后 ' + Math.round(performance.now() - loaded.loadEventEnd) + ' 毫秒'); })"
        ".observe(root, {attributes: true, attributeFilter: ['style']}); })();</script>";
    response.set_content(page("修改密码",
                              probe + "<header>修改密码</header><form class='mail' method='post' "
                                      "action='/src/password.php'>新密码 <input type='password' name='new'><br><br>"
                                      "再输入一次 <input type='password' name='again'><br><br>"
                                      "<button id='save'>保存</button></form>"),
                         "text/html");
  });
  server_->Post("/src/password.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    const std::string wanted = request.get_param_value("new");
    const bool same = !wanted.empty() && wanted == request.get_param_value("again");
    if (same) setPassword(wanted);
    response.set_content(page("修改密码", std::string("<header>修改密码</header><div class='mail'>") +
                                              (same ? "密码已修改。" : "两次输入的密码不一样。") + "</div>"),
                         "text/html");
  });

  server_->Get("/src/logout.php", [this](const httplib::Request& request, httplib::Response& response) {
    endSession(request);
    response.set_redirect("/index.php");
  });
}

}  // namespace devserver
