// How the mailbox starts: its web view's settings (the view made ahead
// takes them too), the choices kept beside the settings file, and the
// screen's change to the mailbox once its first page has loaded.

#include "app/mailbox/webview.h"

#include "app/mailbox/zoom.h"
#include "app/settings/logic.h"
#include "app/settings/settings_store.h"
#include "app/ui/Global.h"
#include "app/ui/platform.h"
#include "toolkit/debug_print.h"
#include "toolkit/navigator.h"
#include "toolkit/web_view.h"

#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace mivra {

namespace {

// The choice of 检查拼写, kept in the settings file ("true", "false").
constexpr char kSpellCheckKey[] = "spellCheck";

}  // namespace

QString WebViewPage::zoomDirectory() {
  const SettingsStore* store = SettingsStore::defaultStore();
  return store ? QFileInfo(store->mainPath()).path() : QString();
}

void WebViewPage::keepSpellCheck(bool on) {
  if (SettingsStore* store = SettingsStore::defaultStore()) {
    store->write(QString::fromLatin1(kSpellCheckKey), on ? QStringLiteral("true") : QStringLiteral("false"));
  }
  tk::debugPrint(on ? QStringLiteral("检查拼写: 开") : QStringLiteral("检查拼写: 关"));
}

tk::WebViewSettings WebViewPage::viewSettings(const QUrl& mailOrigin) {
  tk::WebViewSettings settings;
  settings.javaScriptEnabled = true;
  settings.javaScriptCanOpenWindowsAutomatically = false;
  // A mobile user agent on a desktop program: the mail server serves its
  // compact pages to it, which suit a window without browser chrome.
  settings.userAgent = QString::fromLatin1(kUserAgent);
  settings.applicationNameForUserAgent = QStringLiteral("Mivra");
  // Sound and video start only on the user's click: never by a mail's
  // page (or an attachment's preview) by itself.
  settings.mediaPlaybackRequiresUserGesture = true;
  settings.transparentBackground = true;
  settings.defaultTextEncoding = QStringLiteral("UTF-8");
  settings.minimumFontSize = 0;
  // The level the user chose last time, kept beside the settings file.
  const QString directory = zoomDirectory();
  settings.pageZoom = directory.isEmpty() ? 1.0 : readZoom(directory);
  settings.developerToolsAllowed = developerToolsAllowed();
  settings.javaScriptJit = javaScriptJitAllowed();
  settings.homeOrigin = mailOrigin;
  const SettingsStore* store = SettingsStore::defaultStore();
  settings.spellCheck = !store || store->read(QString::fromLatin1(kSpellCheckKey)) != u"false";
  return settings;
}

void prepareMailboxView(const QUrl& server) {
  tk::WebViewProvider* provider = findPlatformService<tk::WebViewProvider>();
  if (!provider || provider->hasPreparedWebView()) return;
  try {
    const QUrl site = server.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    provider->prepareWebView(WebViewPage::viewSettings({}), site);
    tk::debugPrint(QStringLiteral("网页组件已准备好"));
  } catch (const std::exception& error) {
    // The mailbox screen will say so when it asks for its web view.
    tk::debugPrint(QStringLiteral("网页组件加载失败: ") + QString::fromUtf8(error.what()));
  }
}

void showMailbox(const MailboxEntry& entry) {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) return;
  auto* mailbox = new WebViewPage(entry.url, entry.clientToken, entry.account);
  // Queued: the mailbox goes with the screen change, not inside its own call.
  QObject::connect(mailbox, &WebViewPage::returnToLoginRequested, mailbox, &openLoginScreen, Qt::QueuedConnection);
  const QPointer<tk::Navigator> stack(navigator);
  const auto shown = std::make_shared<bool>(false);
  const auto show = [stack, mailbox, shown] {
    if (*shown || !stack) return;
    *shown = true;
    stack->replaceTop(mailbox);
  };
  tk::WebView* view = mailbox->webViewController();
  if (!view) return show();
  QObject::connect(view, &tk::WebView::loadStopped, mailbox, show, Qt::SingleShotConnection);
  QTimer::singleShot(kMailboxShownAfter, mailbox, show);
}

}  // namespace mivra
