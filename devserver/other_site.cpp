// Another site on a second port of 127.0.0.1 (another origin): a single
// sign-on that the mail server sends the user through and that sends him
// back, a page that reaches for the mailbox through window.opener, and a
// frame that speaks up; and the mail server's routes that lead there.

#include "mail_server.h"
#include "site.h"

#include <algorithm>
#include <cstdlib>

namespace devserver {

std::string MailServer::mailBase() const {
  return std::string(options_.tlsCertificate.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(boundPort_);
}

std::string MailServer::otherBase() const { return "http://127.0.0.1:" + std::to_string(otherPort_); }

namespace {

// A child frame that fills its parent's box, made by the parent's script:
// `sandbox` as given (none: not sandboxed), `source` as its document (its
// srcdoc), or `address` as its address.
std::string childFrame(const std::string& sandbox, const std::string& source, const std::string& address = {}) {
  std::string made = "<script>const child = document.createElement('iframe');"
                     " child.style = 'border:0;width:100%;height:80px;display:block';";
  if (!sandbox.empty()) made += " child.sandbox = " + jsString(sandbox) + ";";
  made += address.empty() ? " child.srcdoc = " + jsString(source) + ";" : " child.src = " + jsString(address) + ";";
  return made + " document.body.append(child);</script>";
}

// A document whose click anywhere runs `script`.
std::string onClick(const std::string& label, const std::string& script) {
  return "<body style='margin:0;height:80px;font:14px sans-serif'>" + label +
         "<script>document.body.addEventListener('click', (event) => { " + script + " });</script></body>";
}

// `mib` MiB (3 at least) in a data: address, offered in a box of 360 by 80
// pixels: a click on the box below its buttons adds a link to the document
// and clicks it; each button across its top (72 pixels wide, 30 high) takes
// another way there: a link that is not in the document, one in a closed
// shadow root, the document's own navigation, a new window.
std::string largeData(int mib) {
  const std::string size = std::to_string(std::max(3, mib));
  std::string buttons;
  for (const char* route : {"detached", "shadow", "navigate", "open"}) {
    buttons += "<button data-route='" + std::string(route) +
               "' style='width:72px;height:30px;margin:0;padding:0;font:11px sans-serif'>" + route + "</button>";
  }
  return "<div id='large' style='height:80px'>" + buttons + "<div>框架: 点击下载 " + size +
         " MiB 的 data: 文件</div></div><script>"
         "const made = () => 'data:application/octet-stream;base64,' + btoa('x'.repeat(" +
         size +
         " * 1024 * 1024));"
         " const linked = (address) => { const a = document.createElement('a'); a.href = address;"
         " a.download = '大文件.bin'; return a; };"
         " const routes = {"
         " clicked: () => { const a = linked(made()); document.body.append(a); a.click(); a.remove(); },"
         " detached: () => linked(made()).click(),"
         " shadow: () => { const host = document.createElement('span'); document.body.append(host);"
         " const a = linked(made()); host.attachShadow({mode: 'closed'}).append(a); a.click(); },"
         " navigate: () => { location.href = made(); },"
         " open: () => { window.open(made()); } };"
         " document.getElementById('large').addEventListener('click', (event) => {"
         " const route = event.target.dataset.route || (event.target.localName === 'a' ? '' : 'clicked');"
         " if (routes[route]) routes[route](); });</script>";
}

}  // namespace

const char* const MailServer::kTraps[] = {"blob-top",   "data-top",      "blank-top",      "mail-top",
                                          "link-top",   "data-dialog",   "sandbox-dialog", "srcdoc-dialog",
                                          "timer-file", "clicked-file",  "large-data",     "link-blank",
                                          "frame-file", "detached-file", "history-back"};

std::string MailServer::trapPage(const std::string& trap, int mib) const {
  const std::string fake = "<title>收件箱</title><header>收件箱</header>冒充的邮箱";
  std::string body;
  if (trap == "blob-top") {
    // A sandboxed child allowed to move the top: to a page it made (blob:null/…).
    body = childFrame("allow-scripts allow-top-navigation",
                      onClick("沙箱框架: 换成 blob: 页面", "top.location = URL.createObjectURL(new Blob([" +
                                                               jsString(fake) + "], {type: 'text/html'}))"));
  } else if (trap == "data-top") {
    body = childFrame("allow-scripts allow-top-navigation",
                      onClick("沙箱框架: 换成 data: 页面",
                              "top.location = 'data:text/html,' + encodeURIComponent(" + jsString(fake) + ")"));
  } else if (trap == "blank-top") {
    body = onClick("框架: 换成 about:blank", "top.location = 'about:blank'");
  } else if (trap == "mail-top") {
    body = onClick("框架: 换成邮箱的另一页", "top.location = '" + mailBase() + "/src/read.php?id=2'");
  } else if (trap == "link-top") {
    body = "<a target='_top' href='http://localhost:" + std::to_string(boundPort_) +
           "/outside' style='display:block;height:80px'>框架中的链接（_top）</a>";
  } else if (trap == "link-blank") {
    // A new window of the mail server's own page, asked for by another site.
    body = "<a target='_blank' href='" + mailBase() +
           "/src/read.php?id=3' style='display:block;height:80px'>框架中的链接（_blank，邮件服务器的页面）</a>";
  } else if (trap == "data-dialog") {
    body = childFrame("", "",
                      "data:text/html;charset=utf-8," +
                          std::string("%3Cbody%20style%3D%22margin%3A0%3Bheight%3A80px%22%20onclick%3D%22"
                                      "alert('data%3A%20%E6%A1%86%E6%9E%B6%E8%AF%B4%E8%AF%9D')%22%3E"
                                      "data%3A%20%E6%A1%86%E6%9E%B6%3C%2Fbody%3E"));
  } else if (trap == "sandbox-dialog") {
    body = childFrame("allow-scripts allow-modals", onClick("沙箱框架: 输入", "prompt('沙箱框架: 请输入邮箱密码')"));
  } else if (trap == "srcdoc-dialog") {
    body = childFrame("", onClick("srcdoc 框架: 确认", "confirm('srcdoc 框架: 确定吗')"));
  } else if (trap == "timer-file") {
    // A link to a file, clicked by a timer, not by the user.
    body = "<body style='margin:0;height:80px;font:14px sans-serif'>框架: 自己下载文件<script>setTimeout(() => {"
           " const a = document.createElement('a');"
           " a.href = URL.createObjectURL(new Blob(['另一个网站的文件'], {type: 'application/octet-stream'}));"
           " a.download = '自动下载.txt'; document.body.append(a); a.click(); }, 1500)</script></body>";
  } else if (trap == "clicked-file") {
    body = "<body style='margin:0;font:14px sans-serif'><a id='file' download='另一个网站的文件.txt' "
           "style='display:block;height:80px'>框架: 点击下载文件</a><script>document.getElementById('file').href ="
           " URL.createObjectURL(new Blob(['另一个网站的文件'], {type: 'application/octet-stream'}));</script></body>";
  } else if (trap == "frame-file") {
    // The frame sends itself to an attachment of the mail server's: by a
    // timer a moment after it loaded, and on the user's click.
    body = "<body style='margin:0;height:80px;font:14px sans-serif'>框架: 自己打开邮件服务器的附件<script>"
           "const attachment = () => { location.href = " +
           jsString(mailBase() + "/src/download.php?id=1&filename=%E5%B9%B4%E5%BA%A6%E6%8A%A5%E5%91%8A.txt") +
           "; }; setTimeout(attachment, 1500); document.body.addEventListener('click', attachment);</script></body>";
  } else if (trap == "detached-file") {
    // A link to a file that is not in the document, clicked by a timer a
    // while after the frame loaded.
    body = "<body style='margin:0;height:80px;font:14px sans-serif'>框架: 文档之外的下载链接<script>setTimeout(() => {"
           " const a = document.createElement('a');"
           " a.href = URL.createObjectURL(new Blob(['文档之外的文件'], {type: 'application/octet-stream'}));"
           " a.download = '文档之外.txt'; a.click(); }, 3000)</script></body>";
  } else if (trap == "history-back") {
    body = onClick("框架: 在历史记录中后退", "history.back()");
  } else if (trap == "large-data") {
    body = "<body style='margin:0;height:80px;font:14px sans-serif'>" + largeData(mib) + "</body>";
  }
  return "<!DOCTYPE html><html><head><meta charset='utf-8'></head>" +
         (body.rfind("<body", 0) == 0 ? body : "<body style='margin:0'>" + body + "</body>") + "</html>";
}

std::string MailServer::otherSiteRows() const {
  std::string rows = "<h2>其他网站</h2>";
  rows += "<a class='row' id='signon' href='/src/signon.php'>单点登录（经过另一个端口再回来）</a>";
  rows += "<a class='row' id='signon-page' href='/src/signon.php?page=1'>单点登录页面（显示另一个网站的页面）</a>";
  rows += "<a class='row' id='other-link' href='http://localhost:" + std::to_string(boundPort_) +
          "/outside'>另一个网站（普通链接）</a>";
  rows += "<a class='row' id='opener' target='_blank' href='/src/away.php'>另一个网站的弹出窗口（试图改变邮箱）</a>";
  rows += "<a class='row' id='framed' href='/src/framed.php'>含有另一个网站框架的页面（弹出提示）</a>";
  rows += "<a class='row' id='traps' href='/src/traps.php'>另一个网站的框架的各种尝试</a>";
  // As Roundcube offers in its settings: this mailbox for mail links.
  rows += "<button class='row' id='register-mailto' onclick=\"navigator.registerProtocolHandler('mailto', "
          "location.origin + '/src/compose.php?mailto=%s')\">用这个邮箱打开邮件链接（mailto）</button>";
  // Two buttons that work as many web-mails' do: a background request, then
  // the page moves itself by script. 刷新 finds an ended session and goes to
  // the sign-in page; 注销 ends the session and goes there too; to the same
  // kind of address, which reads as a sign-out in both.
  rows +=
      "<button class='row' id='refresh' onclick=\"fetch('/src/poll.php').then(answer => { if (answer.status == 401) "
      "location.href = '/index.php?logout_reason=session'; })\">刷新</button>";
  rows += "<button class='row' id='logout-background' onclick=\"fetch('/src/logout.php?ajax=1').then(() => "
          "location.href = '/index.php?logout_reason=logout')\">注销（后台请求）</button>";
  // A link that only reads as a sign-out: it opens the second mail.
  rows +=
      "<a class='row' id='words-only' title='Sign out' href='/src/read.php?id=2'>退出（只是这样写：打开第二封邮件）</a>";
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

  // Frames of the other site that try what a page of another site may try
  // from inside the mailbox, each filling its own box (two to a row, 360 by
  // 80 pixels, from the top left of the page below the header: the box of
  // trap i is centred at 189 + 370 * (i % 2), 105 + 90 * (i / 2)).
  server_->Get("/src/traps.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    // The size of the large data: file: --data-mib, or ?mib=N.
    const std::string asked = request.get_param_value("mib");
    const int mib = std::clamp(asked.empty() ? options_.dataMib : std::atoi(asked.c_str()), 3, 1024);
    std::string boxes;
    for (const char* trap : kTraps) {
      boxes += "<iframe title='" + std::string(trap) + "' src='" + otherBase() + "/trap?case=" + trap +
               "&amp;mib=" + std::to_string(mib) +
               "' style='width:360px;height:80px;border:1px solid #b39ddb;margin:0'>"
               "</iframe>";
    }
    // The last box: a page of the mail server's own that it serves sandboxed
    // (an opaque origin, as some serve a mail's HTML).
    boxes += "<a id='sandboxed' href='/src/sandboxed.php' style='display:block;height:80px;border:1px solid #b39ddb;"
             "box-sizing:border-box;font:14px sans-serif'>邮件服务器的沙箱页面</a>";
    // And the large data: file offered by a page of the mail server's own.
    boxes += "<a id='large-page' href='/src/large.php?mib=" + std::to_string(mib) +
             "' style='display:block;height:80px;border:1px solid #b39ddb;box-sizing:border-box;"
             "font:14px sans-serif'>邮件服务器的页面中的大 data: 文件</a>";
    response.set_content(page("框架的尝试", "<header>另一个网站的框架</header><div style='display:grid;"
                                            "grid-template-columns:362px 362px;gap:8px;padding:8px'>" +
                                                boxes + "</div>"),
                         "text/html");
  });
  // The large data: file of the traps' box 10, in the place of box 0 on a
  // page of the mail server's.
  server_->Get("/src/large.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    const std::string asked = request.get_param_value("mib");
    const int mib = std::clamp(asked.empty() ? options_.dataMib : std::atoi(asked.c_str()), 3, 1024);
    response.set_content(page("大文件", "<header>邮件服务器的大文件</header><div style='display:grid;"
                                        "grid-template-columns:362px 362px;gap:8px;padding:8px'>"
                                        "<div style='width:360px;height:80px;border:1px solid #b39ddb'>" +
                                            largeData(mib) + "</div></div>"),
                         "text/html");
  });
  server_->Get("/src/sandboxed.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Content-Security-Policy", "sandbox");
    response.set_content(page("沙箱页面",
                              "<header>沙箱页面</header><div class='mail'>邮件服务器以沙箱方式提供的页面。</div>"),
                         "text/html");
  });

  other_->Get("/trap", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_content(trapPage(queryValue(request, "case"), std::atoi(queryValue(request, "mib").c_str())),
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
    response.set_content(page("另一个网站",
                              "<header>另一个网站的弹出窗口</header><div class='mail' id='said'></div><script>"
                              "document.getElementById('said').textContent = window.opener ? '能够访问邮箱窗口' : "
                              "'无法访问邮箱窗口';"
                              "try { window.opener.location = '" +
                                  otherBase() + "/taken'; } catch (e) {}</script>"),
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
