#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace devserver {

struct Options {
  int port = 0;  // 0: any free port
  std::string account = "demo@mivra.test";
  std::string password = "mivra-demo";
  std::uint64_t largeSize = 64ull << 20;  // bytes of the generated large attachment
  std::uint64_t largeRate = 0;            // its pace in bytes per second; 0: as fast as it goes
  bool quiet = false;
  bool faults = false;  // also offer the attachments that fail (for tests)
  std::string tokenLog;  // file to which each issued token is appended (for tests)
};

// One attachment of the demo mailbox.
struct Attachment {
  int id;
  std::string encodedName;  // as it stands in the link's filename= parameter
  std::string label;
};

// A web-mail server for development: the login endpoint, a mailbox in Chinese
// with attachments, and a few pages to navigate. Listens on 127.0.0.1 only.
class MailServer {
 public:
  explicit MailServer(Options options);

  // Binds to 127.0.0.1 and the configured port; returns the port, or -1.
  int bind();
  void listen();  // serves until stop()
  void stop();

  // The bytes of attachment `id` (as the download serves them, before any
  // content encoding), or nothing for an unknown id or the large one.
  static std::optional<std::string> attachmentBytes(int id);

 private:
  void routes();
  std::string issueToken(const std::string& account);
  bool validToken(const httplib::Request& request) const;
  void log(const std::string& line) const;

  Options options_;
  int boundPort_ = -1;
  httplib::Server server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> tokens_;    // token → account
  std::map<std::string, std::string> sessions_;  // session cookie → account
};

}  // namespace devserver
