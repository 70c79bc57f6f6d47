#include "host/webengine/profile.h"

#include "host/webengine/desktop_notifications.h"
#include "toolkit/debug_print.h"
#include "toolkit/web_view.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNotification>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

namespace mivra::host {

namespace {

constexpr char kProfileName[] = "Mivra";
constexpr int kHttpCacheBytes = 8 * 1024 * 1024;

// The languages that pages are asked for: the system's, or Chinese where the
// system names none (C, POSIX). The engine's own words are Chinese whatever.
QString acceptLanguages() {
  const QLocale system = QLocale::system();
  QStringList languages = system.language() == QLocale::C ? QLocale(QLocale::Chinese, QLocale::China).uiLanguages()
                                                            : system.uiLanguages();
  languages.removeDuplicates();
  return languages.join(u',');
}

QPointer<QWidget> notifyingWindow;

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
    page->runJavaScript(QStringLiteral(R"((async () => {
  const quietly = async step => { try { await step(); } catch (e) {} };
  await quietly(() => localStorage.clear());
  await quietly(() => sessionStorage.clear());
  await quietly(async () => { for (const db of await indexedDB.databases()) indexedDB.deleteDatabase(db.name); });
  await quietly(async () => { for (const key of await caches.keys()) await caches.delete(key); });
  await quietly(async () => {
    for (const worker of await navigator.serviceWorker.getRegistrations()) await worker.unregister();
  });
  document.title = 'forgotten';
})();)"));
  });
  QTimer::singleShot(10000, page, [shared] { (*shared)(); });
  page->setHtml(QStringLiteral("<!doctype html><title></title>"), origin);
}

}  // namespace

QString spellCheckDictionary(const QString& language) {
  // Where the engine looks, in its order.
  QStringList folders;
  if (qEnvironmentVariableIsSet("QTWEBENGINE_DICTIONARIES_PATH")) {
    folders << qEnvironmentVariable("QTWEBENGINE_DICTIONARIES_PATH");
  } else {
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/qtwebengine_dictionaries")
            << QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/qtwebengine_dictionaries");
  }
  for (const QString& folder : folders) {
    const QString file = folder + u'/' + language + QStringLiteral(".bdic");
    if (QFileInfo::exists(file)) return file;
  }
  return {};
}

void useSpellCheck(QWebEngineProfile* profile, bool on) {
  static const bool dictionary = [] {
    const QString found = spellCheckDictionary(QString::fromLatin1(kSpellCheckLanguage));
    tk::debugPrint(QStringLiteral("拼写检查词典: ") + (found.isEmpty() ? QStringLiteral("没有") : found));
    return !found.isEmpty();
  }();
  const bool checking = on && dictionary;
  if (profile->isSpellCheckEnabled() == checking) return;
  if (checking) profile->setSpellCheckLanguages({QString::fromLatin1(kSpellCheckLanguage)});
  profile->setSpellCheckEnabled(checking);
}

void forgetSite(QWebEngineProfile* profile, const QUrl& origin, std::function<void()> done) {
  profile->cookieStore()->deleteAllCookies();
  profile->clearHttpCache();
  profile->clearAllVisitedLinks();
  if (origin.isValid() && !origin.host().isEmpty()) {
    forgetStorage(profile, origin, std::move(done));
  } else if (done) {
    done();
  }
}

namespace {

// The downloads under way, by the engine's id for them.
QHash<quint32, EngineDownloadFile*>& following() {
  static QHash<quint32, EngineDownloadFile*> downloads;
  return downloads;
}

}  // namespace

EngineDownloadFile::EngineDownloadFile(QWebEngineDownloadRequest* request, const QString& path) : path_(path) {
  following().insert(request->id(), this);
  take(request);
}

bool EngineDownloadFile::takeOver(QWebEngineDownloadRequest* request) {
  EngineDownloadFile* download = following().value(request->id());
  if (!download) return false;
  download->take(request);
  return true;
}

void EngineDownloadFile::take(QWebEngineDownloadRequest* request) {
  if (request_) request_->disconnect(this);
  request_ = request;
  const QFileInfo file(path_);
  request->setDownloadDirectory(file.absolutePath());
  request->setDownloadFileName(file.fileName());
  connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this,
          [this] { emit progressed(received(), total()); });
  // An interrupted download that the engine could resume (once its own
  // attempts are spent) is not finished for it; here it has ended.
  connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this] {
    if (isFinished()) emit finished();
  });
  connect(request, &QWebEngineDownloadRequest::stateChanged, this, [this](QWebEngineDownloadRequest::DownloadState state) {
    if (state == QWebEngineDownloadRequest::DownloadInterrupted) emit finished();
  });
  request->accept();
}

EngineDownloadFile::~EngineDownloadFile() {
  following().removeIf([this](auto entry) { return entry.value() == this; });
  cancel();
  // What the engine wrote: the body so far, or the whole of it.
  QFile::remove(path_ + QStringLiteral(".download"));
  QFile::remove(path_);
}

qint64 EngineDownloadFile::received() const { return request_ ? request_->receivedBytes() : 0; }
qint64 EngineDownloadFile::total() const { return request_ ? request_->totalBytes() : -1; }
bool EngineDownloadFile::isFinished() const {
  return !request_ || request_->isFinished() || request_->state() == QWebEngineDownloadRequest::DownloadInterrupted;
}
bool EngineDownloadFile::succeeded() const {
  return request_ && request_->state() == QWebEngineDownloadRequest::DownloadCompleted;
}

QString EngineDownloadFile::failure() const {
  if (!request_) return QStringLiteral("下载已取消");
  using Reason = QWebEngineDownloadRequest::DownloadInterruptReason;
  switch (request_->interruptReason()) {
    case Reason::FileNoSpace:
      return QStringLiteral("磁盘空间不足");
    case Reason::FileAccessDenied:
      return QStringLiteral("没有写入文件的权限");
    case Reason::FileNameTooLong:
      return QStringLiteral("文件名过长");
    case Reason::FileTooLarge:
      return QStringLiteral("文件过大");
    case Reason::FileFailed:
    case Reason::FileTransientError:
    case Reason::FileTooShort:
    case Reason::FileHashMismatch:
      return QStringLiteral("写入文件失败");
    case Reason::NetworkTimeout:
      return QStringLiteral("连接服务器超时");
    case Reason::NetworkDisconnected:
      return QStringLiteral("网络连接中断");
    case Reason::NetworkServerDown:
    case Reason::ServerUnreachable:
      return QStringLiteral("无法连接服务器");
    case Reason::NetworkFailed:
    case Reason::NetworkInvalidRequest:
      return QStringLiteral("网络错误");
    case Reason::ServerUnauthorized:
    case Reason::ServerForbidden:
      return QStringLiteral("没有权限");
    case Reason::ServerCertProblem:
      return QStringLiteral("服务器证书不受信任");
    case Reason::ServerBadContent:
      return QStringLiteral("文件不存在");
    case Reason::ServerFailed:
      return QStringLiteral("服务器出错");
    case Reason::UserCanceled:
      return QStringLiteral("下载已取消");
    default:
      return QStringLiteral("下载中断");
  }
}

QString EngineDownloadFile::technicalFailure() const {
  return request_ ? request_->interruptReasonString() : QStringLiteral("download gone");
}

void EngineDownloadFile::cancel() {
  if (request_ && (!request_->isFinished() || request_->state() == QWebEngineDownloadRequest::DownloadInterrupted)) {
    request_->cancel();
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
    profile->setHttpAcceptLanguage(acceptLanguages());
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
