#include "host/webengine/profile.h"

#include "host/webengine/desktop_notifications.h"

#include <QDir>
#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUuid>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

namespace mivra::host {

namespace {

constexpr char kProfileName[] = "Mivra";
constexpr size_t kPostsKept = 32;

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

// The folder of the engine's own downloads, emptied: only this copy of the
// application uses the profile, and no download outlives a run.
QString downloadDirectory() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/downloads");
  QDir directory(path);
  if (directory.exists()) directory.removeRecursively();
  QDir().mkpath(path);
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

}  // namespace

CookieMirror::CookieMirror(QWebEngineProfile* profile) : QNetworkCookieJar(profile) {
  QWebEngineCookieStore* store = profile->cookieStore();
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, this,
                   [this](const QNetworkCookie& cookie) { insertCookie(cookie); });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                   [this](const QNetworkCookie& cookie) { deleteCookie(cookie); });
  store->loadAllCookies();
}

void PostedForms::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (info.requestMethod() != "POST") return;
  QMutexLocker lock(&mutex_);
  posted_.push_back(info.requestUrl());
  if (posted_.size() > kPostsKept) posted_.pop_front();
}

bool PostedForms::wasPosted(const QUrl& url) const {
  QMutexLocker lock(&mutex_);
  return std::find(posted_.rbegin(), posted_.rend(), url) != posted_.rend();
}

EngineDownloadFile::EngineDownloadFile(QWebEngineDownloadRequest* request, const QString& directory)
    : request_(request) {
  const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
  path_ = directory + u'/' + name;
  request->setDownloadDirectory(directory);
  request->setDownloadFileName(name);
  connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this,
          [this] { emit progressed(received(), total()); });
  connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this] {
    if (isFinished()) emit finished();
  });
  request->accept();
}

EngineDownloadFile::~EngineDownloadFile() {
  cancel();
  QFile::remove(path_);
}

qint64 EngineDownloadFile::received() const { return request_ ? request_->receivedBytes() : 0; }
qint64 EngineDownloadFile::total() const { return request_ ? request_->totalBytes() : -1; }
bool EngineDownloadFile::isFinished() const { return !request_ || request_->isFinished(); }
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
  if (request_ && !request_->isFinished()) request_->cancel();
}

Profile sharedProfile(QObject* owner) {
  static Profile shared;
  if (!shared.engine) {
    // The engine's start-up report is not for the application's console.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    auto* profile = new QWebEngineProfile(QString::fromLatin1(kProfileName), owner);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setHttpAcceptLanguage(acceptLanguages());
    auto* notifications = new DesktopNotifications(profile);
    profile->setNotificationPresenter([notifications](std::unique_ptr<QWebEngineNotification> notification) {
      notifications->show(std::move(notification), notifyingWindow);
    });
    shared.engine = profile;
    shared.cookies = new CookieMirror(profile);
    shared.posts = new PostedForms(profile);
    profile->setUrlRequestInterceptor(shared.posts);
    shared.downloadDirectory = downloadDirectory();
    QObject::connect(profile, &QObject::destroyed, [] { shared = Profile(); });
  }
  return shared;
}

void setNotifyingWindow(QWidget* window) { notifyingWindow = window; }

}  // namespace mivra::host
