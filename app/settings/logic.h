#pragma once

#include "app/settings/credential_store.h"
#include "toolkit/completer.h"
#include "toolkit/dependency_container.h"
#include "toolkit/observable.h"

#include <QString>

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

  // Called when a save replaces the saved account with another one, or with
  // none (删除), before the new values are kept, with the account that
  // leaves: what the mailbox kept of it goes with it. Set at start.
  std::function<void(const SavedAccount& left)> accountLeft;

 private:
  QCoro::Task<> loadPassword();
  void storePassword(const QString& pwd);
  // Calls accountLeft when the saved account is about to give way to `next`.
  void leaveAccountFor(const QString& next);

  std::unique_ptr<CredentialStore> credentials_;
  tk::Completer<bool> passwordLoaded_;
  QObject lifetime_;  // ends the controller's connections with it
};

}  // namespace mivra
