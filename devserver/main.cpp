// mivra-devserver: a development mail server for Mivra on 127.0.0.1.

#include "mail_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The signal handlers reach the server through this pointer: std::signal takes a plain function
// pointer, so its lambdas can capture nothing. It points at a local of main(), which owns the
// server, and stays null until the port is bound.
devserver::MailServer* running = nullptr;

// The caller picks the stream: standard output when help was asked for, standard error when the
// arguments were wrong. The defaults named in the text are typed by hand, so a change in Options
// has to be repeated here; 67108864, for example, is the 64ull << 20 of largeSize.
void usage(FILE* out) {
  std::fputs("usage: mivra-devserver [--port N] [--account A] [--password P] [--large-bytes N] [--large-rate N]\n"
             "                       [--session-ttl S] [--cookie-session] [--cookie-path P] [--poll-seconds S]\n"
             "                       [--tls-cert F --tls-key F] [--http-user U] [--http-password P]\n"
             "                       [--token-log F] [--faults] [--data-mib N] [--generated-names]\n"
             "                       [--signin-in-place] [--mailbox-page NAME] [--quiet]\n"
             "       mivra-devserver --dump ID\n"
             "\n"
             "A development mail server for Mivra, on 127.0.0.1 only.\n"
             "  --port N         port to listen on; 0 (the default) picks a free one\n"
             "  --account A      the demo account (default demo@mivra.test)\n"
             "  --password P     its password (default mivra-demo)\n"
             "  --large-bytes N  size of the generated large attachment (default 67108864)\n"
             "  --large-rate N   send it at N bytes per second (default: as fast as it goes)\n"
             "  --faults         also offer attachments that fail: a body cut short, a name\n"
             "                   behind a redirect\n"
             "  --session-ttl S  a session ends S seconds after its sign-in (default: never)\n"
             "  --cookie-session the session lives in a cookie only: attachment links name no\n"
             "                   file (Content-Disposition does), the mailbox offers a posted\n"
             "                   form that answers a zip, and a fetch without the session's\n"
             "                   cookie gets the sign-in page with status 200\n"
             "  --cookie-path P  the session cookie's path (default /), e.g. /src/\n"
             "  --poll-seconds S how often the mailbox page asks whether its session lives (default 5)\n"
             "  --tls-cert F, --tls-key F  serve https with this certificate and key (PEM)\n"
             "  --http-user U, --http-password P  who may open the page behind HTTP authentication\n"
             "                   (default web / mivra-web)\n"
             "  --data-mib N     size of the data: file that a frame of the second site offers\n"
             "                   on /src/traps.php (default 3)\n"
             "  --generated-names  the sign-in page as a component framework makes it: field\n"
             "                   names it numbered, no hints, and a hidden dialog of its own with a\n"
             "                   password field\n"
             "  --signin-in-place  a page asked for without a session answers with the sign-in\n"
             "                   page itself (200), not a redirect to it\n"
             "  --mailbox-page NAME  the mailbox sends its visitor on to /src/NAME.php: engine (what\n"
             "                   the web engine lets a page do, said on its console; a click plays a\n"
             "                   tone) or heavy (thousands of rows that its script builds)\n"
             "  --quiet          no request log\n"
             "  --token-log F    append each issued client token to file F (for tests)\n"
             "  --dump ID        write attachment ID's bytes to standard output and exit\n"
             "  --dump zip       write the zip that the posted form answers for all mails\n"
             "  --dump eml       write the first mail as the page's .eml download builds it\n"
             "On start it prints the port it listens on as the first line of standard output.\n"
             "\n"
             "For trying what goes wrong: the mailbox links to a sign-out, a page behind HTTP\n"
             "authentication and two pages that open in a window of their own, and has a 刷新\n"
             "and a 注销 that each send a background request and then move the page by script;\n"
             "  GET /control/expire       ends every session at once\n"
             "  GET /control/down?seconds=N  refuses connections for N seconds, then serves again\n"
             "  GET /control/count?id=N   how many times attachment N has been served (0: the zip form)\n"
             "  GET /control/password?new=P  the demo password is P from now on\n"
             "  GET /control/late-form?mode=add|replace|off  a mail's page, a moment after its load,\n"
             "                   builds a sign-in form into itself, or in place of its content\n"
             "  GET /control/login-redirect?to=U[&status=N]  the login answers with a redirect to U\n"
             "                   (307 by default; not a request with \"redirected\" in its\n"
             "                   address); without to, it answers itself again\n"
             "  GET /control/poll?on=0|1  whether the mailbox page's periodic request sees an ended session\n",
             out);
}

}  // namespace

