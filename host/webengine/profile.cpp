#include "host/webengine/profile.h"

#include "host/webengine/desktop_notifications.h"
#include "host/webengine/script_injector.h"
#include "toolkit/web_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineNotification>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

namespace mivra::host {

namespace {

constexpr char kProfileName[] = "Mivra";
constexpr int kHttpCacheBytes = 8 * 1024 * 1024;
// How long forgetting a site waits for the engine to say it is done.
constexpr int kForgetWaitMs = 10000;

// The languages that pages are asked for: the system's, or Chinese where the
// system names none (C, POSIX). The engine's own words are Chinese whatever.
QString acceptLanguages() {
  const QLocale system = QLocale::system();
  QStringList languages =
      system.language() == QLocale::C ? QLocale(QLocale::Chinese, QLocale::China).uiLanguages() : system.uiLanguages();
  languages.removeDuplicates();
  return languages.join(u',');
}

QPointer<QWidget> notifyingWindow;

// No page installs a service worker: a script that would go on running (and
// answering the page's requests) after the page is gone. The engine has no
// switch that turns them off, so their script is never fetched, and the
// registration fails; nothing else is held back.
class ServiceWorkerRefusal : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeServiceWorker) info.block(true);
  }
};

// Empties the storage of `origin`'s pages (local and session storage,
// IndexedDB, Cache Storage, service workers) from inside a blank document of
// that origin, which never reaches the network; `done` follows.
void forgetStorage(QWebEngineProfile* profile, const QUrl& origin, std::function<void()> done) {
  auto* page = new QWebEnginePage(profile, profile);
  auto finish = [page, done = std::move(done), ended = false]() mutable {
    if (std::exchange(ended, true)) return;
    page->deleteLater();
    if (done) done();
  };
  auto shared = std::make_shared<decltype(finish)>(std::move(finish));
  QObject::connect(page, &QWebEnginePage::titleChanged, page, [shared](const QString& title) {
    if (title == QLatin1String("forgotten")) (*shared)();
  });
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [page, shared](bool loaded) {
    if (!loaded) return (*shared)();
    injector::run(page, PageScript::ForgetStorage);
  });
  QTimer::singleShot(kForgetWaitMs, page, [shared] { (*shared)(); });
  page->setHtml(QStringLiteral("<!doctype html><title></title>"), origin);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
// `done`, held back until the profile's HTTP cache is empty as well: the
// function returned is to be called once the rest is forgotten, and calls
// `done` after both (or after the same wait as the storage's, should the
// engine not say).
std::function<void()> afterHttpCacheCleared(QWebEngineProfile* profile, std::function<void()> done) {
  struct Waiting {
    bool cacheCleared = false;
    bool restForgotten = false;
    std::function<void()> done;
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->done = std::move(done);
  const auto finishIfBoth = [waiting] {
    if (!waiting->cacheCleared || !waiting->restForgotten) return;
    if (std::function<void()> done = std::exchange(waiting->done, nullptr)) done();
  };
  auto* watch = new QObject(profile);
  const auto cacheCleared = [watch, waiting, finishIfBoth] {
    if (std::exchange(waiting->cacheCleared, true)) return;
    watch->deleteLater();
    finishIfBoth();
  };
  QObject::connect(profile, &QWebEngineProfile::clearHttpCacheCompleted, watch, cacheCleared);
  QTimer::singleShot(kForgetWaitMs, watch, cacheCleared);
  return [waiting, finishIfBoth] {
    waiting->restForgotten = true;
    finishIfBoth();
  };
}
#endif

}  // namespace

// Permissions need no forgetting: none is written to disk (from Qt 6.8 the
// profile keeps none at all, see sharedProfile; before, the engine kept an
// answer in memory until the process ended), and the mail origin's
// notifications are the only one ever granted.
void forgetSite(QWebEngineProfile* profile, const QUrl& origin, std::function<void()> done) {
  profile->cookieStore()->deleteAllCookies();
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  done = afterHttpCacheCleared(profile, std::move(done));
#endif
  profile->clearHttpCache();
  profile->clearAllVisitedLinks();
  if (origin.isValid() && !origin.host().isEmpty()) {
    forgetStorage(profile, origin, std::move(done));
  } else if (done) {
    done();
  }
}

Profile sharedProfile(QObject* owner) {
  static Profile shared;
  if (!shared.engine) {
    // The engine's start-up report is not for the application's console.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    auto* profile = new QWebEngineProfile(QString::fromLatin1(kProfileName), owner);
    // The cache is kept in memory: the engine keeps attachments there as it
    // keeps pages, and it cannot remove an entry while a session lives (its
    // clearHttpCache() restarts the network service's context, which drops
    // the session's cookies and cuts the transfers under way). What an
    // earlier version left on disk goes.
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // Bounded: left at 0, the engine takes 2 % of the machine's memory, up to
    // 50 MiB, and keeps any answer up to an eighth of that, attachments
    // included, for as long as the process runs. 8 MiB holds a web-mail's
    // scripts, styles, fonts and icons (each up to 1 MiB, an eighth of the
    // bound); attachments larger than that are not kept in memory at all.
    profile->setHttpCacheMaximumSize(kHttpCacheBytes);
    QThreadPool::globalInstance()->start(
        [diskCache = profile->cachePath() + QStringLiteral("/Cache")] { QDir(diskCache).removeRecursively(); });
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // No permission is kept, on disk or in memory: each request is answered
    // by the page's rule again (MailPage), so forgetting an account has none
    // to clear. The engine's default would write grants to the profile's
    // permissions.json and reuse them without asking.
    profile->setPersistentPermissionsPolicy(QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
#endif
    profile->setHttpAcceptLanguage(acceptLanguages());
    profile->setUrlRequestInterceptor(new ServiceWorkerRefusal(profile));
    // A worker that an earlier version let a page install would still start
    // from its stored script: the store goes before any page has asked for it.
    QDir(profile->persistentStoragePath() + QStringLiteral("/Service Worker")).removeRecursively();
    auto* notifications = new DesktopNotifications(profile);
    profile->setNotificationPresenter([notifications](std::unique_ptr<QWebEngineNotification> notification) {
      tk::notePageNotification();
      notifications->show(std::move(notification), notifyingWindow);
    });
    shared.engine = profile;
    QObject::connect(profile, &QObject::destroyed, [] { shared = Profile(); });
  }
  return shared;
}

void setNotifyingWindow(QWidget* window) { notifyingWindow = window; }

}  // namespace mivra::host
