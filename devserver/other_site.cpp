// Another site on a second port of 127.0.0.1 (another origin): a single
// sign-on that the mail server sends the user through and that sends him
// back, a page that reaches for the mailbox through window.opener, and a
// frame that speaks up; and the mail server's routes that lead there.

#include "mail_server.h"
#include "site.h"

namespace devserver {

std::string MailServer::mailBase() const {
  return std::string(options_.tlsCertificate.empty() ? "http" : "https") + "://127.0.0.1:" +
         std::to_string(boundPort_);
}

std::string MailServer::otherBase() const { return "http://127.0.0.1:" + std::to_string(otherPort_); }

std::string MailServer::otherSiteRows() const {
  std::string rows = "<h2>其他网站</h2>";
  rows += "<a class='row' id='signon' href='/src/signon.php'>单点登录（经过另一个端口再回来）</a>";
  rows += "<a class='row' id='signon-page' href='/src/signon.php?page=1'>单点登录页面（显示另一个网站的页面）</a>";
  rows += "<a class='row' id='other-link' href='http://localhost:" + std::to_string(boundPort_) +
          "/outside'>另一个网站（普通链接）</a>";
  rows += "<a class='row' id='opener' target='_blank' href='/src/away.php'>另一个网站的弹出窗口（试图改变邮箱）</a>";
  rows += "<a class='row' id='framed' href='/src/framed.php'>含有另一个网站框架的页面（弹出提示）</a>";
  return rows;
}

void MailServer::otherSiteRoutes() {
  // The mail server's side: where its links lead.
  server_->Get("/src/signon.php", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_redirect(otherBase() + (request.has_param("page") ? "/signon" : "/signon?auto=1"));
  });
  server_->Get("/src/away.php", [this](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(otherBase() + "/opener");
  });
  server_->Get("/src/framed.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_content(page("框架", "<header>含有另一个网站框架的页面</header><div class='mail'><iframe src='" +
                                         otherBase() + "/speaks' style='width:400px;height:80px'></iframe></div>"),
                         "text/html");
  });

  // The other site's side. Back to the mail server's first mail, nowhere else.
  const auto back = [this](httplib::Response& response) { response.set_redirect(mailBase() + "/src/read.php?id=1"); };
  other_->Get("/signon", [back](const httplib::Request& request, httplib::Response& response) {
    if (request.has_param("auto")) return back(response);
    response.set_content(page("单点登录", "<header>单点登录</header><div class='mail'>这是另一个网站的登录页面。"
                                          "<form action='/signon/done'><button id='continue' autofocus>继续</button>"
                                          "</form></div>"),
                         "text/html");
  });
  other_->Get("/signon/done", [back](const httplib::Request&, httplib::Response& response) { back(response); });
  other_->Get("/opener", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        page("另一个网站", "<header>另一个网站的弹出窗口</header><div class='mail' id='said'></div><script>"
                           "document.getElementById('said').textContent = window.opener ? '能够访问邮箱窗口' : "
                           "'无法访问邮箱窗口';"
                           "try { window.opener.location = '" + otherBase() + "/taken'; } catch (e) {}</script>"),
        "text/html");
  });
  other_->Get("/taken", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(page("冒充的邮箱", "<header>收件箱</header><div class='mail'>这一页冒充了邮箱。</div>"),
                         "text/html");
  });
  other_->Get("/speaks", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<!DOCTYPE html><html><body><script>alert('您中奖了，请输入密码领取')</script></body></html>",
                         "text/html");
  });
  other_->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    log("other site: " + request.method + " " + request.path + " " + std::to_string(response.status));
  });
}

}  // namespace devserver
