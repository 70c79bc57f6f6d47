/*
 * Turns the JSON reports of a page's frames into typed values and keeps short lists of which
 * addresses were announced and which frame started what. A report is decoded first; one about a
 * link or a frame's own navigation can then be stamped with the time and filed as a starter. Later
 * lookups by address take the matching entry out, so an entry answers once. Entries older than
 * kHeld are dropped during the lookups, not by a timer, and the injected clock supplies every time
 * used.
 */
#include "host/webengine/frame_reports.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mivra::host {

FrameReport decodeFrameReport(const QString& json) {
  using Kind = FrameReport::Kind;
  // Text that is not a JSON object gives an empty object here, so no branch matches and the report
  // keeps its defaults. The first key found decides the kind.
  const QJsonObject said = QJsonDocument::fromJson(json.toUtf8()).object();
  FrameReport report;
  if (said.contains(u"document")) {
    report.kind = Kind::Document;
    report.url = QUrl(said.value(u"document").toString());
    report.origin = originOf(said.value(u"origin").toString());
  } else if (said.contains(u"signIn")) {
    report.kind = Kind::SignIn;
    report.url = QUrl(said.value(u"signIn").toString());
  } else if (said.contains(u"pressed")) {
    report.kind = Kind::Pressed;
    for (const QJsonValue& word : said.value(u"pressed").toArray()) report.words << word.toString();
    report.address = QUrl(said.value(u"address").toString());
  } else if (said.contains(u"navigate")) {
    report.kind = Kind::Navigate;
    report.url = QUrl(said.value(u"navigate").toString());
  } else if (said.contains(u"link") || said.contains(u"refused") || said.contains(u"frameNavigate")) {
    report.kind = said.contains(u"link")            ? Kind::Link
                  : said.contains(u"frameNavigate") ? Kind::FrameNavigate
                                                    : Kind::Refused;
    // A Refused report has no "link" key, or it would have become a Link, so its href stays empty.
    report.href = said.value(report.kind == Kind::FrameNavigate ? u"frameNavigate" : u"link").toString();
    report.origin = originOf(said.value(u"origin").toString());
    report.userAsked = said.value(u"user").toBool();
    report.large = said.value(u"refused").toString() == u"large";
  }
  return report;
}

tk::DocumentOrigin originOf(const QString& serialized) {
  const QUrl origin(serialized);
  if (serialized == u"null" || !origin.isValid() || origin.host().isEmpty()) return {{}, true};
  return {origin, false};
}

FrameBookkeeping::FrameBookkeeping(Clock clock) : clock_(std::move(clock)) {}

void FrameBookkeeping::announced(const QUrl& url) {
  // Trimmed before the append, so the list may hold kKept + 1 entries after it.
  if (announced_.size() > kKept) announced_.removeFirst();
  announced_ << Announced{url, clock_()};
}

void FrameBookkeeping::expected(const QUrl& url) { announced_ << Announced{url, clock_()}; }

bool FrameBookkeeping::takeAnnounced(const QUrl& url) {
  const auto now = clock_();
  announced_.removeIf([now](const Announced& asked) { return now - asked.at > kHeld; });
  // Fragments are ignored on both sides: an announced "/inbox#a" lets "/inbox#b" through. Two
  // announcements of one address allow two navigations.
  const QUrl wanted = url.adjusted(QUrl::RemoveFragment);
  for (qsizetype i = 0; i < announced_.size(); ++i) {
    if (announced_[i].url.adjusted(QUrl::RemoveFragment) == wanted) {
      announced_.removeAt(i);
      return true;
    }
  }
  return false;
}

FrameStarter FrameBookkeeping::starterOf(const FrameReport& report) const {
  return {report.href, report.origin, report.userAsked, clock_()};
}

void FrameBookkeeping::followed(const FrameStarter& link) {
  if (followed_.size() > kKept) followed_.removeFirst();
  followed_ << link;
}

void FrameBookkeeping::navigated(const FrameStarter& navigation) {
  if (navigated_.size() > kKept) navigated_.removeFirst();
  navigated_ << navigation;
}

std::optional<FrameStarter> FrameBookkeeping::takeStarter(const QUrl& url) {
  const auto now = clock_();
  const auto old = [now](const FrameStarter& link) { return now - link.at > kHeld; };
  followed_.removeIf(old);
  navigated_.removeIf(old);
  // (A data: address is not copied to be compared: it may be the whole file.)
  const bool data = url.scheme().compare(u"data", Qt::CaseInsensitive) == 0;
  const QUrl wanted = data ? QUrl() : url.adjusted(QUrl::RemoveFragment);
  // Followed links go before frame navigations, even newer ones; within each list the newest match
  // wins.
  for (QList<FrameStarter>* kept : {&followed_, &navigated_}) {
    for (qsizetype i = kept->size() - 1; i >= 0; --i) {
      const FrameStarter& link = kept->at(i);
      // Any data: link matches any data: address, so the most recent one is taken whatever its
      // content.
      const bool same = data ? link.href.startsWith(u"data:", Qt::CaseInsensitive)
                             : QUrl(link.href).adjusted(QUrl::RemoveFragment) == wanted;
      if (same) return kept->takeAt(i);
    }
  }
  return std::nullopt;
}

std::optional<FrameStarter> FrameBookkeeping::takeOtherSiteNavigation(const QUrl& mailOrigin) {
  const auto now = clock_();
  navigated_.removeIf([now](const FrameStarter& link) { return now - link.at > kHeld; });
  for (qsizetype i = navigated_.size() - 1; i >= 0; --i) {
    const tk::DocumentOrigin& origin = navigated_[i].origin;
    // An opaque origin counts as another site. Navigations of the mail origin are passed over and
    // stay for takeStarter().
    if (origin.opaque || !tk::sameOrigin(origin.origin, mailOrigin)) return navigated_.takeAt(i);
  }
  return std::nullopt;
}

}  // namespace mivra::host
