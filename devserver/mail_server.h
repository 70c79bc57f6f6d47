#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

struct Options {
  int port = 0;  // 0: any free port
  std::string account = "demo@mivra.test";
  std::string password = "mivra-demo";
  std::uint64_t largeSize = 64ull << 20;  // bytes of the generated large attachment
  std::uint64_t largeRate = 0;            // its pace in bytes per second; 0: as fast as it goes
  bool quiet = false;
  bool faults = false;   // also offer the attachments that fail (for tests)
  std::string tokenLog;  // file to which each issued token is appended (for tests)
  int sessionTtl = 0;    // seconds a token and its session cookie live; 0: until the server stops
  int pollSeconds = 5;   // how often the mailbox page asks whether its session still lives
  // The session lives in the cookie only, as in many web-mail servers: the
  // attachment links name no file (the answer's Content-Disposition does),
  // the mailbox offers a posted form that answers a zip, and a fetch without
  // the session's cookie gets the sign-in page with 200.
  bool cookieSession = false;
  // The path of the session cookie; one narrower than "/" (as some web-mails
  // scope theirs to the application's folder) reaches only the pages below it.
  std::string cookiePath = "/";
  // The user and password of the page behind HTTP authentication.
  std::string httpUser = "web";
  std::string httpPassword = "mivra-web";
  int dataMib = 3;  // the data: file that a frame of the second site offers
  // The sign-in page in a framework's shape: field names that the framework
  // generated, no hints, and a hidden dialog with a password field of its own.
  bool generatedNames = false;
  // A page asked for without a session is answered with the sign-in page
  // itself (200), not sent there by a redirect.
  bool signInInPlace = false;
  // Serve https with this certificate and key (PEM files); http without.
  std::string tlsCertificate;
  std::string tlsKey;
  // Where the mailbox (boxList.php, once its token is taken) sends its
  // visitor instead of showing itself: "engine" (the web engine's probe page)
  // or "heavy" (a mailbox of thousands of rows); empty: nowhere.
  std::string mailboxPage;
};

// One attachment of the demo mailbox.
struct Attachment {
  int id;
  std::string encodedName;  // as it stands in the link's filename= parameter
  std::string label;
  std::string disposition;  // its Content-Disposition in the cookie-session mode
};

// A web-mail server for development: the login endpoint, a mailbox in Chinese
// with attachments, and a few pages to navigate. Listens on 127.0.0.1 only.
//
// For trying what a user meets beyond a good day, it also has: sessions that
// end (a lifetime, a sign-out link, /control/expire ends them all), a page
// behind HTTP authentication, pages that open in a window of their own (one
// prints and closes itself), downloads that the page builds itself (blob:,
// data:) or opens in a window of their own, /control/down?seconds=N, after
// which it refuses connections for N seconds and then serves again, its
// sessions kept, /control/count?id=N, how often attachment N was served, and
// /control/password?new=P, which changes the demo password,
// /control/poll?on=0|1, whether the page's periodic request sees an ended
// session, /control/newmail?count=N, which adds N unread mails (the mailbox's
// title carries the count, "(3) 收件箱 - …", and keeps it current; opening a
// mail lowers it), and /control/hang?seconds=N, after which it takes requests and
// answers none for N seconds (a server that accepts and never answers). A
// second port is another site: a single sign-on that comes back, a pop-up
// that reaches for the mailbox through window.opener, a frame that speaks
// up. The page behind HTTP authentication takes a known user. Its mailbox page
// asks every few seconds whether the session lives, and goes to the sign-in
// page by itself once it does not; it links to a sign-out by script, a
// password change and a mail being written, which asks before it is left.
class MailServer {
 public:
  explicit MailServer(Options options);

  // Binds to 127.0.0.1 and the configured port (and the other site to a
  // free port); returns the port, or -1.
  int bind();
  void listen();  // serves until stop(), through the pauses of /control/down
  void stop();

