#include "mail_server.h"

#include "tests/support/gzip.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <zlib.h>

namespace devserver {

namespace {

// The names, as the cookie-session mode gives them in Content-Disposition: RFC
// 5987, plain with spaces and "+", and RFC 2047 in GB18030 as Chinese mail
// programs write them.
const Attachment kAttachments[] = {
    {1, "%E5%B9%B4%E5%BA%A6%E6%8A%A5%E5%91%8A.txt", "年度报告.txt",
     "attachment; filename*=UTF-8''%E5%B9%B4%E5%BA%A6%E6%8A%A5%E5%91%8A.txt"},
    {2, "my+notes%20v2.txt", "my+notes v2.txt", "attachment; filename=\"my+notes v2.txt\""},
    {3, "a%2Fb.txt", "a/b.txt（名字里有斜杠）", "attachment; filename=\"a/b.txt\""},
    {4, "large.bin", "large.bin（大文件）", "attachment; filename=\"large.bin\""},
    {5, "%E5%8E%8B%E7%BC%A9.txt", "压缩.txt（gzip 传输）", "attachment; filename*=UTF-8''%E5%8E%8B%E7%BC%A9.txt"},
    {6, "redirect.txt", "redirect.txt（经过跳转）", "attachment; filename=\"redirect.txt\""},
    {7, "missing.txt", "missing.txt（服务器上不存在）", "attachment; filename=\"missing.txt\""},
};

// Offered in the cookie-session mode, after the others.
const Attachment kCookieAttachments[] = {
    {12, "", "会议纪要.txt（GB18030 编码的名字）", "attachment; filename=\"=?GB18030?B?u+HS6bzN0qoudHh0?=\""},
};

// Offered with --faults only, after the others.
const Attachment kFaultAttachments[] = {
    {8, "cut.bin", "cut.bin（传到一半断开）", "attachment; filename=\"cut.bin\""},
    {10, "%E5%90%8D%E5%AD%97.txt", "名字.txt（跳转后的地址没有名字）", "attachment; filename*=UTF-8''%E5%90%8D%E5%AD%97.txt"},
    {11, "hops.txt", "hops.txt（六次跳转）", "attachment; filename=\"hops.txt\""},
};

const Attachment* findAttachment(int id) {
  for (const Attachment& a : kAttachments) if (a.id == id) return &a;
  for (const Attachment& a : kCookieAttachments) if (a.id == id) return &a;
  for (const Attachment& a : kFaultAttachments) if (a.id == id) return &a;
  return nullptr;
}

// A zip archive (stored, not compressed) of the given files, names in UTF-8.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  std::string directory;
  const auto u16 = [](std::string& to, unsigned value) {
    to += char(value & 0xFF);
    to += char((value >> 8) & 0xFF);
  };
  const auto u32 = [&u16](std::string& to, unsigned long value) {
    u16(to, unsigned(value & 0xFFFF));
    u16(to, unsigned((value >> 16) & 0xFFFF));
  };
  for (const auto& [name, data] : files) {
    const unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    const unsigned long offset = out.size();
    out += "PK\x03\x04";
    u16(out, 20);       // version needed
    u16(out, 0x0800);   // UTF-8 names
    u16(out, 0);        // stored
    u16(out, 0);
    u16(out, 0x21);     // 1980-01-01
    u32(out, crc);
    u32(out, data.size());
    u32(out, data.size());
    u16(out, unsigned(name.size()));
    u16(out, 0);
    out += name + data;
    directory += "PK\x01\x02";
    u16(directory, 20);
    u16(directory, 20);
    u16(directory, 0x0800);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0x21);
    u32(directory, crc);
    u32(directory, data.size());
    u32(directory, data.size());
    u16(directory, unsigned(name.size()));
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u32(directory, 0);
    u32(directory, offset);
    directory += name;
  }
  const unsigned long start = out.size();
  out += directory;
  out += "PK\x05\x06";
  u16(out, 0);
  u16(out, 0);
  u16(out, unsigned(files.size()));
  u16(out, unsigned(files.size()));
  u32(out, directory.size());
  u32(out, start);
  u16(out, 0);
  return out;
}

struct Mail {
  int id;
  const char* from;
  const char* subject;
  const char* body;
};

const Mail kMails[] = {
    {1, "王小明", "第四季度报告", "附件是今年的年度报告，请在周五前阅读。"},
    {2, "李华", "周末聚餐", "周六晚上七点，老地方见。"},
    {3, "系统通知", "欢迎使用 Mivra", "这是开发用的邮件服务器，邮件和附件都是演示数据。"},
};

