#include "app/signin/macos_login_page.h"

#include "app/mailbox/webview.h"
#include "app/net/masking.h"
#include "app/settings/logic.h"
#include "app/shell/Global.h"
#include "app/shell/proxy_dialog.h"
#include "app/shell/theme.h"
#include "app/signin/login_request.h"
#include "app/signin/sign_in.h"
#include "app/signin/sign_in_widgets.h"
#include "toolkit/debug_print.h"
#include "toolkit/dependency_container.h"
#include "toolkit/navigator.h"
#include "toolkit/screen_util.h"
#include "toolkit/view_controller.h"
#include "toolkit/web_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace mivra {

namespace {

// The longest the login screen stays while the mailbox's first page loads.
constexpr std::chrono::milliseconds kMailboxShownAfter{1500};

// The mailbox in place of the topmost screen; it hands back to a new login
// screen when the user leaves it or the session cannot go on. The screen
// changes once the mailbox's first page has loaded (or failed), or after
// kMailboxShownAfter: the page loads while the login screen still shows (the
// engine's work then has the UI thread to itself), and the user sees the
// mailbox whole instead of an empty page.
void openMailbox(tk::Navigator* navigator, const QString& url, const QString& clientToken, const QString& account) {
  auto* mailbox = new WebViewPage(url, clientToken, account);
  // Queued: the mailbox goes with the screen change, not inside its own call.
  QObject::connect(
      mailbox, &WebViewPage::returnToLoginRequested, mailbox, [](const QString& message) { showLoginScreen(message); },
      Qt::QueuedConnection);
  const QPointer<tk::Navigator> stack(navigator);
  const auto shown = std::make_shared<bool>(false);
  const auto show = [stack, mailbox, shown] {
    if (*shown || !stack) return;
    *shown = true;
    stack->replaceTop(mailbox);
  };
  tk::WebView* view = mailbox->webViewController();
  if (!view) return show();
  QObject::connect(view, &tk::WebView::loadStopped, mailbox, show, Qt::SingleShotConnection);
  QTimer::singleShot(kMailboxShownAfter, mailbox, show);
}

}  // namespace

void showLoginScreen(const QString& message) {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) return;
  navigator->replaceTop(new MacOsMailLoginPage);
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
  rebuild();
}

MacOsMailLoginPage::~MacOsMailLoginPage() = default;

void MacOsMailLoginPage::rebuild() {
  if (tk::ViewController* view = tk::ViewController::instance()) tk::ScreenUtil::init(view);
  const bool saved = !logic_.user.value().isEmpty();
  QWidget* form = saved ? savedForm_ : entryForm_;
  // The keyboard starts where the user would: the account, or the one-click sign-in.
  QWidget* start = saved ? static_cast<QWidget*>(savedSignIn_) : _userController;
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
  return typed.isEmpty() ? logic_.pwd.value() : typed;
}

