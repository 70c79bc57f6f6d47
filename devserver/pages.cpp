// The mailbox pages: the mailbox itself, the mails, and the pages that show
// what a user meets beyond a good day (a pop-up, a print view, HTTP
// authentication, another site).

#include "mail_server.h"
#include "site.h"

namespace devserver {

std::string MailServer::moreDownloads() const {
  std::string rows = "<h2>更多下载方式</h2>";
  // The first attachment, opened by a link with a target: its window has
  // nothing to show once the answer turns out to be a download.
  const std::string first = options_.cookieSession ? "/src/get.php?_uid=1&amp;_part=2"
                                                   : "/src/download.php?id=1&amp;filename=" +
                                                         std::string("%E5%B9%B4%E5%BA%A6%E6%8A%A5%E5%91%8A.txt");
  rows += "<a class='row' id='view' target='_blank' href='" + first + "'>查看附件（新窗口）</a>";
  // The first mail as a file, built by the page's script and offered as a
  // blob: address, as web-mails offer "download the message".
  const Mail& mail = kMails[0];
  rows += "<script>const firstMail = " + jsString(mailText(mail.id)) + ";</script>";
  rows += "<button class='row' id='eml' onclick=\"const a = document.createElement('a');"
          " a.href = window.URL.createObjectURL(new Blob([firstMail], {type: 'message/rfc822'}));"
          " a.download = '" +
          std::string(mail.subject) +
          ".eml';"
          " document.body.appendChild(a); a.click(); a.remove();\">下载第一封邮件（.eml，在网页中生成）</button>";
  // A note in the address itself (data:).
  rows += "<a class='row' id='note' download='便条.txt' href='data:text/plain;charset=utf-8,"
          "%E6%98%8E%E5%A4%A9%E5%BC%80%E4%BC%9A'>便条（data: 地址）</a>";
  return rows;
}

std::string MailServer::moreSessionPages() const {
  std::string rows = "<h2>会话</h2>";
  // A sign-out by the page's script, a moment after the click.
  rows += "<button class='row' id='logout-script' onclick=\"setTimeout(() => location.href = "
          "'/src/logout.php?via=script', 300)\">注销（由网页脚本完成）</button>";
  rows += "<a class='row' id='password' href='/src/password.php'>修改密码（两个密码框）</a>";
  rows += "<a class='row' id='compose' href='/src/compose.php'>写邮件（离开前会提醒）</a>";
  return rows;
}

std::string MailServer::mailboxTitle() const {
  const int unread = unread_;
  return (unread > 0 ? "(" + std::to_string(unread) + ") " : std::string()) + "收件箱 - Mivra 开发服务器";
}

void MailServer::pageRoutes() {
  server_->Get("/src/boxList.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (!request.has_param("ClientToken") || !validToken(request)) {
      response.status = 403;
      response.set_header("Cache-Control", "no-store");
      response.set_content(page("403", "<header>403 没有权限</header>"), "text/html");
      return;
    }
    const std::string account = queryValue(request, "username");
    response.set_header("Set-Cookie", startSession(account));
    response.set_header("Cache-Control", "no-store");
    if (!options_.mailboxPage.empty()) {
      response.set_redirect("/src/" + options_.mailboxPage + ".php");
      return;
    }
    // Two columns: the mailbox's own rows on the left, more ways to download
    // on the right (where the left column's rows keep their places).
    std::string body = "<header>收件箱 · " + escapeHtml(account) + "</header><div style='display:flex'><div>";
    body += "<h2>附件</h2>";
    body += attachmentLinks();
    body += "<h2>邮件</h2>";
    for (const Mail& mail : kMails) {
      body += "<a class='row' id='mail" + std::to_string(mail.id) +
              "' href='/src/read.php?id=" + std::to_string(mail.id) + "'>" + mail.from + " — " + mail.subject + "</a>";
    }
    body += "<a class='row' id='about' target='_blank' href='/src/about.php'>关于这个服务器（在新窗口中打开）</a>";
    // Another site, as a newsletter or a shipping notice links to one: the same
    // server under another name, so another origin.
    body += "<a class='row' id='outside' target='_blank' href='http://localhost:" + std::to_string(boundPort_) +
            "/outside'>另一个网站（在浏览器中打开）</a>";
    body += "<h2>演示</h2>";
    body += "<a class='row' id='raw' target='_blank' href='/src/raw.php?id=1'>原始邮件（在新窗口中打开）</a>";
    body += "<a class='row' id='print' target='_blank' href='/src/print.php?id=1'>打印第一封邮件（新窗口）</a>";
    body += "<a class='row' id='secure' href='/src/secure.php'>需要 HTTP 身份验证的页面</a>";
    body += "<a class='row' id='logout' href='/src/logout.php'>注销</a>";
    body += "</div><div style='margin-left:40px'>" + moreDownloads() + moreSessionPages() + otherSiteRows() +
            "</div></div>";
    // The page asks now and then whether its session still lives, and goes to
    // the sign-in page by itself once it does not, as web-mails do.
    // Its answer also carries the unread count, which the title shows.
    body += "<script>setInterval(() => fetch('/src/poll.php').then(answer => { if (answer.status == 401) "
            "location.href = '/index.php?_task=login&_err=session'; else return answer.json(); }).then(state => {"
            " if (state && 'unread' in state) document.title = (state.unread > 0 ? '(' + state.unread + ') ' : '') + "
            "'收件箱 - Mivra 开发服务器'; }).catch(() => {}), " +
            std::to_string(std::max(1, options_.pollSeconds) * 1000) + ");</script>";

    // The page reports its own address on the console, token and all.
    body += "<script>console.log('收件箱已打开: ' + location.href)</script>";
    response.set_content(page(mailboxTitle(), body), "text/html");
  });

  // A mail being written: leaving it with text in it asks first.
  server_->Get("/src/compose.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Cache-Control", "no-store");
    // ?mailto=<a mail address>: its fields filled in, as the page registered
    // itself for mail links (the mailbox's button), and said in a line.
    const MailtoFields mail = mailtoFields(queryValue(request, "mailto"));
    const std::string said = mail.to.empty() && mail.subject.empty()
                                 ? std::string()
                                 : "<div id='said'>写给：" + escapeHtml(mail.to) + "；抄送：" + escapeHtml(mail.cc) +
                                       "；主题：" + escapeHtml(mail.subject) + "</div>";
    response.set_content(
        page("写邮件",
             "<header>写邮件</header><div class='mail'>" + said + "收件人 <input id='to' size='50' value='" +
                 escapeHtml(mail.to) + "'> 抄送 <input id='cc' value='" + escapeHtml(mail.cc) +
                 "'><br>主题 <input id='subject' size='50' value='" + escapeHtml(mail.subject) +
                 "'><textarea id='body' rows='8' cols='60' autofocus style='position:absolute;left:16px;"
                 "top:300px;font:16px monospace'>" +
                 escapeHtml(mail.body) +
                 "</textarea></div>"
                 "<script>addEventListener('beforeunload', event => { if (document.getElementById('body').value) "
                 "{ event.preventDefault(); event.returnValue = ''; } });</script>"),
        "text/html");
  });

  // Behind HTTP authentication, with a known user (--http-user, --http-password).
  server_->Get("/src/secure.php", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string expected = [this] {
      std::lock_guard lock(mutex_);
      return httplib::make_basic_authentication_header(options_.httpUser, options_.httpPassword).second;
    }();
    if (request.get_header_value("Authorization") == expected) {
      response.set_header("Cache-Control", "no-store");
      response.set_content(page("受保护的页面", "<header>受保护的页面</header><div class='mail'>HTTP 身份验证通过。"
                                                "</div>"),
                           "text/html");
      return;
    }
    response.status = 401;
    response.set_header("WWW-Authenticate", "Basic realm=\"mivra-devserver\"");
    response.set_content(page("401", "<header>401 需要身份验证</header>"), "text/html");
  });

  server_->Get("/src/raw.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Cache-Control", "no-store");
    response.set_content(page("原始邮件", std::string("<header>原始邮件</header><pre class='mail'>From: 王小明\n"
                                                      "Subject: 第四季度报告\n\n") +
                                              kMails[0].body +
                                              "</pre><div class='mail'><button id='close' autofocus "
                                              "onclick='window.close()'>关闭窗口</button></div>"),
                         "text/html");
  });

  server_->Get("/src/print.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Cache-Control", "no-store");
    response.set_content(page("打印预览", std::string("<header>") + kMails[0].subject + "</header><div class='mail'>" +
                                              kMails[0].body +
                                              "</div><script>window.print(); window.close();</script>"),
                         "text/html");
  });

  server_->Get("/src/read.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    const int id = std::atoi(request.get_param_value("id").c_str());
    for (const Mail& mail : kMails) {
      if (mail.id != id) continue;
      // A mail opened is read: one unread fewer.
      for (int unread = unread_; unread > 0 && !unread_.compare_exchange_weak(unread, unread - 1);) {
      }
      response.set_header("Cache-Control", "no-store");
      std::string late;
      {
        std::lock_guard lock(mutex_);
        if (!lateForm_.empty()) {
          late = "<script>addEventListener('load', () => setTimeout(() => { const form = "
                 "document.createElement('form'); form.innerHTML = '<input type=text name=user>"
                 "<input type=password name=pass><button>登录</button>'; " +
                 std::string(lateForm_ == "replace" ? "document.body.replaceChildren(form);"
                                                    : "document.querySelector('.mail').append(form);") +
                 " }, 300))</script>";
        }
      }
      // The second mail holds mail links, in rows of their own at a fixed
      // place: an address, and a reply to all with its subject and body.
      const std::string links =
          mail.id != 2
              ? std::string()
              : "<div style='position:absolute;left:0;top:420px'>"
                "<a class='row' id='mailto-plain' href='mailto:li.hua@mivra.test'>li.hua@mivra.test</a>"
                "<a class='row' id='mailto-full' href='mailto:li.hua@mivra.test,wang@mivra.test"
                "?cc=zhao@mivra.test&amp;subject=%E5%9B%9E%E5%A4%8D%EF%BC%9A%E5%91%A8%E6%9C%AB%E8%81%9A%E9%A4%90"
                "&amp;body=%E5%A5%BD%E7%9A%84%EF%BC%8C%E4%B8%8D%E8%A7%81%E4%B8%8D%E6%95%A3%E3%80%82%0D%0A"
                "%E2%80%94%20%E7%8E%8B'>回复全部（带主题和正文）</a></div>";
      response.set_content(page(mail.subject, std::string("<header>") + mail.subject + "</header><div class='mail'>" +
                                                  "发件人：" + mail.from + "<br><br>" + mail.body +
                                                  "<br><br><a id='about' target='_blank' href='/src/about.php'>"
                                                  "关于这个服务器</a><br><br><button id='delete' onclick=\"if "
                                                  "(confirm('确定要删除这封邮件吗？')) { alert('邮件已删除（演示）');"
                                                  " history.back(); }\">删除</button></div>" +
                                                  links + late),
                           "text/html");
      return;
    }
    response.status = 404;
  });

  server_->Get("/src/about.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_content(page("关于", "<header>关于</header><div class='mail'>mivra-devserver：只在 127.0.0.1 "
                                      "上运行的开发用邮件服务器。</div>"),
                         "text/html");
  });

  server_->Get("/outside", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(page("另一个网站",
                              "<header>另一个网站</header><div class='mail'>这一页不属于邮件服务器。</div>"),
                         "text/html");
  });
}

}  // namespace devserver