constexpr char kSessionCookie[] = "mivra_session";

std::string randomHex(size_t bytes) {
  static std::random_device device;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned value = device() & 0xFF;
    out += digits[value >> 4];
    out += digits[value & 0xF];
  }
  return out;
}

// The large attachment's bytes from `offset` on: a pattern that a reader can
// check, byte n being 'a' + (n * 7 + n / 4096) % 26. Made by the page, so that
// the server sends as fast as the network takes them. For offset = 4096 * page + within, (offset * 7 +
// page) % 26 = ((within + 3 * page) * 7) % 26, since 4096 * 7 + 1 = 21 = 3 * 7
// (mod 26): each page is the sequence 'a' + (i * 7) % 26 read from a shifted start.
void largeBytes(std::uint64_t offset, char* out, size_t size) {
  static const std::string base = [] {
    std::string b(4096 + 26, '\0');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + (i * 7) % 26);
    return b;
  }();
  while (size > 0) {
    const std::uint64_t page = offset / 4096;
    const size_t within = offset % 4096;
    const size_t n = std::min<size_t>(size, 4096 - within);
    std::memcpy(out, base.data() + (within + 3 * (page % 26)) % 26, n);
    out += n;
    offset += n;
    size -= n;
  }
}

std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A query parameter as the client wrote it, percent-decoded and nothing more:
// "+" stays "+" (the client sends the account unencoded, "wang+news@…"),
// where the query form would read it as a space.
std::string queryValue(const httplib::Request& request, const std::string& name) {
  const std::string& target = request.target;
  const size_t query = target.find('?');
  if (query == std::string::npos) return {};
  size_t at = query + 1;
  while (at <= target.size()) {
    size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    if (pair.rfind(name + "=", 0) == 0) {
      std::string value;
      const std::string raw = pair.substr(name.size() + 1);
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
          value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += raw[i];
        }
      }
      return value;
    }
    at = end + 1;
  }
  return {};
}

std::string cookieValue(const httplib::Request& request, const std::string& name) {
  const std::string cookies = request.get_header_value("Cookie");
  std::istringstream in(cookies);
  std::string part;
  while (std::getline(in, part, ';')) {
    const auto start = part.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    part = part.substr(start);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
  }
  return {};
}

