#include "app/mailbox/navigation_policy.h"

namespace mivra {

namespace {

using Kind = tk::NavigationKind;

bool isScheme(const QUrl& url, QStringView scheme) { return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0; }

bool isWebScheme(const QUrl& url) { return isScheme(url, u"http") || isScheme(url, u"https"); }

}  // namespace

tk::NavigationKind navigationKindOf(const tk::NavigationRequest& request) {
  if (request.inFrame) return request.kind;
  Kind kind = request.kind;
  if (kind == Kind::Redirect && !request.awaitingCommit) kind = Kind::Other;
  // What a document asks for, the page shown has said it is about to do,
  // unless a frame or window of another origin asked.
  if ((kind == Kind::Link || kind == Kind::Form || kind == Kind::Other) && request.reportsKnown &&
      !(request.pageAnnounced && request.pageAnnounced())) {
    const std::optional<bool> link = request.followedLink ? request.followedLink() : std::nullopt;
    kind = link.value_or(false) ? Kind::OtherSiteLink : Kind::OtherSite;
  }
  return kind;
}

bool staysInWindow(const QUrl& address, tk::NavigationKind kind, const QUrl& from, const QUrl& mailOrigin) {
  // Another site's frame or window never moves the window, wherever to.
  if (kind == Kind::OtherSite || kind == Kind::OtherSiteLink) return false;
  const auto isWeb = [](const QUrl& address) { return isWebScheme(address) && !address.host().isEmpty(); };
  // A blob: address holds the origin of the document that made it
  // (blob:null/… for an opaque one): only the mail server's own stay.
  if (isScheme(address, u"blob")) {
    const QUrl inner(address.path());
    return isWeb(inner) && tk::sameOrigin(inner, mailOrigin);
  }
  // data:, about:, filesystem: and any other scheme have no site that the
  // window could stand for: refused, whoever asks.
  if (!isWeb(address)) return false;
  if (tk::sameOrigin(address, mailOrigin)) return true;
  switch (kind) {
    case Kind::Redirect:
    case Kind::Typed:
    case Kind::Reload:
    case Kind::BackForward:
      return true;
    default:
      break;
  }
  const bool showingAnother = isWeb(from) && !tk::sameOrigin(from, mailOrigin);
  return showingAnother && (kind == Kind::Form || tk::sameOrigin(address, from));
}

bool mayOpenOutside(const QUrl& url) { return isWebScheme(url) || isScheme(url, u"mailto"); }

NavigationVerdict judgeNavigation(const tk::NavigationRequest& request, const QUrl& mailOrigin, bool userInput,
                                  const HostAllowed& signOnHostAllowed) {
  const QUrl& target = request.url;
  const Kind kind = navigationKindOf(request);
  if (isScheme(target, u"mailto")) {
    return userInput && kind != Kind::OtherSite ? NavigationVerdict::WriteMail : NavigationVerdict::Refuse;
  }
  if (staysInWindow(target, kind, request.from, mailOrigin)) {
    // Another origin's page (a sign-on's): only the hosts that the
    // administrator allows, where a policy names them.
    const bool otherSite = isWebScheme(target) && !tk::sameOrigin(target, mailOrigin);
    if (!otherSite || !signOnHostAllowed || signOnHostAllowed(target)) return NavigationVerdict::Stay;
    return NavigationVerdict::RefusedByAdministrator;
  }
  const bool followed = kind == Kind::Link || (kind == Kind::OtherSiteLink && isWebScheme(target));
  return userInput && followed && mayOpenOutside(target) ? NavigationVerdict::OpenOutside : NavigationVerdict::Refuse;
}

NewWindowVerdict judgeNewWindow(const tk::NewWindowRequest& request, const QUrl& mailOrigin) {
  const QUrl& target = request.url;
  if (target.isEmpty() || !target.isValid() || target.scheme().isEmpty()) return NewWindowVerdict::Ignore;
  if (isScheme(target, u"mailto")) {
    return !request.fromOtherSite || request.userAsked ? NewWindowVerdict::WriteMail : NewWindowVerdict::Refuse;
  }
  if (request.fromOtherSite) {
    return request.userAsked && isWebScheme(target) ? NewWindowVerdict::OpenOutside : NewWindowVerdict::Refuse;
  }
  if (tk::sameOrigin(target, mailOrigin)) return NewWindowVerdict::Popup;
  return mayOpenOutside(target) ? NewWindowVerdict::OpenOutside : NewWindowVerdict::Refuse;
}

bool tooLargeDataFile(const tk::DownloadRequest& request) { return request.dataBytes > tk::kLargestDataFile; }

bool mayOfferDownload(const tk::DownloadRequest& request) {
  if (tooLargeDataFile(request)) return false;
  const bool fromOtherSite = !request.otherSite.isEmpty() || request.fromEmbeddedPage;
  return !fromOtherSite || request.userAsked.value_or(false);
}

QString offeredBy(const tk::DownloadRequest& request) {
  if (request.fromEmbeddedPage) return QStringLiteral("来自嵌入的其他网页的文件");
  if (!request.otherSite.isEmpty()) return QStringLiteral("来自 %1 的文件").arg(request.otherSite);
  return {};
}

}  // namespace mivra