// Parses the arguments into Options, then binds, prints the port, installs the signal handlers and
// serves until one of them stops the server. --dump and --help finish inside the parsing loop,
// before a server exists. The exit status is 0 after a normal stop, a dump or help, 1 when the
// port cannot be bound or an attachment has no bytes to dump, and 2 for wrong usage.
int main(int argc, char** argv) {
  devserver::Options options;
  // Starts at 1 because argv[0] is the program's name. Each option overwrites its field, so of a
  // repeated option the last one counts.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and moves the loop's own index past it, which is
    // why it captures by reference. For "--port 8080 --quiet", i goes from 1 to 2 here, and the
    // loop's ++i then lands on --quiet at 3. The next argument is taken whatever it looks like:
    // "--account --quiet" sets the account to "--quiet".
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage(stderr);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      options.port = std::stoi(value());
    } else if (arg == "--account") {
      options.account = value();
    } else if (arg == "--password") {
      options.password = value();
    } else if (arg == "--large-bytes") {
      options.largeSize = std::stoull(value());
    } else if (arg == "--large-rate") {
      options.largeRate = std::stoull(value());
    } else if (arg == "--token-log") {
      options.tokenLog = value();
    } else if (arg == "--session-ttl") {
      options.sessionTtl = std::stoi(value());
    } else if (arg == "--tls-cert") {
      // mailBase() writes https as soon as this path is not empty, without looking at the key.
      options.tlsCertificate = value();
    } else if (arg == "--tls-key") {
      options.tlsKey = value();
    } else if (arg == "--poll-seconds") {
      options.pollSeconds = std::stoi(value());
    } else if (arg == "--http-user") {
      options.httpUser = value();
    } else if (arg == "--http-password") {
      options.httpPassword = value();
    } else if (arg == "--cookie-path") {
      options.cookiePath = value();
    } else if (arg == "--cookie-session") {
      // A switch must not call value(), or it would swallow the option that follows it.
      options.cookieSession = true;
    } else if (arg == "--faults") {
      options.faults = true;
    } else if (arg == "--data-mib") {
      // The pages that offer the file clamp this to 3 to 1024, so 1 still gives 3 MiB, and a mib
      // parameter in their address overrides it for that request.
      options.dataMib = std::stoi(value());
    } else if (arg == "--generated-names") {
      options.generatedNames = true;
    } else if (arg == "--signin-in-place") {
      options.signInInPlace = true;
    } else if (arg == "--mailbox-page") {
      options.mailboxPage = value();
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--dump") {
      // A dump acts at once: arguments after it are never read, and options before it have no
      // effect on the bytes, since the functions called here are static and see no Options.
      const std::string what = value();
      if (what == "eml") {
        const std::string eml = devserver::MailServer::mailText(1);
        std::fwrite(eml.data(), 1, eml.size(), stdout);
        return 0;
      }
      if (what == "zip") {
        const std::string zip = devserver::MailServer::mailsZip({1, 2, 3});
        std::fwrite(zip.data(), 1, zip.size(), stdout);
        return 0;
      }
      // Both words have to be handled before this line, because std::stoi throws on text that does
      // not start with a number.
      const auto bytes = devserver::MailServer::attachmentBytes(std::stoi(what));
      // An unknown id and the large attachment both give an empty optional; nothing is written
      // then, and only the status tells.
      if (!bytes) return 1;
      // Written by length, not as a C string, so zero bytes in an attachment come through.
      std::fwrite(bytes->data(), 1, bytes->size(), stdout);
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else {
      usage(stderr);
      return 2;
    }
  }

  // The constructor takes its Options by value, so the local copy still holds the requested port
  // for the error message below.
  devserver::MailServer server(options);
  const int port = server.bind();
  if (port < 0) {
    std::fprintf(stderr, "mivra-devserver: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  // Prints the port that bind() returned, not the requested one: with --port 0 the number is known
  // only now.
  std::printf("%d\n", port);
  // Standard output into a pipe is buffered, and listen() does not return while the server runs;
  // without the flush, a program waiting for the port would not get its line.
  std::fflush(stdout);
  // Set before the handlers are installed, since they dereference it without a check.
  running = &server;
  std::signal(SIGTERM, [](int) { running->stop(); });
  std::signal(SIGINT, [](int) { running->stop(); });
  // Blocks until a handler calls stop(), so ending the server by SIGTERM or SIGINT leads to the
  // normal return below.
  server.listen();
  return 0;
}
