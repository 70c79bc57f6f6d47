#pragma once

#include "toolkit/web_view.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace mivra::host {

// One thing that a page's document said of itself (scripts/frames.js,
// scripts/sign_in_watch.js), decoded from its JSON.
struct FrameReport {
  enum class Kind {
    None,           // not a report that Mivra's scripts make
    Document,       // the main frame's new document: `url`, `origin`
    SignIn,         // the page at `url` shows the sign-in form
    Pressed,        // the user pressed a control saying `words`, leading to `address`
    Navigate,       // the document is about to go to `url`
    Link,           // a frame of `origin` followed a link to `href` (`userAsked`)
    FrameNavigate,  // a frame (not the main one) of `origin` goes to `href` itself (`userAsked`)
    Refused,        // a frame of `origin` was not let follow a download link (`large`, `userAsked`)
  };
  Kind kind = Kind::None;
  QUrl url;
  tk::DocumentOrigin origin;
  QString href;
  QStringList words;
  QUrl address;
  bool userAsked = false;
  bool large = false;
};

FrameReport decodeFrameReport(const QString& json);

// A security origin as a document serializes it ("null" for an opaque one;
// anything without a host is opaque too).
tk::DocumentOrigin originOf(const QString& serialized);

// The frame whose link to an address was followed a moment ago, by the user
// or by a script: who starts the download or the new window that comes of it.
struct FrameStarter {
  QString href;
  tk::DocumentOrigin origin;
  bool userAsked = false;
  std::chrono::steady_clock::time_point at;
};

// What the page's documents said lately of where they are going, kept a
// while: the navigations they announced (and those the application asked
// for), and the links their frames followed. Addresses match without their
// fragment.
class FrameBookkeeping {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long word of a navigation or a followed link holds.
  static constexpr std::chrono::seconds kHeld{5};
  // How many announced navigations and followed links are kept.
  static constexpr qsizetype kKept = 32;

  explicit FrameBookkeeping(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The page said it is about to go to `url` (its navigate event).
  void announced(const QUrl& url);
  // The application asks for the next navigation to `url` itself.
  void expected(const QUrl& url);
  // True, once, when a navigation to `url` was announced or expected lately.
  bool takeAnnounced(const QUrl& url);

  // A frame followed a link (a Link report).
  void followed(const FrameStarter& link);
  // A frame other than the main one navigated itself (a FrameNavigate report).
  void navigated(const FrameStarter& navigation);
  // The latest link followed, or else frame's own navigation, lately to
  // `url`, taken (a data: address is known by its kind alone: its text is
  // not sent whole).
  std::optional<FrameStarter> takeStarter(const QUrl& url);
  // The latest frame's own navigation lately by a frame of another origin
  // than `mailOrigin`, taken: who started a download that nothing else
  // names (a server of the frame's may send it on anywhere).
  std::optional<FrameStarter> takeOtherSiteNavigation(const QUrl& mailOrigin);
  FrameStarter starterOf(const FrameReport& report) const;

 private:
  struct Announced {
    QUrl url;
    std::chrono::steady_clock::time_point at;
  };
  Clock clock_;
  QList<Announced> announced_;
  QList<FrameStarter> followed_;
  QList<FrameStarter> navigated_;
};

}  // namespace mivra::host
