#pragma once

// The pieces both sign-in screens are built from: the frame around their form
// panel, the busy sign-in button, and small helpers for fields and buttons.

#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <chrono>

class QLineEdit;

namespace mivra {

namespace tk {
class Spinner;
}

// The sign-in screens' frame: the banner with the logo, the picture beside the
// bordered form panel, and the vendor notice. Narrow windows shrink the picture
// first, then scroll.
class SignInFrame : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1000;
  static constexpr int kPanelHeight = 350;
  explicit SignInFrame(QWidget* panelContent, QWidget* parent = nullptr);
};

// A sign-in button that shows a spinner in place of its label while busy. The
// busy look comes after kBusyLookAfter: a sign-in that is over by then (the
// usual case) changes the screen without drawing it, and each drawing of a
// window that holds a web view takes the UI thread that the answer and the
// mailbox's first page wait for.
class BusyButton : public QPushButton {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kBusyLookAfter{250};

  explicit BusyButton(QWidget* parent = nullptr);
  void setLabel(const QString& label);
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showBusy(bool busy);

  tk::Spinner* spinner_;
  QTimer* busyLook_;
  QString label_;
  bool busy_ = false;
};

// Gives `widget` a role of the style sheet (theme.h).
void setRole(QWidget* widget, const char* role);
// A button with a role of the style sheet ("primary", "secondary", "text");
// Enter and Return click it when it has the focus, as Space does.
QPushButton* roleButton(const QString& text, const char* role, QWidget* parent);
// One of the images compiled into the application, by its path under ":/";
// decoded once.
QPixmap imageAsset(const char* path);
// Does ahead what the sign-in screens' first build would otherwise wait for:
// the Chinese font, the images, the style sheet's rules. For the idle moments
// of the start.
void prepareSignInScreen();
// A one-line field with a hint.
QLineEdit* hintedField(const QString& hint, QWidget* parent);
// The eye button at the end of a password field: shows the text or bullets.
// The password starts hidden. It is in the Tab order after its field, and its
// accessible name says what a press does ("显示密码", "隐藏密码").
class PasswordEye : public QToolButton {
  Q_OBJECT
 public:
  explicit PasswordEye(QLineEdit* field);
  bool passwordHidden() const { return hidden_; }
  void setPasswordHidden(bool hidden);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QLineEdit* field_;
  bool hidden_ = true;
};

}  // namespace mivra