  // The bytes of attachment `id` (as the download serves them, before any
  // content encoding), or nothing for an unknown id or the large one.
  static std::optional<std::string> attachmentBytes(int id);
  // The zip that the posted form answers for the mails `ids`.
  static std::string mailsZip(const std::vector<int>& ids);
  // Mail `id` as a message file (.eml).
  static std::string mailText(int id);

 private:
  // The routes, by what they serve (mail_server.cpp, sessions.cpp,
  // pages.cpp, attachments.cpp, control.cpp).
  void routes();
  void sessionRoutes();
  void pageRoutes();
  void attachmentRoutes();
  void controlRoutes();
  void otherSiteRoutes();
  void engineProbeRoutes();

  // The mail server's own address, and the other site's (another origin).
  std::string mailBase() const;
  std::string otherBase() const;
  // The mailbox page's title, with the unread count while there is one.
  std::string mailboxTitle() const;
  // The mailbox's rows that lead to the other site.
  std::string otherSiteRows() const;
  // The frames of the other site that /src/traps.php shows, and each one's page.
  static const char* const kTraps[15];
  std::string trapPage(const std::string& trap, int mib) const;
  // While /control/hang holds, a request waits without an answer.
  void hangWhileAsked() const;

  // Sign-in and sessions.
  std::string issueToken(const std::string& account);
  bool validToken(const httplib::Request& request) const;
  bool validSession(const httplib::Request& request) const;
  void endSession(const httplib::Request& request);
  std::string currentPassword() const;
  void setPassword(const std::string& password);
  // A session cookie for `account`; its Set-Cookie value.
  std::string startSession(const std::string& account);
  // Without a valid token or session: a redirect to the sign-in page, and true.
  bool signInFirst(const httplib::Request& request, httplib::Response& response) const;
  // With a valid session cookie: true; without, the sign-in page with 200.
  bool cookieSessionOr(const httplib::Request& request, httplib::Response& response) const;

  // Pages: the mailbox's column of more ways to download, and of the
  // session's ends and pages that keep work (a sign-out by script, a
  // password change, a mail being written).
  std::string moreDownloads() const;
  std::string moreSessionPages() const;

  // Attachments.
  // The mailbox's rows of attachment links (and the zip form in the
  // cookie-session mode).
  std::string attachmentLinks() const;
  // The body of attachment `id` (the large one at its pace, the faulty ones as
  // they fail), counted; the caller has checked the session and set the headers.
  void serveAttachment(int id, httplib::Response& response) const;
  // How many times attachment `id` has been served.
  int servedCount(int id) const;

  void log(const std::string& line) const;

  struct Session {
    std::string account;
    std::chrono::steady_clock::time_point issued;
  };
  bool alive(const Session& session) const;

  Options options_;
  int boundPort_ = -1;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<httplib::Server> other_;  // another site, on a port of its own
  int otherPort_ = -1;
  mutable std::mutex mutex_;
  std::map<std::string, Session> tokens_;    // token → account
  std::map<std::string, Session> sessions_;  // session cookie → account
  mutable std::map<int, int> served_;        // attachment → times served
  std::string password_;                     // the demo password now (/control/password changes it)
  std::atomic<int> downFor_{0};              // seconds of refusing connections, asked for
  // Where the login answers with a redirect instead (empty: it answers itself),
  // and with which status; under mutex_.
  std::string loginRedirect_;
  int loginRedirectStatus_ = 307;
  // What a mail's page does a moment after its load (/control/late-form):
  // "add" builds a sign-in form into the page, "replace" puts one in place of
  // its content; empty: nothing. Under mutex_.
  std::string lateForm_;
  std::atomic<bool> pollTells_{true};  // the mailbox page's periodic request tells an ended session
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> hangUntil_{0};  // steady clock, milliseconds: requests wait until then
  std::atomic<int> unread_{0};              // unread mails: the mailbox's title says how many
};

}  // namespace devserver
