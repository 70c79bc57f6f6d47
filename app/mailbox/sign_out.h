#pragma once

// Did the user sign out, or did the session end? What the user pressed in
// the page (its words and address), the addresses that sign out, and the
// sign-out from the click to the load that ends the session.

#include "toolkit/web_view.h"

#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace mivra {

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
//   The page's word on what was pressed may come after the navigation that
//   the press started: a framework that stands in for the engine's clicks
//   (on a touch device, as the mailbox's user agent reads) follows the link
//   by a click of its own as the button is released, before the engine's
//   click, which the page then tells of. A press told within a moment of
//   the user's navigation that no press came before is that navigation's.
class NavigationIntent {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long after a click or a key a navigation still counts as the user's.
  static constexpr std::chrono::milliseconds kInputWindow{1500};

  explicit NavigationIntent(Clock clock = [] { return std::chrono::steady_clock::now(); }) : clock_(std::move(clock)) {}

  // A click or a key in the mailbox.
  void userInput() {
    lastInput_ = clock_();
    pressSinceInput_ = false;
    awaitingPress_ = false;
  }
  // The page says what the user's click (or key) in it pressed. True when
  // the press came after the navigation that it started, and signs out: the
  // navigation under way is a sign-out from now on.
  bool clicked(const QStringList& words, const QUrl& address);
  void navigationStarted(const QUrl& url, tk::NavigationKind kind);

  // A click or a key in the mailbox a moment ago.
  bool recentInput() const { return lastInput_ && clock_() - *lastInput_ < kInputWindow; }
  // The current navigation is the user's.
  bool userAsked() const { return userAsked_; }
  // The user asked to sign out: the current navigation follows a click on a
  // control that signs out.
  bool signingOut() const { return signOut_; }
  // The control that the sign-out followed leads to a sign-out address.
  bool pressLeadsToSignOut() const { return pressAddressSignsOut_; }
  // The sign-out under way was none after all: the next navigation is judged anew.
  void forgetSignOut() {
    signOut_ = false;
    clickSignsOut_ = false;
  }

 private:
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> lastInput_;
  bool userAsked_ = false;
  bool clickSignsOut_ = false;
  bool pressAddressSignsOut_ = false;
  bool signOut_ = false;
  // The page has told of a press since the last click or key.
  bool pressSinceInput_ = false;
  // The current navigation is the user's, and came before the press that
  // led to it was told.
  bool awaitingPress_ = false;
  std::optional<std::chrono::steady_clock::time_point> navigationAt_;
};

// The sign-out that the user asked for in the page: the navigation that
// follows a click on a control that signs out, then its load. The page that
// ends the session is not shown. The words alone sign nobody out: the login
// screen follows once a sign-out address (the control's, the navigation's or
// a redirect's) has loaded, or once the sign-in page shows, or the server
// ends the session; a press that reads as a sign-out and leads to an ordinary
// page (the sign-in check finds no sign-in form there) was none.
class SignOutWatch {
 public:
  explicit SignOutWatch(NavigationIntent::Clock clock = [] { return std::chrono::steady_clock::now(); })
      : intent_(std::move(clock)) {}

  NavigationIntent& intent() { return intent_; }
  const NavigationIntent& intent() const { return intent_; }

  // A navigation of the main frame started: true when it begins the user's
  // sign-out (once; a sign-out under way stays so).
  bool navigationStarted(const QUrl& url, tk::NavigationKind kind);
  // The page told what the user pressed: true when that begins the user's
  // sign-out (the press told after the navigation that it started, which
  // may be loading already).
  bool pressed(const QStringList& words, const QUrl& address);
  // A load of the main frame started: once the sign-out has begun, its own.
  void loadStarted() {
    loadSinceNavigation_ = true;
    if (signingOut_) loading_ = true;
  }
  // The user asked to sign out in the page.
  bool signingOut() const { return signingOut_; }
  // The sign-out's own load has started (not the one that it cut short): once
  // it stops, the server has had the request that ends the session.
  bool signOutLoading() const { return signingOut_ && loading_; }
  // The sign-out goes by a sign-out address: its load's end is the sign-out.
  // Without one, the page that loads decides (the sign-in form, or none).
  bool byAddress() const { return signingOut_ && byAddress_; }
  // The sign-out's load has ended without a sign-out address: it waits for
  // the sign-in check of the page that it brought.
  void awaitCheck() {
    if (signingOut_) awaitingCheck_ = true;
  }
  bool awaitingCheck() const { return signingOut_ && awaitingCheck_; }
  // That page shows no sign-in form: no sign-out; the page stays.
  void cancel();

 private:
  NavigationIntent intent_;
  bool signingOut_ = false;
  bool loading_ = false;
  bool loadSinceNavigation_ = false;  // of the main frame's latest navigation
  bool navigationSignsOut_ = false;   // it, or a redirect of it, is a sign-out address
  bool byAddress_ = false;
  bool awaitingCheck_ = false;
};

}  // namespace mivra
