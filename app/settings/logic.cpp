#include "app/settings/logic.h"

#include "app/settings/policy.h"
#include "app/settings/settings_store.h"
#include "app/ui/Global.h"
#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace mivra {

namespace {

constexpr char kPort[] = "port";
constexpr char kProtocol[] = "protocol";
constexpr char kUser[] = "user";
constexpr char kUrl3[] = "url3";
constexpr char kOldPassword[] = "pwd";

// The policy's value for a server key, and whether it is locked.
const std::optional<QString>& policyServerValue(const char* key) {
  const Policy& rules = policy();
  if (qstrcmp(key, kPort) == 0) return rules.port;
  if (qstrcmp(key, kProtocol) == 0) return rules.protocol;
  return rules.host;
}

bool serverKeyLocked(const char* key) { return policy().serverLocked && policyServerValue(key).has_value(); }

}  // namespace

MailLogic::MailLogic(std::unique_ptr<CredentialStore> credentials) : credentials_(std::move(credentials)) {
  // A password change still on its way to the credential store is not lost
  // when the application quits.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, &lifetime_, [this] { credentials_->drain(); });
  }
}

MailLogic::~MailLogic() = default;

void MailLogic::onInit() {
  storage = SettingsStore::defaultStore();
  port = serverValue(kPort);
  protocol = serverValue(kProtocol);
  user = storage->read(QLatin1String(kUser)).value_or(QString());
  url3 = serverValue(kUrl3);
  // A save that does not reach the file says so: the account would not be
  // there at the next start.
  QObject::connect(storage, &SettingsStore::writeFailed, &lifetime_,
                   [] { showToast(QStringLiteral("无法保存账号设置")); });
  loadPassword();
}

QString MailLogic::serverValue(const char* key) const {
  const std::optional<QString>& given = policyServerValue(key);
  if (serverKeyLocked(key)) return *given;
  if (std::optional<QString> stored = storage->read(QLatin1String(key))) return *stored;
  if (given) return *given;
  return qstrcmp(key, kPort) == 0       ? QStringLiteral("889")
         : qstrcmp(key, kProtocol) == 0 ? QStringLiteral("http")
                                        : QString();
}

bool MailLogic::protocolLocked() const { return serverKeyLocked(kProtocol); }
bool MailLogic::portLocked() const { return serverKeyLocked(kPort); }
bool MailLogic::hostLocked() const { return serverKeyLocked(kUrl3); }

QCoro::Task<> MailLogic::loadPassword() {
  if (!passwordsKept()) {
    // Nothing is read, and what an earlier version left in the file goes:
    // each sign-in asks. (A sign-in removes what the store kept before the
    // policy came; the start does not touch the store, which could ask to
    // be unlocked.)
    if (storage->read(QLatin1String(kOldPassword))) storage->remove(QLatin1String(kOldPassword));
    pwd = QString();
    passwordLoaded_.complete(true);
    co_return;
  }
  std::optional<QString> stored = co_await credentials_->read();
  const std::optional<QString> old = storage->read(QLatin1String(kOldPassword));
  if (old) {
    if (!stored && !old->isEmpty() && co_await credentials_->write(*old)) stored = old;
    // Until the credential store holds it, the old key stays for the next start.
    if (stored || old->isEmpty()) storage->remove(QLatin1String(kOldPassword));
  }
  pwd = stored ? *stored : old.value_or(QString());
  passwordLoaded_.complete(true);
}

void MailLogic::saveInfo(const QString& port, const QString& protocol, const QString& pwd, const QString& url3,
                         const QString& user) {
  leaveAccountFor(user);
  // A locked value stays the policy's and is not written; a policy's default
  // is written only once the person has a value of their own, so that the
  // file never takes the policy's values for the person's.
  const auto keep = [this](const char* key, const QString& value) {
    const std::optional<QString>& given = policyServerValue(key);
    if (serverKeyLocked(key)) return *given;
    if (!given || storage->read(QLatin1String(key)) || value != *given) storage->write(QLatin1String(key), value);
    return value;
  };
  const QString keptPort = keep(kPort, port);
  const QString keptProtocol = keep(kProtocol, protocol);
  storage->write(QLatin1String(kUser), user);
  const QString keptHost = keep(kUrl3, url3);
  storePassword(pwd);
  this->port = keptPort;
  this->protocol = keptProtocol;
  this->url3 = keptHost;
  this->user = user;
  this->pwd = pwd;
}

void MailLogic::saveUserPwd(const QString& user, const QString& pwd) {
  leaveAccountFor(user);
  storage->write(QLatin1String(kUser), user);
  storePassword(pwd);
  this->user = user;
  this->pwd = pwd;
}

void MailLogic::leaveAccountFor(const QString& next) {
  // The file, not the observables: a screen may have emptied those already.
  const SavedAccount left{storage->read(QLatin1String(kUser)).value_or(QString()), serverValue(kProtocol),
                          serverValue(kUrl3), serverValue(kPort)};
  if (left.account.isEmpty() || left.account == next || !accountLeft) return;
  accountLeft(left);
}

void MailLogic::storePassword(const QString& pwd) {
  // Runs on by itself; failures are reported by the credential store.
  if (pwd.isEmpty() || !passwordsKept()) {
    credentials_->remove();
    return;
  }
  // A password that could not be kept is said once a run: the next start
  // asks for it.
  [](CredentialStore& store, QString password, QObject* lifetime) -> QCoro::Task<> {
    const QPointer<QObject> alive(lifetime);
    const bool kept = co_await store.write(std::move(password));
    static bool said = false;
    if (kept || !alive || said) co_return;
    said = true;
    showToast(QStringLiteral("无法保存密码，下次需要重新输入"));
  }(*credentials_, pwd, &lifetime_);
}

bool readChoice(const char* key, bool fallback) {
  const Policy::Choice* given = policy().choice(QLatin1String(key));
  if (given && given->value && given->locked) return *given->value;
  const SettingsStore* store = SettingsStore::defaultStore();
  const std::optional<QString> value = store ? store->read(QString::fromLatin1(key)) : std::nullopt;
  if (value == u"true") return true;
  if (value == u"false") return false;
  return given && given->value ? *given->value : fallback;
}

void writeChoice(const char* key, bool on) {
  if (choiceLocked(key)) return;
  if (SettingsStore* store = SettingsStore::defaultStore()) {
    store->write(QString::fromLatin1(key), on ? QStringLiteral("true") : QStringLiteral("false"));
  }
}

bool choiceLocked(const char* key) {
  const Policy::Choice* given = policy().choice(QLatin1String(key));
  return given && given->value && given->locked;
}

std::optional<bool> policyChoice(const char* key) {
  const Policy::Choice* given = policy().choice(QLatin1String(key));
  return given ? given->value : std::nullopt;
}

bool developerToolsAllowed() { return policy().developerTools.value_or(true); }

bool javaScriptJitAllowed() { return policy().javaScriptJit.value_or(false); }

bool passwordsKept() { return policy().savePassword != Policy::SavePassword::Never; }

QString policyDownloadFolder() {
  const std::optional<QString>& folder = policy().downloadFolder;
  if (!folder) return {};
  const QString expanded = expandFolder(*folder);
  if (QFileInfo(expanded).isDir()) return expanded;
  tk::debugPrint(QStringLiteral("策略文件: 下载文件夹不存在: ") + expanded);
  return {};
}

bool signOnHostAllowed(const QUrl& url) {
  const std::optional<QStringList>& hosts = policy().allowedSignOnHosts;
  return !hosts || hosts->contains(url.host(QUrl::EncodeUnicode).toLower());
}

}  // namespace mivra
