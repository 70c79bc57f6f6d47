#include "app/mailbox/forget_account.h"

#include "app/mailbox/zoom.h"
#include "app/session/login_request.h"
#include "app/settings/settings_store.h"
#include "app/ui/platform.h"
#include "toolkit/debug_print.h"
#include "toolkit/platform_services.h"

#include <QFileInfo>

namespace mivra {

void forgetAccount(const SavedAccount& left) {
  if (const SettingsStore* store = SettingsStore::defaultStore()) {
    forgetZoom(QFileInfo(store->mainPath()).path());
  }
  auto* provider = findPlatformService<tk::WebViewProvider>();
  if (!provider) return;
  const QUrl origin(composeBaseUrl(left.protocol, left.port, composeHost(left.host, left.account)));
  const QString account = left.account;
  provider->forgetSite(origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment),
                       [account] { tk::debugPrint(QStringLiteral("已清除账号的网页数据: ") + account); });
}

}  // namespace mivra
