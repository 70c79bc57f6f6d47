#pragma once

#include "app/session/login_exchange.h"

#include <QCoroTask>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace mivra {

class MailLogic;
class BusyButton;
class PasswordEye;

// Puts the login screen in place of the topmost screen (the mailbox), with
// `message` as a toast when it is not empty. The saved account stays; with
// `passwordNeeded` the screen asks for its password again.
void showLoginScreen(const QString& message, bool passwordNeeded = false);

// The first screen: the saved-account form when an account is remembered, the
// account-entry form otherwise; signs in, forgets the account, and opens the
// server settings.
class MacOsMailLoginPage : public QWidget {
  Q_OBJECT
 public:
  explicit MacOsMailLoginPage(QWidget* parent = nullptr);
  ~MacOsMailLoginPage() override;

  // True when a sign-in may be attempted; otherwise shows one toast.
  bool _validateForm();
  // The sign-in attempt: post the login form, then open the mailbox.
  QCoro::Task<> _handleMacOsLogin();
  // Opens the server settings; refills the fields when they were saved.
  QCoro::Task<> setInfo();
  // Forgets the remembered account and its password.
  void deleteAccount();
  // The saved password is missing or was refused: the account-entry form,
  // the account filled in, the password field empty and focused.
  void askPasswordAgain();
  bool asksPasswordAgain() const { return passwordNeeded_; }

  bool isBusy() const { return busy_; }
  void setLoginTimeouts(LoginTimeouts timeouts) { timeouts_ = timeouts; }

  QLineEdit* _userController;
  QLineEdit* _passwordController;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void setBusy(bool busy);
  // The account and password the check accepts and the sign-in sends: each
  // field, or its stored value when the field is empty.
  QString effectiveAccount() const;
  QString effectivePassword() const;

  MailLogic& logic_;
  bool busy_ = false;
  bool passwordNeeded_ = false;
  LoginTimeouts timeouts_;
  QStackedWidget* forms_;
  QWidget* savedForm_;
  QWidget* entryForm_;
  BusyButton* savedSignIn_;
  BusyButton* entrySignIn_;
  QPushButton* deleteButton_;
  PasswordEye* eye_;
};

}  // namespace mivra
