#include "app/signin/macos_login_page.h"

#include "app/signin/macos_login_info_page.h"

#include "app/log/log_masking.h"
#include "app/session/handover.h"
#include "app/session/login_request.h"
#include "app/session/proxy_login.h"
#include "app/session/sign_in.h"
#include "app/settings/logic.h"
#include "app/ui/Global.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "toolkit/debug_print.h"
#include "toolkit/dependency_container.h"
#include "toolkit/navigator.h"
#include "toolkit/screen_util.h"
#include "toolkit/view_controller.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mivra {

void showLoginScreen(const QString& message, bool passwordNeeded) {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) return;
  // Where no password is kept, the next sign-in asks for it: the one of this
  // run goes with the session.
  if (!passwordsKept()) tk::Dependencies::find<MailLogic>().pwd = QString();
  auto* screen = new MacOsMailLoginPage;
  if (passwordNeeded) screen->askPasswordAgain();
  navigator->replaceTop(screen);
  if (!message.isEmpty()) showToast(message);
}

// ---- login screen

MacOsMailLoginPage::MacOsMailLoginPage(QWidget* parent)
    : QWidget(parent),
      _userController(nullptr),
      _passwordController(nullptr),
      logic_(tk::Dependencies::find<MailLogic>()) {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);

  auto* title = new QWidget;
  auto* titleLayout = new QHBoxLayout(title);
  titleLayout->setContentsMargins(0, 0, 0, 0);
  titleLayout->setSpacing(10);
  auto* icon = new QLabel;
  icon->setPixmap(imageAsset("assets/images/1.gif"));
  titleLayout->addWidget(icon);
  auto* heading = new QLabel(QStringLiteral("邮件系统"));
  heading->setStyleSheet(
      QStringLiteral("font-size: 26px; font-weight: 800; color: %1;").arg(theme::kPrimaryDark.name()));
  titleLayout->addWidget(heading);
  titleLayout->addStretch();
  layout->addWidget(title);

  forms_ = new QStackedWidget;
  layout->addWidget(forms_);
  layout->addStretch();

  // Saved account: sign in with one click, switch, or forget it.
  savedForm_ = new QWidget;
  auto* saved = new QVBoxLayout(savedForm_);
  saved->setContentsMargins(0, 0, 0, 0);
  saved->setSpacing(12);
  savedSignIn_ = new BusyButton(savedForm_);
  auto* switchAccount = roleButton(QStringLiteral("切换账号"), "secondary", savedForm_);
  deleteButton_ = roleButton(QString(), "secondary", savedForm_);
  saved->addWidget(savedSignIn_);
  saved->addWidget(switchAccount);
  saved->addWidget(deleteButton_);
  saved->addStretch();
  forms_->addWidget(savedForm_);

  // No account yet: account and password.
  entryForm_ = new QWidget;
  auto* entry = new QVBoxLayout(entryForm_);
  entry->setContentsMargins(0, 0, 0, 0);
  entry->setSpacing(12);
  _userController = hintedField(QStringLiteral("请输入账号"), entryForm_);
  _passwordController = hintedField(QStringLiteral("请输入密码"), entryForm_);
  _userController->setAccessibleName(QStringLiteral("账号"));
  _passwordController->setAccessibleName(QStringLiteral("密码"));
  eye_ = new PasswordEye(_passwordController);
  entrySignIn_ = new BusyButton(entryForm_);
  entrySignIn_->setLabel(QStringLiteral("登录"));
  auto* manual = roleButton(QStringLiteral("手动设置"), "text", entryForm_);
  auto* lastRow = new QHBoxLayout;
  lastRow->addStretch();
  lastRow->addWidget(manual);
  entry->addWidget(_userController);
  entry->addWidget(_passwordController);
  entry->addWidget(entrySignIn_);
  entry->addLayout(lastRow);
  entry->addStretch();
  forms_->addWidget(entryForm_);
  setTabOrder(_userController, _passwordController);
  setTabOrder(_passwordController, eye_);
  setTabOrder(eye_, entrySignIn_);
  setTabOrder(entrySignIn_, manual);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new SignInFrame(content));

  _userController->setText(logic_.user);
  _passwordController->setText(logic_.pwd);

  const auto signIn = [this] { _handleMacOsLogin(); };
  connect(savedSignIn_, &QPushButton::clicked, this, signIn);
  connect(entrySignIn_, &QPushButton::clicked, this, signIn);
  connect(_userController, &QLineEdit::returnPressed, this, signIn);
  connect(_passwordController, &QLineEdit::returnPressed, this, signIn);
  connect(switchAccount, &QPushButton::clicked, this, [this] { setInfo(); });
  connect(manual, &QPushButton::clicked, this, [this] { setInfo(); });
  connect(deleteButton_, &QPushButton::clicked, this, &MacOsMailLoginPage::deleteAccount);
  logic_.user.observe(this, [this] { rebuild(); });
  // A saved account whose password could not be read: it is typed again.
  // (Where the administrator's policy keeps no passwords, the saved account
  // is offered as ever, and its 登录 asks for the password.)
  if (!logic_.user.value().isEmpty() && logic_.pwd.value().isEmpty() && passwordsKept()) {
    askPasswordAgain();
  } else {
    rebuild();
  }
}

void MacOsMailLoginPage::askPasswordAgain() {
  passwordNeeded_ = true;
  _userController->setText(logic_.user);
  _passwordController->clear();
  rebuild();
  setFocusProxy(_passwordController);
  if (isVisible()) _passwordController->setFocus(Qt::OtherFocusReason);
}

