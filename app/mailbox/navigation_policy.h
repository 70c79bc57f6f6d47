#pragma once

// Where the mailbox's pages may go: the verdict on a navigation of a main
// frame and on a new window, the addresses that may leave for the desktop,
// and the downloads that may be offered. Pure: no widget, no engine.

#include "toolkit/web_view.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace mivra {

// What becomes of a navigation of a main frame (the mailbox's, or a pop-up's).
enum class NavigationVerdict {
  Stay,                    // it goes on in the window
  OpenOutside,             // the system's browser or mail program has it
  WriteMail,               // a mail link: a new mail in the mailbox
  Refuse,                  // it goes nowhere
  RefusedByAdministrator,  // another origin's page whose host the administrator does not allow
};

// What becomes of a new window that a page asks for.
enum class NewWindowVerdict {
  Popup,        // a window of Mivra's own, over the same profile
  OpenOutside,  // the system's browser or mail program has it
  WriteMail,    // a mail link: a new mail in the mailbox
  Refuse,       // it goes nowhere
  Ignore,       // an address of nothing (empty, invalid, without a scheme)
};

// Whether the administrator lets another origin's page (a sign-on's) show in
// the window; settings/policy's signOnHostAllowed where nobody says otherwise.
using HostAllowed = std::function<bool(const QUrl& address)>;

// How a navigation came about, as the frames' reports tell it. A redirect
// that comes after the page committed is the page's own (Other); a link, a
// form or another navigation of the page's own that the page shown did not
// announce comes of a frame or window of another origin (OtherSite), or of a
// link there that the user followed (OtherSiteLink). A frame's navigation,
// and any where the reports do not apply, keeps the engine's kind.
tk::NavigationKind navigationKindOf(const tk::NavigationRequest& request);

// Whether a navigation of the mailbox's main frame (or a pop-up's) to `url`
// from the page `from` stays in Mivra's window. Only web pages (http, https)
// and the mail server's own blob: addresses may; of those, the mail origin's
// pages do, and so does what the server or the application does (a
// redirect, which may pass through another origin and come back, as a single
// sign-on does; a load of the application's own; a reload; a step in the
// history). A page of another origin that is shown (a sign-on's) goes on
// with its own forms and its own pages. Anything else is refused: another
// site would pass for a part of the mailbox, and a document of no site
// (data:, about:blank, blob:null/…) could pass for anything; so is whatever
// a frame or window of another origin asks for (NavigationKind::OtherSite).
bool staysInWindow(const QUrl& url, tk::NavigationKind kind, const QUrl& from, const QUrl& mailOrigin);

// Whether the desktop's opener can be trusted with `url`: a web page (the
// browser) or a mail address (the mail program); smb:, file:, a program's
// own scheme or about:blank#blocked cannot.
bool mayOpenOutside(const QUrl& url);

// The verdict on the navigation `request` of a main frame, the mail server
// being `mailOrigin`; `userInput`: a click or a key a moment ago in the
// window that navigates (the mailbox's, or the pop-up's).
// - A mail link that the user followed, wherever it stood, writes a new mail
//   (not one that a frame or window of another origin sent the window to).
// - What stays in the window (staysInWindow) does, except another origin's
//   page whose host the administrator does not allow.
// - A link that the user followed leaves for the desktop, as a link with a
//   target does; one in a frame of another site only when it leads to a web
//   page. A script's (or another window's) goes nowhere.
NavigationVerdict judgeNavigation(const tk::NavigationRequest& request, const QUrl& mailOrigin, bool userInput,
                                  const HostAllowed& signOnHostAllowed);

// The verdict on a new window that a page asks for. A mail link writes a new
// mail, unless a frame of another site asked without the user's click; a
// link in a frame of another site leaves for the system's browser when the
// user clicked it and it leads to a web page, whatever its site, and goes
// nowhere else; the mail server's pages open in a pop-up of Mivra's own (a
// print view, a message on its own); another site's page leaves for the
// desktop, where it has an address bar of its own and does not pass for a
// part of the mailbox.
NewWindowVerdict judgeNewWindow(const tk::NewWindowRequest& request, const QUrl& mailOrigin);

// Whether the download `request` may be offered: never a file of more than
// tk::kLargestDataFile in its address; the mail server's always; another
// site's frame's (or a frame's of no site) only when the user asked for it
// there: a click or a key on its link, or the click or key that led the
// frame to navigate to it. A click elsewhere in the window says nothing of
// what a frame does: where no word came from the frame, it is refused.
bool mayOfferDownload(const tk::DownloadRequest& request);

// Whether the download `request` is refused for the size of the file in its
// address (data:).
bool tooLargeDataFile(const tk::DownloadRequest& request);

// Where a download comes from, for the save dialog: "来自 … 的文件", or
// nothing for the mail server's.
QString offeredBy(const tk::DownloadRequest& request);

}  // namespace mivra