const char* kStyle = R"(
  body { margin: 0; font-family: "Noto Sans CJK SC", sans-serif; color: #1d1b20; background: #fff; }
  header { height: 56px; background: #673ab7; color: #fff; display: flex; align-items: center; padding: 0 16px;
           font-size: 18px; box-sizing: border-box; }
  h2 { font-size: 15px; color: #5e35b1; margin: 0; padding: 0 16px; height: 32px; line-height: 32px; }
  a.row { display: block; height: 40px; line-height: 40px; padding: 0 16px; width: 520px; box-sizing: border-box;
          color: #311b92; text-decoration: none; border-bottom: 1px solid #ede7f6; white-space: nowrap; }
  a.row:hover, button.row:hover { background: #f3edf7; }
  button.row { display: block; height: 40px; padding: 0 16px; width: 520px; text-align: left; font: inherit;
               color: #311b92; background: none; border: none; border-bottom: 1px solid #ede7f6; cursor: pointer; }
  .mail { padding: 16px; line-height: 1.8; }
)";

std::string page(const std::string& title, const std::string& body) {
  // Sent without a charset: the browser's default encoding decides.
  return "<!DOCTYPE html><html><head><title>" + title + "</title><style>" + kStyle + "</style></head><body>" +
         body + "</body></html>";
}

// The server's own sign-in page: where a visitor without a session is sent.
std::string signInPage() {
  return page("登录", "<header>邮件系统 · 登录</header><form class='mail' method='post' action='/app/login.php'>"
                     "账号 <input name='account'><br><br>密码 <input type='password' name='txtpwd'><br><br>"
                     "<button>登录</button></form>");
}

}  // namespace

MailServer::MailServer(Options options)
    : options_(std::move(options)),
      server_(options_.tlsCertificate.empty()
                  ? std::make_unique<httplib::Server>()
                  : std::make_unique<httplib::SSLServer>(options_.tlsCertificate.c_str(), options_.tlsKey.c_str())) {
  // A connection that idles for a second is closed: once /control/down has
  // stopped the server, the browser's open connections go soon too, and its
  // next request meets a server that is away.
  server_->set_keep_alive_timeout(1);
  routes();
}

int MailServer::bind() {
  if (options_.port == 0) {
    boundPort_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    boundPort_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  return boundPort_;
}

void MailServer::listen() {
  for (;;) {
    server_->listen_after_bind();
    const int pause = downFor_.exchange(0);
    if (stopping_ || pause <= 0) return;
    log("refusing connections for " + std::to_string(pause) + " s");
    std::this_thread::sleep_for(std::chrono::seconds(pause));
    if (stopping_ || !server_->bind_to_port("127.0.0.1", boundPort_)) return;
    log("serving again");
  }
}

void MailServer::stop() {
  stopping_ = true;
  server_->stop();
}

std::optional<std::string> MailServer::attachmentBytes(int id) {
  switch (id) {
    case 1:
      return std::string("年度报告\n\n一、收入稳步增长。\n二、新产品按时上线。\n三、明年继续努力。\n");
    case 2:
      return std::string("Notes, version 2: a name with a plus sign and a space.\n");
    case 3:
      return std::string("A file whose name carries an encoded slash.\n");
    case 5: {
      std::string text;
      for (int i = 0; i < 2000; ++i) text += "这一行会被压缩传输。 line " + std::to_string(i) + "\n";
      return text;
    }
    case 6:
      return std::string("Reached through a redirect.\n");
    case 10:
      return std::string("名字只在跳转前的链接里。\n");
    case 11:
      return std::string("");
    case 12:
      return std::string("会议纪要\n\n一、下周一上午十点开会。\n二、请带上季度报告。\n");
    default:
      return std::nullopt;
  }
}

std::string MailServer::mailsZip(const std::vector<int>& ids) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int id : ids) {
    for (const Mail& mail : kMails) {
      if (mail.id != id) continue;
      files.emplace_back(std::string(mail.subject) + ".eml", std::string("From: ") + mail.from + "\r\nSubject: " +
                                                                 mail.subject + "\r\n\r\n" + mail.body + "\r\n");
    }
  }
  return zipOf(files);
}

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

void MailServer::log(const std::string& line) const {
  if (!options_.quiet) std::fprintf(stderr, "mivra-devserver: %s\n", line.c_str());
}

void MailServer::serveAttachment(int id, const httplib::Request& request, httplib::Response& response) const {
  if (id == 4) {
    const std::uint64_t size = options_.largeSize;
    const std::uint64_t rate = options_.largeRate;
    response.set_content_provider(size, "application/octet-stream",
                                  [rate](size_t offset, size_t length, httplib::DataSink& sink) {
                                    std::string block(std::min<size_t>(length, 64 * 1024), '\0');
                                    largeBytes(offset, block.data(), block.size());
                                    if (rate > 0) {
                                      std::this_thread::sleep_for(std::chrono::microseconds(
                                          block.size() * 1000000ull / rate));
                                    }
                                    return sink.write(block.data(), block.size());
                                  });
    return;
  }
  if (id == 8) {
    // Declares 1 MiB, sends 64 KiB, then drops the connection.
    response.set_content_provider(1 << 20, "application/octet-stream",
                                  [](size_t, size_t, httplib::DataSink& sink) {
                                    const std::string block(64 * 1024, 'c');
                                    sink.write(block.data(), block.size());
                                    return false;  // and the connection closes
                                  });
    return;
  }
  // The missing file is missing for the client's own download; the web view's
  // request (by session cookie) still sees an attachment, so that it hands over.
  const auto bytes = id == 7 && !request.has_param("ClientToken") ? std::optional<std::string>("") : attachmentBytes(id);
  if (!bytes) {
    response.status = 404;
    return;
  }
  if (id == 5) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content(testsupport::gzip(*bytes), "application/octet-stream");
    return;
  }
  response.set_content(*bytes, "application/octet-stream");
}

void MailServer::routes() {
  server_->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    log(request.method + " " + request.path + " " + std::to_string(response.status));  // never the query
  });

  server_->Post("/app/login.php", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string account = request.get_param_value("account");
    const std::string password = request.get_param_value("txtpwd");
    if (request.get_param_value("txtname").empty() || account != options_.account ||
        password != options_.password) {
      response.set_content(R"({"error":"账号或密码错误"})", "text/html");
      return;
    }
    const std::string token = issueToken(account);
    if (!options_.tokenLog.empty()) std::ofstream(options_.tokenLog, std::ios::app) << token << "\n";
    response.set_content(R"({"ClientToken":")" + token + R"("})", "text/html");
  });

  server_->Get("/src/boxList.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (!request.has_param("ClientToken") || !validToken(request)) {
      response.status = 403;
      response.set_header("Cache-Control", "no-store");
      response.set_content(page("403", "<header>403 没有权限</header>"), "text/html");
      return;
    }
    const std::string account = queryValue(request, "username");
    const std::string session = randomHex(16);
    {
      std::lock_guard lock(mutex_);
      sessions_[session] = {account, std::chrono::steady_clock::now()};
    }
    response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session + "; Path=/; HttpOnly");
    response.set_header("Cache-Control", "no-store");
    std::string body = "<header>收件箱 · " + escapeHtml(account) + "</header><h2>附件</h2>";
    const bool cookies = options_.cookieSession;
    const auto row = [&body, cookies](const Attachment& attachment) {
      // With the session in the cookie, the link names no file, as in real web-mail.
      const std::string href = cookies ? "/src/get.php?_uid=" + std::to_string(attachment.id) + "&amp;_part=2"
                                       : "/src/download.php?id=" + std::to_string(attachment.id) +
                                             "&filename=" + attachment.encodedName;
      body += "<a class='row' id='attachment" + std::to_string(attachment.id) + "' href='" + href + "'>" +
              escapeHtml(attachment.label) + "</a>";
    };
    for (const Attachment& attachment : kAttachments) row(attachment);
    if (cookies) {
      for (const Attachment& attachment : kCookieAttachments) row(attachment);
    }
    if (options_.faults) {
      for (const Attachment& attachment : kFaultAttachments) row(attachment);
    }
    if (cookies) {
      // All mails as one zip: a posted form, whose answer a second request
      // (a GET) would not give.
      body += "<form id='zipform' method='post' action='/src/zip.php'>";
      for (const Mail& mail : kMails) body += "<input type='hidden' name='id' value='" + std::to_string(mail.id) + "'>";
      body += "<button class='row' id='zip'>全部邮件打包下载（zip，表单提交）</button></form>";
    }
    body += "<h2>邮件</h2>";
    for (const Mail& mail : kMails) {
      body += "<a class='row' id='mail" + std::to_string(mail.id) + "' href='/src/read.php?id=" +
              std::to_string(mail.id) + "'>" + mail.from + " — " + mail.subject + "</a>";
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

    // The page reports its own address on the console, token and all.
    body += "<script>console.log('收件箱已打开: ' + location.href)</script>";
    response.set_content(page("收件箱", body), "text/html");
  });

  // Pages other than the mailbox send a visitor without a session to the
  // server's own sign-in page, as web-mail servers do.
  const auto signInFirst = [this](const httplib::Request& request, httplib::Response& response) {
    if (validToken(request)) return false;
    response.set_redirect("/index.php");
    return true;
  };

  server_->Get("/index.php", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(signInPage(), "text/html");
  });

  server_->Get("/src/logout.php", [this](const httplib::Request& request, httplib::Response& response) {
    endSession(request);
    response.set_redirect("/index.php");
  });

  server_->Get("/src/secure.php", [](const httplib::Request&, httplib::Response& response) {
    response.status = 401;
    response.set_header("WWW-Authenticate", "Basic realm=\"mivra-devserver\"");
    response.set_content(page("401", "<header>401 需要身份验证</header>"), "text/html");
  });

  server_->Get("/src/raw.php", [signInFirst](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Cache-Control", "no-store");
    response.set_content(page("原始邮件", std::string("<header>原始邮件</header><pre class='mail'>From: 王小明\n"
                                                      "Subject: 第四季度报告\n\n") +
                                           kMails[0].body +
                                           "</pre><div class='mail'><button id='close' autofocus "
                                           "onclick='window.close()'>关闭窗口</button></div>"),
                         "text/html");
  });

  server_->Get("/src/print.php", [signInFirst](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Cache-Control", "no-store");
    response.set_content(page("打印预览", std::string("<header>") + kMails[0].subject + "</header><div class='mail'>" +
                                           kMails[0].body + "</div><script>window.print(); window.close();</script>"),
                         "text/html");
  });

  server_->Get("/control/down", [this](const httplib::Request& request, httplib::Response& response) {
    const int seconds = std::atoi(request.get_param_value("seconds").c_str());
    response.set_content("down for " + std::to_string(seconds) + " s\n", "text/plain");
    downFor_ = std::max(seconds, 1);
    // Stopped from outside the request, which must finish first.
    std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      server_->stop();
    }).detach();
  });

  server_->Get("/control/expire", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    tokens_.clear();
    sessions_.clear();
    response.set_content("all sessions ended\n", "text/plain");
  });

  server_->Get("/src/read.php", [this, signInFirst](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    const int id = std::atoi(request.get_param_value("id").c_str());
    for (const Mail& mail : kMails) {
      if (mail.id != id) continue;
      response.set_header("Cache-Control", "no-store");
      response.set_content(page(mail.subject, std::string("<header>") + mail.subject + "</header><div class='mail'>" +
                                                  "发件人：" + mail.from + "<br><br>" + mail.body +
                                                  "<br><br><a id='about' target='_blank' href='/src/about.php'>"
                                                  "关于这个服务器</a><br><br><button id='delete' onclick=\"if "
                                                  "(confirm('确定要删除这封邮件吗？')) { alert('邮件已删除（演示）');"
                                                  " history.back(); }\">删除</button></div>"),
                           "text/html");
      return;
    }
    response.status = 404;
  });

  server_->Get("/src/about.php", [signInFirst](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_content(page("关于", "<header>关于</header><div class='mail'>mivra-devserver：只在 127.0.0.1 "
                                       "上运行的开发用邮件服务器。</div>"),
                         "text/html");
  });

  server_->Get("/outside", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(page("另一个网站", "<header>另一个网站</header><div class='mail'>这一页不属于邮件服务器。</div>"),
                         "text/html");
  });

  // The cookie-session mode: the session by its cookie alone; without it, the
  // sign-in page, with 200, as such servers answer.
  const auto cookieSessionOr = [this](const httplib::Request& request, httplib::Response& response) {
    if (validSession(request)) return true;
    response.set_header("Cache-Control", "no-store");
    response.set_content(signInPage(), "text/html");
    return false;
  };

  const auto part = [this, cookieSessionOr](const httplib::Request& request, httplib::Response& response) {
    if (!cookieSessionOr(request, response)) return;
    const int id = std::atoi(request.get_param_value("_uid").c_str());
    const Attachment* attachment = findAttachment(id);
    if (!attachment) {
      response.status = 404;
      return;
    }
    if (id == 6 && request.path == "/src/get.php") {
      response.set_redirect("/src/part.php?_uid=6&_part=2");
      return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Disposition", attachment->disposition);
    serveAttachment(id, request, response);
  };
  server_->Get("/src/get.php", part);
  server_->Get("/src/part.php", part);

  server_->Post("/src/zip.php", [cookieSessionOr](const httplib::Request& request, httplib::Response& response) {
    if (!cookieSessionOr(request, response)) return;
    std::vector<int> ids;
    for (size_t i = 0; i < request.get_param_value_count("id"); ++i) {
      ids.push_back(std::atoi(request.get_param_value("id", i).c_str()));
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Disposition", "attachment; filename=\"mails.zip\"");
    response.set_content(mailsZip(ids), "application/zip");
  });

  const auto download = [this](const httplib::Request& request, httplib::Response& response) {
    if (!validToken(request)) {
      response.status = 403;
      return;
    }
    const int id = std::atoi(request.get_param_value("id").c_str());
    response.set_header("Content-Disposition", "attachment");
    response.set_header("Cache-Control", "no-store");
    if (id == 11 && request.has_param("ClientToken")) {
      // For the client's own download: redirects without end; the client gives up
      // after the five it follows. (The web view's request, by session cookie,
      // sees an attachment.)
      const int hop = request.has_param("hop") ? std::atoi(request.get_param_value("hop").c_str()) : 0;
      std::string target = "/src/file.php?id=11&hop=" + std::to_string(hop + 1);
      for (const char* key : {"ClientToken", "username"}) target += std::string("&") + key + "=" + request.get_param_value(key);
      response.set_redirect(target);
      return;
    }
    if ((id == 6 || id == 10) && request.path == "/src/download.php") {
      std::string target = "/src/file.php?id=" + std::to_string(id);
      for (const char* key : {"ClientToken", "username"}) {
        if (request.has_param(key)) target += std::string("&") + key + "=" + request.get_param_value(key);
      }
      response.set_redirect(target);
      return;
    }
    serveAttachment(id, request, response);
  };
  server_->Get("/src/download.php", download);
  server_->Get("/src/file.php", download);
}

}  // namespace devserver