MacOsMailLoginPage::~MacOsMailLoginPage() = default;

void MacOsMailLoginPage::rebuild() {
  if (tk::ViewController* view = tk::ViewController::instance()) tk::ScreenUtil::init(view);
  // The saved-account form, unless its password is missing or was refused:
  // then the account-entry form, with the account, for the password.
  const bool saved = !logic_.user.value().isEmpty() && !passwordNeeded_;
  QWidget* form = saved ? savedForm_ : entryForm_;
  // The keyboard starts where the user would: the account, the password, or
  // the one-click sign-in.
  QWidget* start = saved             ? static_cast<QWidget*>(savedSignIn_)
                   : passwordNeeded_ ? _passwordController
                                     : _userController;
  if (forms_->currentWidget() != form || focusProxy() != start) {
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    forms_->setCurrentWidget(form);
    setFocusProxy(start);
    if (hadFocus) setFocus(Qt::OtherFocusReason);
  }
  savedSignIn_->setLabel(QStringLiteral("登录") + logic_.user.value());
  deleteButton_->setText(QStringLiteral("删除") + logic_.user.value());
  savedSignIn_->setBusy(busy_);
  entrySignIn_->setBusy(busy_);
}

void MacOsMailLoginPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (tk::ViewController* view = tk::ViewController::instance()) tk::ScreenUtil::init(view);
}

void MacOsMailLoginPage::setBusy(bool busy) {
  busy_ = busy;
  rebuild();
}

QString MacOsMailLoginPage::effectiveAccount() const {
  const QString typed = _userController->text();
  return typed.isEmpty() ? logic_.user.value() : typed;
}

QString MacOsMailLoginPage::effectivePassword() const {
  const QString typed = _passwordController->text();
  // A saved password that was refused is not sent again.
  return typed.isEmpty() && !passwordNeeded_ ? logic_.pwd.value() : typed;
}

bool MacOsMailLoginPage::_validateForm() {
  const std::optional<FormProblem> problem = checkLoginForm(logic_.port, effectiveAccount(), effectivePassword());
  if (!problem) return true;
  // The keyboard goes to the entry the message names, where this form shows it.
  QLineEdit* field = problem->field == FormProblem::Field::Account    ? _userController
                     : problem->field == FormProblem::Field::Password ? _passwordController
                                                                      : nullptr;
  if (field && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
  // No saved password to sign in with: the form to type it.
  if (problem->field == FormProblem::Field::Password && forms_->currentWidget() == savedForm_) askPasswordAgain();
  showToast(problem->message);
  return false;
}

QCoro::Task<> MacOsMailLoginPage::_handleMacOsLogin() {
  if (busy_ || !_validateForm()) co_return;
  // The busy button gives up the keyboard; it comes back here when the attempt ends.
  QWidget* focused = QApplication::focusWidget();
  const QPointer<QWidget> focusBefore = isAncestorOf(focused) ? focused : nullptr;
  const auto restoreFocus = [&focusBefore] {
    if (focusBefore && focusBefore->isVisible()) focusBefore->setFocus(Qt::OtherFocusReason);
  };
  setBusy(true);

  const QPointer<MacOsMailLoginPage> self(this);
  // While the server answers, the mailbox's web view is made ready (unless it
  // is already): a refused sign-in leaves it unseen for the next attempt.
  SignInAttempt attempt{logic_.protocol,     logic_.port, logic_.url3,   effectiveAccount(),
                        effectivePassword(), timeouts_,   askProxyLogin, prepareMailbox};
  const QString account = attempt.account;
  const QString password = attempt.password;
  const SignInOutcome outcome = co_await signIn(std::move(attempt));
  if (!self) co_return;

  if (outcome.kind == SignInOutcome::Kind::Message) {
    setBusy(false);
    // The saved password was refused: the form to type another.
    if (outcome.refused && forms_->currentWidget() == savedForm_) {
      askPasswordAgain();
    } else {
      restoreFocus();
    }
    showToast(outcome.message);
    co_return;
  }
  try {
    logic_.saveUserPwd(account, password);
    tk::debugPrint(QStringLiteral("get ") + maskClientToken(outcome.mailboxUrl));
    if (!tk::Navigator::root()) throw std::runtime_error("no navigator");
    openMailbox({outcome.mailboxUrl, outcome.clientToken, account});
    co_return;  // this screen is on its way out; the busy flag stays
  } catch (const std::exception& error) {
    tk::debugPrint(QStringLiteral("登录后打开邮箱失败: ") + QString::fromUtf8(error.what()));
  }
  tk::debugPrint(QStringLiteral("文本提示: ") + outcome.shownAnswer);
  setBusy(false);
  restoreFocus();
  showToast(unreadableAnswerMessage(outcome.shownAnswer));
}

QCoro::Task<> MacOsMailLoginPage::setInfo() {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) co_return;
  const QPointer<MacOsMailLoginPage> self(this);
  tk::Route* route = navigator->push(new MacOsLoginInfoPage);
  const QVariant result = co_await route->result();
  if (!self || result != QVariant(1)) co_return;
  passwordNeeded_ = false;
  _userController->setText(logic_.user);
  _passwordController->setText(logic_.pwd);
  rebuild();
}

void MacOsMailLoginPage::deleteAccount() {
  passwordNeeded_ = false;
  logic_.user = QString();
  logic_.pwd = QString();
  _userController->clear();
  _passwordController->clear();
  logic_.saveUserPwd(QString(), QString());
}

}  // namespace mivra
