#include "app/settings/logic.h"

#include "app/settings/settings_store.h"
#include "app/ui/Global.h"

#include <QCoreApplication>
#include <QPointer>

namespace mivra {

namespace {

constexpr char kPort[] = "port";
constexpr char kProtocol[] = "protocol";
constexpr char kUser[] = "user";
constexpr char kUrl3[] = "url3";
constexpr char kOldPassword[] = "pwd";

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
  const auto readOr = [this](const char* key, const char* fallback) {
    return storage->read(QLatin1String(key)).value_or(QLatin1String(fallback));
  };
  port = readOr(kPort, "889");
  protocol = readOr(kProtocol, "http");
  user = readOr(kUser, "");
  url3 = readOr(kUrl3, "");
  // A save that does not reach the file says so: the account would not be
  // there at the next start.
  QObject::connect(storage, &SettingsStore::writeFailed, &lifetime_,
                   [] { showToast(QStringLiteral("无法保存账号设置")); });
  loadPassword();
}

QCoro::Task<> MailLogic::loadPassword() {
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
  storage->write(QLatin1String(kPort), port);
  storage->write(QLatin1String(kProtocol), protocol);
  storage->write(QLatin1String(kUser), user);
  storage->write(QLatin1String(kUrl3), url3);
  storePassword(pwd);
  this->port = port;
  this->protocol = protocol;
  this->url3 = url3;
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
  const auto read = [this](const char* key) { return storage->read(QLatin1String(key)).value_or(QString()); };
  const SavedAccount left{read(kUser), read(kProtocol), read(kUrl3), read(kPort)};
  if (left.account.isEmpty() || left.account == next || !accountLeft) return;
  accountLeft(left);
}

void MailLogic::storePassword(const QString& pwd) {
  // Runs on by itself; failures are reported by the credential store.
  if (pwd.isEmpty()) {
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

}  // namespace mivra
