#pragma once

// What the development server's parts share: the demo mails, the look of
// its pages, and the reading of requests.

#include <httplib.h>

#include <string>

namespace devserver {

struct Mail {
  int id;
  const char* from;
  const char* subject;
  const char* body;
};

inline const Mail kMails[] = {
    {1, "王小明", "第四季度报告", "附件是今年的年度报告，请在周五前阅读。"},
    {2, "李华", "周末聚餐", "周六晚上七点，老地方见。"},
    {3, "系统通知", "欢迎使用 Mivra", "这是开发用的邮件服务器，邮件和附件都是演示数据。"},
};

inline constexpr char kSessionCookie[] = "mivra_session";

// What a mail address (mailto:, RFC 6068) asks for, decoded; addresses
// joined by ", ".
struct MailtoFields {
  std::string to, cc, subject, body;
};
MailtoFields mailtoFields(const std::string& address);

// `bytes` random bytes as hexadecimal digits.
std::string randomHex(size_t bytes);
std::string escapeHtml(const std::string& text);
// `text` as a JavaScript string literal, to stand in a page's script.
std::string jsString(const std::string& text);
// A query parameter as the client wrote it, percent-decoded and nothing more:
// "+" stays "+" (the client sends the account unencoded, "wang+news@…"),
// where the query form would read it as a space.
std::string queryValue(const httplib::Request& request, const std::string& name);
std::string cookieValue(const httplib::Request& request, const std::string& name);
// A page in the server's style.
std::string page(const std::string& title, const std::string& body);
// The server's own sign-in page: where a visitor without a session is sent;
// with `notice` above its form. With `generated`, in a framework's shape:
// field names that it made up, no hints, and a hidden dialog of its own
// with a password field.
std::string signInPage(const std::string& notice = {}, bool generated = false);

}  // namespace devserver
