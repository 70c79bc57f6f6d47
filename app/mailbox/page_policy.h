#pragma once

// What the mailbox makes of what its pages do.

#include "toolkit/web_view.h"

#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace mivra {

// What a failed main-frame load means for the mailbox.
enum class LoadVerdict {
  Ignore,        // the server's own page says what went wrong (a 404, a 500)
  ShowFailure,   // the failure screen: the server or the network is away
  SessionEnded,  // the server no longer knows the session
};

// A 401 or 403 from the mail server's origin ends the session (unless the
// server asked for HTTP authentication, which Mivra does not give); a server
// that cannot be reached, a gateway that says it is away (502, 503, 504), a
// certificate or a proxy that refuses, show the failure screen.
LoadVerdict judgeLoadFailure(const tk::LoadFailure& failure, const QUrl& mailOrigin);

// Whether a navigation of the mailbox's main frame (or a pop-up's: `inPopup`)
// to `url` from the page `from` stays in Mivra's window. Only web pages
// (http, https) and the mail server's own blob: addresses may; of those, the
// mail origin's pages do, and so does what the server or the application
// does (a redirect, which may pass through another origin and come back, as
// a single sign-on does; a load of the application's own; a reload; a step
// in the history). A page of another origin that is shown (a sign-on's) goes
// on with its own forms and its own pages. Anything else is refused: another
// site would pass for a part of the mailbox, and a document of no site
// (data:, about:blank, blob:null/…) could pass for anything; so is whatever
// a frame or window of another origin asks for (NavigationKind::OtherSite).
bool staysInWindow(const QUrl& url, tk::NavigationKind kind, const QUrl& from, const QUrl& mailOrigin);

// True when `url` says it signs out: its path names a log-out, a sign-out or
// a log-off ("/logout.php", "signout.php"), or its query does in a key
// ("?logout=1") or as what to do ("?_task=logout", "?action=signout"); a
// search for the word ("?q=logout") does not.
bool isSignOutAddress(const QUrl& url);

// True when a control that the user clicked says it signs out, as a person
// reads it: one of its words (its text, title, accessible name, or an image's
// alternative text in it) is 注销, 退出, 登出, 退出登录, 安全退出 or the like,
// or Log out, Sign out, Sign off and the like; or the address it leads to (a
// link's, or its form's) is a sign-out address.
bool isSignOutControl(const QStringList& words, const QUrl& address);

// Whose the page's current navigation is, and whether it signs out.
// - The user's: a click or a key in the mailbox a moment before a link or a
//   form started it (not a script on its own, a redirect's start, a step in
//   the history, a reload, the application's own load). A redirect keeps the
//   navigation it goes on.
// - A sign-out: the last control that the user clicked in the page said it
//   signs out, and the page then went somewhere (by the link, a form, or its
//   own script after a background request). A click on anything else, then
//   the sign-in form, is a session that ended, however long after the click.
class NavigationIntent {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long after a click or a key a navigation still counts as the user's.
  static constexpr std::chrono::milliseconds kInputWindow{1500};

  explicit NavigationIntent(Clock clock = [] { return std::chrono::steady_clock::now(); })
      : clock_(std::move(clock)) {}

  // A click or a key in the mailbox.
  void userInput() { lastInput_ = clock_(); }
  // The page says what the user's click (or key) in it pressed.
  void clicked(const QStringList& words, const QUrl& address) { clickSignsOut_ = isSignOutControl(words, address); }
  void navigationStarted(const QUrl& url, tk::NavigationKind kind);

  // A click or a key in the mailbox a moment ago.
  bool recentInput() const { return lastInput_ && clock_() - *lastInput_ < kInputWindow; }
  // The current navigation is the user's.
  bool userAsked() const { return userAsked_; }
  // The user asked to sign out: the current navigation follows a click on a
  // control that signs out.
  bool signingOut() const { return signOut_; }

 private:
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> lastInput_;
  bool userAsked_ = false;
  bool clickSignsOut_ = false;
  bool signOut_ = false;
};

}  // namespace mivra
