// The mailbox screen's session: renewed when the server has ended it, left
// for the login screen when the user signs out or it cannot go on.

#include "app/mailbox/webview.h"

#include "app/log/log_masking.h"
#include "app/mailbox/load_watch.h"
#include "app/session/session_watcher.h"
#include "toolkit/debug_print.h"
#include "toolkit/navigator.h"
#include "toolkit/web_view.h"

namespace mivra {

namespace {

constexpr std::chrono::milliseconds kRenewalNoticeDuration{3000};

}  // namespace

void WebViewPage::installSessionWatch() {
  sessionWatcher_ = new SessionWatcher(account_, this);
  connect(sessionWatcher_, &SessionWatcher::renewing, this, [this] {
    if (tk::Navigator* navigator = tk::Navigator::root(); navigator && isShown()) {
      navigator->showNotice(QStringLiteral("登录已过期，正在重新登录…"), kRenewalNoticeDuration);
    }
  });
  connect(sessionWatcher_, &SessionWatcher::renewed, this, &WebViewPage::renewSession);
  connect(sessionWatcher_, &SessionWatcher::expired, this,
          [this](const QString& message, bool passwordNeeded) { leaveFor(message, passwordNeeded); });
}

void WebViewPage::sessionEnded(const QString& why) {
  if (left_) return;
  sessionWatcher_->sessionEnded(why);
}

void WebViewPage::signedOut() {
  if (left_) return;
  tk::debugPrint(QStringLiteral("已退出登录"));
  leaveFor(QStringLiteral("已退出登录"), false);
}

void WebViewPage::leaveFor(const QString& message, bool passwordNeeded) {
  if (left_) return;
  left_ = true;
  tk::debugPrint(QStringLiteral("返回登录界面"));
  emit returnToLoginRequested(message, passwordNeeded);
}

void WebViewPage::renewSession(const QString& mailboxUrl, const QString& clientToken) {
  url_ = mailboxUrl;
  clientToken_ = clientToken;
  loads_->setLastGood(QUrl::fromEncoded(url_.toUtf8(), QUrl::TolerantMode));
  tk::debugPrint(QStringLiteral("get ") + maskClientToken(url_));
  if (webViewController_) webViewController_->load(loads_->lastGood());
}

void WebViewPage::returnToLogin() {
  if (left_) return;
  // The page may have unsent work: it asks before it is left.
  if (!webViewController_) return leaveFor({}, false);
  const QPointer<WebViewPage> self(this);
  webViewController_->requestLeave([self](bool leave) {
    if (self && leave) self->leaveFor({}, false);
  });
}

}  // namespace mivra
