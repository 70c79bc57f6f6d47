#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace mivra {

class MailLogic;
class PasswordEye;

// The server settings: protocol, port, optional host, account and password,
// checked and saved together. Closes with 1 after a save, 0 on "返回".
class MacOsLoginInfoPage : public QWidget {
  Q_OBJECT
 public:
  explicit MacOsLoginInfoPage(QWidget* parent = nullptr);

  // Checks the five entries and saves them; true when it saved and closed.
  bool saveInfo();
  void goBack();

  QString protocol() const;

  QComboBox* protocolChoice;
  QLineEdit* portField;
  QLineEdit* hostField;
  QLineEdit* accountField;
  QLineEdit* passwordField;

 private:
  void close(int result);

  MailLogic& logic_;
  PasswordEye* eye_;
};

}  // namespace mivra
