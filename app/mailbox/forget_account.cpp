/*
 * Clears an account's traces: zoom level and mail-link answer first, then the HTTP login and web
 * data of its server's origin. The web data goes through the web view provider, which reports its
 * end by callback. A counter tracks those removals, and work queued meanwhile runs once the last
 * has ended.
 */
#include "app/mailbox/forget_account.h"

#include "app/mailbox/mail_links.h"
#include "app/mailbox/zoom.h"
#include "app/session/http_auth.h"
#include "app/session/login_request.h"
#include "app/settings/settings_store.h"
#include "app/ui/platform.h"
#include "toolkit/debug_print.h"
#include "toolkit/platform_services.h"

#include <QFileInfo>
#include <QPointer>

#include <utility>
#include <vector>

namespace mivra {

namespace {

// Removals under way, and what waits for them to end.
int underWay = 0;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>>& waiting() {
  static std::vector<std::pair<QPointer<QObject>, std::function<void()>>> queue;
  return queue;
}

void removalEnded() {
  if (--underWay > 0) return;
  // The queue is emptied before the callbacks run, so one that queues again adds to a fresh list,
  // not the one being walked.
  for (auto& [context, then] : std::exchange(waiting(), {})) {
    if (context) then();
  }
}

}  // namespace

void afterAccountForgotten(QObject* context, std::function<void()> then) {
  if (underWay == 0) return then();
  waiting().emplace_back(context, std::move(then));
}

void forgetAccount(const SavedAccount& left) {
  if (const SettingsStore* store = SettingsStore::defaultStore()) {
    forgetZoom(QFileInfo(store->mainPath()).path());
  }
  forgetMailtoHandler();
  auto* provider = findPlatformService<tk::WebViewProvider>();
  if (!provider) return;
  const QUrl origin(composeBaseUrl(left.protocol, left.port, composeHost(left.host, left.account)));
  const QString account = left.account;
  forgetHttpLogin(origin);
  // Counted before the call, so a provider that finishes at once still brings the count back to 0.
  ++underWay;
  provider->forgetSite(origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment), [account] {
    tk::debugPrint(QStringLiteral("已清除账号的网页数据: ") + account);
    removalEnded();
  });
}

}  // namespace mivra
