#pragma once

#include "app/settings/credential_store.h"
#include "toolkit/completer.h"
#include "toolkit/dependency_container.h"
#include "toolkit/observable.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace mivra {

class SettingsStore;

// A saved account with its server settings, as the settings file keeps them.
struct SavedAccount {
  QString account;
  QString protocol;
  QString host;  // url3: empty when the host follows from the account
  QString port;
};

// The account and server settings: the one place that holds them for the run.
// The password lives in the credential store, the other four in the settings file.
class MailLogic : public tk::Controller {
 public:
  tk::Observable<QString> port;
  tk::Observable<QString> user;
  tk::Observable<QString> url3;
  tk::Observable<QString> pwd;
  tk::Observable<QString> protocol;

  // The settings store's default container, set by onInit.
  SettingsStore* storage = nullptr;

  explicit MailLogic(std::unique_ptr<CredentialStore> credentials = std::make_unique<CredentialStore>());
  ~MailLogic() override;

  // Reads the four stored keys at once and starts loading the password (moving
  // a password that an earlier version left in the settings file into the
  // credential store); passwordLoaded() tells when `pwd` holds it.
  void onInit() override;
  tk::Completer<bool>::Awaiter passwordLoaded() const { return passwordLoaded_.future(); }

  // The arguments stand in the order the settings screen has always passed
  // them (port, protocol, password, host, account), not in the order of the
  // fields or of the file: callers name each value at the call.
  void saveInfo(const QString& port, const QString& protocol, const QString& pwd, const QString& url3,
                const QString& user);
  void saveUserPwd(const QString& user, const QString& pwd);

  // The server's values that the administrator's policy fixes: 手动设置 shows
  // them read-only, and a save keeps them as the policy says.
  bool protocolLocked() const;
  bool portLocked() const;
  bool hostLocked() const;

  // Called when a save replaces the saved account with another one, or with
  // none (删除), before the new values are kept, with the account that
  // leaves: what the mailbox kept of it goes with it. Set at start.
  std::function<void(const SavedAccount& left)> accountLeft;

 private:
  QCoro::Task<> loadPassword();
  void storePassword(const QString& pwd);
  // Calls accountLeft when the saved account is about to give way to `next`.
  void leaveAccountFor(const QString& next);
  // The server's value under `key` in force: a locked policy's, else the
  // settings file's, else the policy's default, else Mivra's.
  QString serverValue(const char* key) const;

  std::unique_ptr<CredentialStore> credentials_;
  tk::Completer<bool> passwordLoaded_;
  QObject lifetime_;  // ends the controller's connections with it
};

// The administrator's policy (/etc/mivra/policies.json), as the settings see it.

// A choice kept in the settings file as "true" or "false" ("runInBackground",
// "newMailNotices", "startAtLogin", …): a locked policy's value, else the
// person's own, else the policy's default, else `fallback`.
bool readChoice(const char* key, bool fallback);
// Keeps the person's choice; a locked one is not written.
void writeChoice(const char* key, bool on);
bool choiceLocked(const char* key);
// The value that the policy gives the choice (its default, or locked).
std::optional<bool> policyChoice(const char* key);

// 检查元素 and the developer tools' key.
bool developerToolsAllowed();
// Whether the web engine may compile scripts to machine code ("javaScriptJit").
bool javaScriptJitAllowed();
// Whether passwords may be kept in the credential store ("savePassword").
bool passwordsKept();
// The folder where the save dialog opens, when the policy names one that exists.
QString policyDownloadFolder();
// Whether a page of `url`, of another origin than the mail server's, may show
// in the window as a sign-on ("allowedSignOnHosts").
bool signOnHostAllowed(const QUrl& url);

}  // namespace mivra
