/*
 * Helpers that the route handlers of the mail server build on: random identifiers, escaping for
 * HTML and for scripts, reading of requests and mail addresses, and the shell of each page. On the
 * way in, text is first split at its raw delimiters and only then percent-decoded, so an encoded
 * delimiter stays part of its value. On the way out, values are escaped before they enter markup
 * that page() wraps. The one state kept between calls is the random source, which is guarded by
 * its own mutex.
 */
#include "site.h"

#include <cctype>
#include <mutex>
#include <random>
#include <sstream>

namespace devserver {

std::string randomHex(size_t bytes) {
  static std::random_device device;
  static std::mutex mutex;
  // Handlers can run on several threads at once and share the one device, so the lock is held
  // until all bytes are drawn.
  std::lock_guard lock(mutex);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned value = device() & 0xFF;
    // High half first: the byte 0xAB gives "a" then "b", so 16 bytes make 32 digits.
    out += digits[value >> 4];
    out += digits[value & 0xF];
  }
  return out;
}

std::string escapeHtml(const std::string& text) {
  std::string out;
  // A single pass over the input, so the ampersands that the replacements bring in are not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string jsString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      // Without this, a mail text holding a closing script tag would end the script element in the
      // middle of the string, since the HTML parser looks for that tag before any JavaScript is
      // read.
      case '<':
        out += "\\x3c";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

namespace {

// `raw` with its %XX escapes decoded (an escape that is not one stays).
std::string percentDecoded(const std::string& raw) {
  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Both digits must lie within the text, so "100%" and "%4" pass through unchanged. The casts
    // matter because isxdigit is undefined for negative values, which UTF-8 bytes can be in a
    // signed char.
    if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      // Together with the loop's own step this skips the whole escape, and decoded output is never
      // read again: "%2541" becomes "%41", not "A".
      i += 2;
    } else {
      value += raw[i];
    }
  }
  return value;
}

}  // namespace

std::string queryValue(const httplib::Request& request, const std::string& name) {
  const std::string& target = request.target;
  const size_t query = target.find('?');
  if (query == std::string::npos) return {};
  size_t at = query + 1;
  // The bound includes size() itself, where an empty last pair is looked at; the step after it
  // ends the loop.
  while (at <= target.size()) {
    size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    // The first match wins, and the name is compared undecoded. An absent parameter and an empty
    // one both come back as an empty string.
    if (pair.rfind(name + "=", 0) == 0) return percentDecoded(pair.substr(name.size() + 1));
    at = end + 1;
  }
  return {};
}

namespace {

// Appends to what the list already holds, dropping empty parts: "a@x,,b@x" becomes "a@x, b@x".
// Decoding follows the split, so "%2C" stays inside one address.
void addAddresses(std::string& list, const std::string& raw) {
  std::istringstream in(raw);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (part.empty()) continue;
    if (!list.empty()) list += ", ";
    list += percentDecoded(part);
  }
}

}  // namespace

MailtoFields mailtoFields(const std::string& address) {
  MailtoFields fields;
  if (address.size() < 7 || address.compare(0, 7, "mailto:") != 0) return fields;
  const std::string rest = address.substr(7);
  const size_t question = rest.find('?');
  // With no question mark the position is npos, and substr then takes the whole rest as addresses.
  addAddresses(fields.to, rest.substr(0, question));
  if (question == std::string::npos) return fields;
  std::istringstream in(rest.substr(question + 1));
  std::string field;
  while (std::getline(in, field, '&')) {
    const size_t equals = field.find('=');
    const std::string name = field.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : field.substr(equals + 1);
    // Repeated address fields add to the list, while a repeated subject or body replaces the
    // earlier one.
    if (name == "to") addAddresses(fields.to, value);
    if (name == "cc") addAddresses(fields.cc, value);
    if (name == "subject") fields.subject = percentDecoded(value);
    if (name == "body") fields.body = percentDecoded(value);
  }
  return fields;
}

std::string cookieValue(const httplib::Request& request, const std::string& name) {
  const std::string cookies = request.get_header_value("Cookie");
  std::istringstream in(cookies);
  std::string part;
  while (std::getline(in, part, ';')) {
    // Browsers separate cookies with "; ", so every name after the first starts with a space that
    // would defeat the prefix comparison.
    const auto start = part.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    part = part.substr(start);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
  }
  return {};
}

namespace {

// Fixed heights, with borders counted in, make positions predictable: below the 56px header and
// one 32px heading, the first row starts at 88px and the next at 128px.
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

}  // namespace

// Title and body go in as they are, so callers must escape whatever came from a request.
std::string page(const std::string& title, const std::string& body) {
  // Sent without a charset: the browser's default encoding decides.
  return "<!DOCTYPE html><html><head><title>" + title + "</title><style>" + kStyle + "</style></head><body>" + body +
         "</body></html>";
}

std::string signInPage(const std::string& notice, bool generated) {
  const std::string shown =
      notice.empty() ? std::string() : "<div class='mail' id='notice'>" + escapeHtml(notice) + "</div>";
  if (!generated) {
    return page("登录", "<header>邮件系统 · 登录</header>" + shown +
                            "<form class='mail' method='post' action='/app/login.php'>"
                            "账号 <input name='account'><br><br>密码 <input type='password' name='txtpwd'><br><br>"
                            "<button>登录</button></form>");
  }
  // Names as a component framework numbers its fields, new on every page.
  const std::string prefix = "3." + std::to_string(std::stoul(randomHex(2), nullptr, 16)) + ".1.";
  return page("登录", "<header>邮件系统</header>" + shown + "<form class='mail' name='" + prefix +
                          "0' method='post' action='/app/connect'>"
                          "<div>用户名</div><input name='" +
                          prefix +
                          "3.1.1' id='input_0'><br><br>"
                          "<div>密码</div><input type='password' name='" +
                          prefix +
                          "3.3.1' id='input_1'><br><br>"
                          "<button type='button'>连接</button></form>"
                          "<div style='display:none' role='dialog'><form><input type='password' name='" +
                          prefix + "7.1'><button>解锁</button></form></div>");
}

}  // namespace devserver