bool MacOsMailLoginPage::_validateForm() {
  const std::optional<FormProblem> problem = checkLoginForm(logic_.port, effectiveAccount(), effectivePassword());
  if (!problem) return true;
  // The keyboard goes to the entry the message names, where this form shows it.
  QLineEdit* field = problem->field == FormProblem::Field::Account    ? _userController
                     : problem->field == FormProblem::Field::Password ? _passwordController
                                                                      : nullptr;
  if (field && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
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
  SignInAttempt attempt{logic_.protocol,    logic_.port, logic_.url3,   effectiveAccount(),
                        effectivePassword(), timeouts_,   askProxyLogin, prepareMailboxView};
  const QString account = attempt.account;
  const QString password = attempt.password;
  const SignInOutcome outcome = co_await signIn(std::move(attempt));
  if (!self) co_return;

  if (outcome.kind == SignInOutcome::Kind::Message) {
    setBusy(false);
    restoreFocus();
    showToast(outcome.message);
    co_return;
  }
  try {
    logic_.saveUserPwd(account, password);
    tk::debugPrint(QStringLiteral("get ") + maskClientToken(outcome.mailboxUrl));
    tk::Navigator* navigator = tk::Navigator::root();
    if (!navigator) throw std::runtime_error("no navigator");
    openMailbox(navigator, outcome.mailboxUrl, outcome.clientToken, account);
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
  _userController->setText(logic_.user);
  _passwordController->setText(logic_.pwd);
}

void MacOsMailLoginPage::deleteAccount() {
  logic_.user = QString();
  logic_.pwd = QString();
  _userController->clear();
  _passwordController->clear();
  logic_.saveUserPwd(QString(), QString());
}

// ---- server settings screen

MacOsLoginInfoPage::MacOsLoginInfoPage(QWidget* parent)
    : QWidget(parent), logic_(tk::Dependencies::find<MailLogic>()) {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(14);

  auto* first = new QHBoxLayout;
  first->setSpacing(10);
  auto* protocolLabel = new QLabel(QStringLiteral("协议"));
  setRole(protocolLabel, "field");
  protocolChoice = new QComboBox;
  protocolChoice->addItems({QStringLiteral("http"), QStringLiteral("https")});
  // The stored protocol, so that a save does not turn https into http (and
  // send the password in the clear); http where none is stored.
  protocolChoice->setCurrentIndex(logic_.protocol.value() == u"https" ? 1 : 0);
  protocolChoice->setFixedWidth(96);
  protocolChoice->setAccessibleName(QStringLiteral("协议"));
  protocolLabel->setBuddy(protocolChoice);
  auto* portLabel = new QLabel(QStringLiteral("端口"));
  setRole(portLabel, "field");
  portField = hintedField(QString(), nullptr);
  portField->setInputMethodHints(Qt::ImhDigitsOnly);  // a number entry, yet any text is accepted
  portField->setAccessibleName(QStringLiteral("端口"));
  portLabel->setBuddy(portField);
  first->addWidget(protocolLabel);
  first->addWidget(protocolChoice);
  first->addSpacing(6);
  first->addWidget(portLabel);
  first->addWidget(portField, 1);
  layout->addLayout(first);

  hostField = hintedField(QStringLiteral("请输入域名或IP(可选)"), content);
  accountField = hintedField(QStringLiteral("请输入账号"), content);
  passwordField = hintedField(QStringLiteral("请输入密码"), content);
  hostField->setAccessibleName(QStringLiteral("域名或IP（可选）"));
  accountField->setAccessibleName(QStringLiteral("账号"));
  passwordField->setAccessibleName(QStringLiteral("密码"));
  eye_ = new PasswordEye(passwordField);
  layout->addWidget(hostField);
  layout->addWidget(accountField);
  layout->addWidget(passwordField);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* back = roleButton(QStringLiteral("返回"), "secondary", content);
  auto* save = roleButton(QStringLiteral("保存"), "primary", content);
  buttons->addWidget(back, 1);
  buttons->addWidget(save, 1);
  layout->addLayout(buttons);
  layout->addStretch();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new SignInFrame(content));

  QWidget* const chain[] = {protocolChoice, portField, hostField, accountField, passwordField, eye_, back, save};
  for (size_t i = 1; i < std::size(chain); ++i) {
    QWidget::setTabOrder(chain[i - 1], chain[i]);
  }
  portField->setText(logic_.port);
  hostField->setText(logic_.url3);
  setFocusProxy(portField);

  connect(back, &QPushButton::clicked, this, &MacOsLoginInfoPage::goBack);
  connect(save, &QPushButton::clicked, this, [this] { saveInfo(); });
  for (QLineEdit* edit : {portField, hostField, accountField, passwordField}) {
    connect(edit, &QLineEdit::returnPressed, this, [this] { saveInfo(); });
  }
  auto* escape = new QAction(this);
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QAction::triggered, this, &MacOsLoginInfoPage::goBack);
  addAction(escape);
}

QString MacOsLoginInfoPage::protocol() const { return protocolChoice->currentText(); }

bool MacOsLoginInfoPage::saveInfo() {
  const QString port = portField->text();
  const QString host = hostField->text();
  const QString account = accountField->text();
  const QString password = passwordField->text();
  if (const std::optional<FormProblem> problem = checkServerSettings(port, account, password)) {
    QLineEdit* field = problem->field == FormProblem::Field::Port      ? portField
                       : problem->field == FormProblem::Field::Account ? accountField
                                                                       : passwordField;
    field->setFocus(Qt::OtherFocusReason);
    showToast(problem->message);
    return false;
  }
  logic_.saveInfo(port, protocol(), password, host, account);
  close(1);
  return true;
}

void MacOsLoginInfoPage::goBack() { close(0); }

void MacOsLoginInfoPage::close(int result) {
  if (tk::Navigator* navigator = tk::Navigator::root()) navigator->removeRoute(navigator->routeFor(this), result);
}

}  // namespace mivra
