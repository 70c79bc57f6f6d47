/*
 * Builds the sign-in screen and the server settings screen inside a shared frame, and carries out
 * the login. The sign-in screen shows a one-click form when a user is stored and an entry form
 * otherwise; rebuild() brings the widgets in line with that state. A login checks the input,
 * composes the address and form, awaits the HTTP exchange, then replaces the screen with the web
 * view or shows a toast. The settings screen writes to MailLogic and closes with 1, upon which the
 * sign-in screen reloads its fields.
 */
#include "app/macos_login_page.h"

#include "app/Global.h"
#include "app/masking.h"
#include "app/logic.h"
#include "app/login_request.h"
#include "app/webview.h"
#include "toolkit/debug_print.h"
#include "toolkit/dependency_container.h"
#include "toolkit/navigator.h"
#include "toolkit/screen_util.h"
#include "toolkit/spinner.h"
#include "toolkit/view_controller.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mivra {

namespace {

constexpr int kPanelMinimumWidth = 420;
constexpr int kControlHeight = 40;
constexpr int kToastTextLimit = 300;  // longer server texts are cut for the toast

// Selectors with [role=...] match the dynamic property set by setRole(). The focused line edit
// trades a pixel of padding for a pixel of border, 1 + 10 = 2 + 9, so the text does not shift
// sideways when focus arrives.
const QString kStyle = QStringLiteral(R"(
  QLineEdit { min-height: 36px; padding: 0 10px; border: 1px solid #c9c5d0; border-radius: 6px;
              background: white; color: #1d1b20; font-size: 15px; lineedit-password-character: 9679; }
  QLineEdit:focus { border: 2px solid #673ab7; padding: 0 9px; }
  QPushButton { min-height: 40px; border-radius: 6px; font-size: 15px; font-weight: 600; }
  QPushButton[role="primary"] { background: #673ab7; color: white; border: none; }
  QPushButton[role="primary"]:disabled { background: #b39ddb; }
  QPushButton[role="primary"]:focus { border: 2px solid #311b92; }
  QPushButton[role="secondary"] { background: white; color: #4527a0; border: 1px solid #b39ddb; }
  QPushButton[role="secondary"]:focus { border: 2px solid #673ab7; }
  QPushButton[role="text"] { background: transparent; color: #5e35b1; border: none; min-height: 32px; padding: 0 6px; }
  QPushButton[role="text"]:focus { text-decoration: underline; }
  QComboBox { min-height: 36px; padding: 0 8px; border: 1px solid #c9c5d0; border-radius: 6px; font-size: 15px; }
  QLabel[role="field"] { font-size: 15px; color: #1d1b20; }
)");

// Reads from the compiled-in Qt resources. An image that cannot be loaded comes back as a null
// pixmap, which Picture checks for before dividing by its height.
QPixmap asset(const char* path) { return QPixmap(QStringLiteral(":/") + QLatin1String(path)); }

// An eye, open, or crossed out while the password is hidden.
QIcon eyeIcon(bool crossed) {
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x5E, 0x35, 0xB1), 3, Qt::SolidLine, Qt::RoundCap));
  QPainterPath outline;
  outline.moveTo(4, 20);
  // A quadratic curve goes only halfway to its control point: with both ends at y 20 and control
  // points at y 2 and 38, the lids reach y 11 and 29.
  outline.quadTo(20, 2, 36, 20);
  outline.quadTo(20, 38, 4, 20);
  painter.drawPath(outline);
  painter.setBrush(QColor(0x5E, 0x35, 0xB1));
  painter.drawEllipse(QPointF(20, 20), 5, 5);
  if (crossed) painter.drawLine(QPointF(7, 33), QPointF(33, 7));
  return QIcon(pixmap);
}

// Set the role before the widget is first shown: Qt does not re-evaluate style sheet selectors by
// itself when a property changes later.
void setRole(QWidget* widget, const char* role) { widget->setProperty("role", QByteArray(role)); }

// Enter and Return click a focused button, as Space does.
class EnterClicks : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      auto* button = qobject_cast<QPushButton*>(watched);
      if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // The key press is consumed even when the button is disabled, so it does not travel on to
        // a parent widget.
        if (button->isEnabled()) button->click();
        return true;
      }
    }
    return false;
  }
};

QPushButton* button(const QString& text, const char* role, QWidget* parent) {
  auto* created = new QPushButton(text, parent);
  setRole(created, role);
  created->setCursor(Qt::PointingHandCursor);
  // The button is the filter's parent, so the filter is deleted along with it.
  created->installEventFilter(new EnterClicks(created));
  return created;
}

QLineEdit* field(const QString& hint, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setPlaceholderText(hint);
  return edit;
}

// The picture beside the form: drawn to fit, keeping its proportions, so that it
// can give up width before anything else does.
class Picture : public QWidget {
 public:
  explicit Picture(QPixmap pixmap, QWidget* parent = nullptr) : QWidget(parent), pixmap_(std::move(pixmap)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(SignInFrame::kPanelHeight);
    setMinimumWidth(0);
  }
  QSize sizeHint() const override {
    if (pixmap_.isNull()) return {0, SignInFrame::kPanelHeight};
    // Multiplied before dividing, because this is integer arithmetic. For a panel height of 400
    // and a 600 x 800 picture, 600 * 400 / 800 gives 300, whereas 400 / 800 alone would already be
    // 0.
    return {pixmap_.width() * SignInFrame::kPanelHeight / pixmap_.height(), SignInFrame::kPanelHeight};
  }
  QSize minimumSizeHint() const override { return {0, SignInFrame::kPanelHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (pixmap_.isNull() || width() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The widget may be narrower than sizeHint() asked for. A 600 x 800 picture in a 200 x 400
    // widget becomes 200 x 266 and is drawn 67 pixels below the top.
    const QSize fitted = pixmap_.size().scaled(size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), pixmap_);
  }

 private:
  QPixmap pixmap_;
};

// A row no wider than the frame, centred.
QWidget* centredRow(QWidget* content) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  content->setMaximumWidth(SignInFrame::kWidth);
  // The side stretches have factor 0, so the content gets the width first, up to its maximum. Only
  // what is left beyond that goes to the two sides, which keeps the content centred.
  layout->addWidget(content, 100);
  layout->addStretch();
  return row;
}

}  // namespace

// A sign-in button that shows a spinner in place of its label while busy.
class BusyButton : public QPushButton {
 public:
  BusyButton(QWidget* parent) : QPushButton(parent), spinner_(new tk::Spinner(22, this)) {
    setRole(this, "primary");
    setCursor(Qt::PointingHandCursor);
    installEventFilter(new EnterClicks(this));
    spinner_->hide();
  }
  void setLabel(const QString& label) {
    label_ = label;
    // While busy the label is only stored, leaving the spinner alone on the button; setBusy(false)
    // puts it up.
    if (!busy_) setText(label);
  }
  void setBusy(bool busy) {
    busy_ = busy;
    // Disabling stops mouse clicks, and EnterClicks checks isEnabled() too, so this button cannot
    // start a second login.
    setEnabled(!busy);
    setText(busy ? QString() : label_);
    spinner_->setVisible(busy);
  }
  bool isBusy() const { return busy_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    // The spinner is a plain child outside any layout, so it has to be centred again whenever the
    // button changes size.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
  }

 private:
  tk::Spinner* spinner_;
  QString label_;
  bool busy_ = false;
};

SignInFrame::SignInFrame(QWidget* panelContent, QWidget* parent) : QWidget(parent) {
  setStyleSheet(kStyle);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content fills the viewport as long as it fits. In a window smaller than its minimum size,
  // scroll bars appear instead of the panel being squashed.
  scroll->setWidgetResizable(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  auto* content = new QWidget;
  content->setAutoFillBackground(true);
  content->setBackgroundRole(QPalette::Base);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(16);

  auto* banner = new QWidget;
  auto* bannerLayout = new QHBoxLayout(banner);
  bannerLayout->setContentsMargins(0, 0, 0, 0);
  auto* logo = new QLabel;
  logo->setPixmap(asset("assets/images/logo.gif"));
  bannerLayout->addWidget(logo, 0, Qt::AlignLeft | Qt::AlignBottom);
  bannerLayout->addStretch();
  banner->setMinimumHeight(80);
  column->addWidget(centredRow(banner));

  auto* main = new QWidget;
  auto* mainLayout = new QHBoxLayout(main);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  mainLayout->addWidget(new Picture(asset("assets/images/bg.gif")));
  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("panel"));
  // Bound to the object name on purpose: a plain QFrame rule would also put the border around the
  // labels inside, since QLabel is a QFrame.
  panel->setStyleSheet(QStringLiteral("QFrame#panel { border: 1px solid #d6d1dc; background: white; }"));
  panel->setFixedHeight(kPanelHeight);
  panel->setMinimumWidth(kPanelMinimumWidth);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(32, 20, 32, 20);
  panelLayout->addWidget(panelContent);
  // Being the only stretched item, the panel takes the spare width. In a narrow window it holds
  // its minimum of 420 while the picture shrinks, down to nothing if need be.
  mainLayout->addWidget(panel, 1);
  column->addWidget(centredRow(main));
  // Takes up the spare height, keeping the rows at the top and the notice at the bottom.
  column->addStretch();

  auto* notice = new QLabel(QStringLiteral("Mivra 邮件客户端 · 本软件只连接您所设置的邮件服务器"));
  notice->setAlignment(Qt::AlignCenter);
  notice->setStyleSheet(QStringLiteral("color: #79747e; font-size: 12px;"));
  column->addWidget(notice);
  scroll->setWidget(content);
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
  icon->setPixmap(asset("assets/images/1.gif"));
  titleLayout->addWidget(icon);
  auto* heading = new QLabel(QStringLiteral("邮件系统"));
  heading->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 800; color: #311b92;"));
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
  auto* switchAccount = button(QStringLiteral("切换账号"), "secondary", savedForm_);
  // Created without text: the label contains the stored user, so rebuild() fills it in, as it does
  // for the one-click button.
  deleteButton_ = button(QString(), "secondary", savedForm_);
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
  _userController = field(QStringLiteral("请输入账号"), entryForm_);
  _passwordController = field(QStringLiteral("请输入密码"), entryForm_);
  eye_ = _passwordController->addAction(eyeIcon(true), QLineEdit::TrailingPosition);
  entrySignIn_ = new BusyButton(entryForm_);
  entrySignIn_->setLabel(QStringLiteral("登录"));
  auto* manual = button(QStringLiteral("手动设置"), "text", entryForm_);
  auto* lastRow = new QHBoxLayout;
  lastRow->addStretch();
  lastRow->addWidget(manual);
  entry->addWidget(_userController);
  entry->addWidget(_passwordController);
  entry->addWidget(entrySignIn_);
  entry->addLayout(lastRow);
  entry->addStretch();
  forms_->addWidget(entryForm_);
  // Tab then follows the order on screen: account, password, sign-in, manual settings. A control
  // added to this form needs its own link in this chain.
  setTabOrder(_userController, _passwordController);
  setTabOrder(_passwordController, entrySignIn_);
  setTabOrder(entrySignIn_, manual);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new SignInFrame(content));

  _userController->setText(logic_.user);
  _passwordController->setText(logic_.pwd);

  // The returned task is dropped on purpose. A QCoro task starts running at once and goes on
  // without its owner, so the login continues after the signal handler has returned.
  const auto signIn = [this] { _handleMacOsLogin(); };
  connect(savedSignIn_, &QPushButton::clicked, this, signIn);
  connect(entrySignIn_, &QPushButton::clicked, this, signIn);
  connect(_userController, &QLineEdit::returnPressed, this, signIn);
  connect(_passwordController, &QLineEdit::returnPressed, this, signIn);
  connect(switchAccount, &QPushButton::clicked, this, [this] { setInfo(); });
  connect(manual, &QPushButton::clicked, this, [this] { setInfo(); });
  connect(deleteButton_, &QPushButton::clicked, this, &MacOsMailLoginPage::deleteAccount);
  connect(eye_, &QAction::triggered, this, [this] {
    passwordHidden_ = !passwordHidden_;
    rebuild();
  });
  // The stored user decides which form is up, so a change to it has to end in rebuild().
  // deleteAccount() depends on this, as it never calls rebuild() itself.
  logic_.user.observe(this, [this] { rebuild(); });
  rebuild();
}

MacOsMailLoginPage::~MacOsMailLoginPage() = default;

void MacOsMailLoginPage::rebuild() {
  if (tk::ViewController* view = tk::ViewController::instance()) tk::ScreenUtil::init(view);
  // The stored user makes this choice, not the typed text, so the form does not change under
  // someone who is typing. The rest of this method likewise derives from logic_.user, busy_ and
  // passwordHidden_: change the state first, then call it.
  const bool saved = !logic_.user.value().isEmpty();
  QWidget* form = saved ? savedForm_ : entryForm_;
  // The keyboard starts where the user would: the account, or the one-click sign-in.
  QWidget* start = saved ? static_cast<QWidget*>(savedSignIn_) : _userController;
  // The second test is for the first run. The stack starts on savedForm_, so with a stored user
  // the right form is already current although no focus proxy has been set yet.
  if (forms_->currentWidget() != form || focusProxy() != start) {
    // Asked before the switch, because hiding the old form takes the focus away from its fields.
    // Focus is moved on only if it was inside this page, so a rebuild in the background does not
    // pull it from another screen.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    forms_->setCurrentWidget(form);
    setFocusProxy(start);
    if (hadFocus) setFocus(Qt::OtherFocusReason);
  }
  savedSignIn_->setLabel(QStringLiteral("登录") + logic_.user.value());
  deleteButton_->setText(QStringLiteral("删除") + logic_.user.value());
  // Both buttons follow the same flag, so whichever form comes up during a login shows the right
  // state.
  savedSignIn_->setBusy(busy_);
  entrySignIn_->setBusy(busy_);
  _passwordController->setEchoMode(passwordHidden_ ? QLineEdit::Password : QLineEdit::Normal);
  eye_->setIcon(eyeIcon(passwordHidden_));
  eye_->setToolTip(passwordHidden_ ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
}

void MacOsMailLoginPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Toasts take their width from ScreenUtil::size(), so the helper is initialised again whenever
  // the page changes size.
  if (tk::ViewController* view = tk::ViewController::instance()) tk::ScreenUtil::init(view);
}

void MacOsMailLoginPage::setBusy(bool busy) {
  busy_ = busy;
  rebuild();
}

// Text in the field wins and the stored user fills in for an empty one: with a blank field and a
// stored "anna" the result is "anna". The field counts even while the one-click form hides it,
// which is why setInfo() and deleteAccount() must keep the fields in step with the store.
QString MacOsMailLoginPage::effectiveAccount() const {
  const QString typed = _userController->text();
  return typed.isEmpty() ? logic_.user.value() : typed;
}

QString MacOsMailLoginPage::effectivePassword() const {
  const QString typed = _passwordController->text();
  return typed.isEmpty() ? logic_.pwd.value() : typed;
}

bool MacOsMailLoginPage::_validateForm() {
  // Checks the effective values, the same ones the login sends, so an empty field with a stored
  // value behind it is judged by that stored value.
  if (const std::optional<QString> message = checkLoginForm(logic_.port, effectiveAccount(), effectivePassword())) {
    showToast(*message);
    return false;
  }
  return true;
}

QCoro::Task<> MacOsMailLoginPage::_handleMacOsLogin() {
  // The busy test is needed besides the disabled button: Return in the account or password field
  // also lands here, and those fields stay enabled during a login.
  if (busy_ || !_validateForm()) co_return;
  setBusy(true);

  // Everything the login needs is copied before the first suspension. The fields and the store can
  // change while the request runs, yet the pair saved afterwards has to be the one that was sent.
  const QString protocol = logic_.protocol;
  const QString port = logic_.port;
  const QString configuredHost = logic_.url3;
  const QString account = effectiveAccount();
  const QString password = effectivePassword();
  const QString baseUrl = composeBaseUrl(protocol, port, composeHost(configuredHost, account));
  const QString loginUrl = composeLoginUrl(baseUrl);
  const FormPairs form = composeLoginForm(protocol, port, configuredHost, account, password);
  tk::debugPrint(QStringLiteral("post ") + loginUrl + u' ' + describeLoginForm(form));

  const QPointer<MacOsMailLoginPage> self(this);
  const QByteArray body = encodeFormBody(form);
  const LoginTimeouts timeouts = timeouts_;
  const LoginExchange exchange = co_await postLoginForm(loginUrl, body, timeouts);
  // The page may have been destroyed during the wait. From here on members are used again, so this
  // test has to come first; the locals live in the coroutine frame and are unaffected.
  if (!self) co_return;

  if (exchange.outcome != LoginExchange::Outcome::Answered) {
    tk::debugPrint(QStringLiteral("QNetworkAccessManager 错误: %1: %2").arg(exchange.kind, exchange.description));
    // Every path that leaves this screen open has to clear the flag, otherwise the spinner would
    // stay and further logins would be turned away at the top.
    setBusy(false);
    if (exchange.outcome == LoginExchange::Outcome::TimedOut) {
      showToast(QStringLiteral("请求超时，请重试"));
    } else {
      showToast(QStringLiteral("网络错误: ") +
                (exchange.description.isEmpty() ? QStringLiteral("null") : exchange.description));
    }
    co_return;
  }

  const LoginAnswer answer = readLoginAnswer(exchange.body);
  QString shown = maskLoginAnswer(exchange.body);
  // The test for an empty token matters: replacing an empty string would make Qt insert the mask
  // around every character of the answer.
  if (!answer.clientToken.isEmpty()) shown.replace(answer.clientToken, QLatin1String(kSecretMask));
  tk::debugPrint(QStringLiteral("response: ") + shown);

  if (answer.kind == LoginAnswer::Kind::Token) {
    try {
      // Stored only after the server has answered with a token, so a mistyped account or password
      // does not overwrite the saved one.
      logic_.saveUserPwd(account, password);
      const QString mailbox = composeMailboxUrl(baseUrl, answer.clientToken, account);
      tk::debugPrint(QStringLiteral("get ") + maskClientToken(mailbox));
      tk::Navigator* navigator = tk::Navigator::root();
      // Thrown to reach the handler below, so a missing navigator is treated like any other
      // failure to open the mailbox.
      if (!navigator) throw std::runtime_error("no navigator");
      navigator->replaceTop(new WebViewPage(mailbox, answer.clientToken, account));
      co_return;  // this screen is on its way out; the busy flag stays
    } catch (const std::exception& error) {
      // Without a co_return here, control goes on to the common ending, which shows the masked
      // answer and clears the busy flag.
      tk::debugPrint(QStringLiteral("登录后打开邮箱失败: ") + QString::fromUtf8(error.what()));
    }
  } else if (answer.kind == LoginAnswer::Kind::Refused) {
    setBusy(false);
    showToast(QStringLiteral("登录失败"));
    co_return;
  }

  // Reached when the answer is neither a token nor a refusal, and after a mailbox that failed to
  // open. Log and toast both use the masked copy, never exchange.body itself.
  tk::debugPrint(QStringLiteral("文本提示: ") + shown);
  QString text = shown;  // the answer as the server wrote it, a token in it masked
  // An answer of 450 characters becomes its first 300 plus the ellipsis; one of exactly 300 is
  // shown whole.
  if (text.size() > kToastTextLimit) text = text.left(kToastTextLimit) + u'…';
  showToast(text.isEmpty() ? QStringLiteral("登录失败") : text);
  setBusy(false);
}

QCoro::Task<> MacOsMailLoginPage::setInfo() {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) co_return;
  const QPointer<MacOsMailLoginPage> self(this);
  tk::Route* route = navigator->push(new MacOsLoginInfoPage);
  const QVariant result = co_await route->result();
  // saveInfo() closes the settings with 1, while the back button and Escape give 0 and leave the
  // fields as they were. After a save they must be reloaded, because old text in them would win
  // over the new stored values in effectiveAccount() and effectivePassword().
  if (!self || result != QVariant(1)) co_return;
  _userController->setText(logic_.user);
  _passwordController->setText(logic_.pwd);
}

void MacOsMailLoginPage::deleteAccount() {
  logic_.user = QString();
  logic_.pwd = QString();
  // Emptying the store is not enough: effectiveAccount() and effectivePassword() prefer the field
  // text, so the deleted account could still be used to sign in.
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
  protocolChoice->setCurrentIndex(0);
  protocolChoice->setFixedWidth(96);
  auto* portLabel = new QLabel(QStringLiteral("端口"));
  setRole(portLabel, "field");
  portField = field(QString(), content);
  portField->setInputMethodHints(Qt::ImhDigitsOnly);  // a number entry, yet any text is accepted
  first->addWidget(protocolLabel);
  first->addWidget(protocolChoice);
  first->addSpacing(6);
  first->addWidget(portLabel);
  first->addWidget(portField, 1);
  layout->addLayout(first);

  hostField = field(QStringLiteral("请输入域名或IP(可选)"), content);
  accountField = field(QStringLiteral("请输入账号"), content);
  passwordField = field(QStringLiteral("请输入密码"), content);
  eye_ = passwordField->addAction(eyeIcon(true), QLineEdit::TrailingPosition);
  layout->addWidget(hostField);
  layout->addWidget(accountField);
  layout->addWidget(passwordField);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* back = button(QStringLiteral("返回"), "secondary", content);
  auto* save = button(QStringLiteral("保存"), "primary", content);
  buttons->addWidget(back, 1);
  buttons->addWidget(save, 1);
  layout->addLayout(buttons);
  layout->addStretch();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new SignInFrame(content));

  // Links each control to the one before it, six links for seven controls. Keep the array in
  // screen order and put a new control at its visible place, or Tab will jump about.
  QWidget* const chain[] = {protocolChoice, portField, hostField, accountField, passwordField, back, save};
  for (size_t i = 1; i < std::size(chain); ++i) {
    QWidget::setTabOrder(chain[i - 1], chain[i]);
  }
  portField->setText(logic_.port);
  hostField->setText(logic_.url3);
  // Focus given to the page as a whole lands in the port field, so typing can start there at once.
  setFocusProxy(portField);

  connect(back, &QPushButton::clicked, this, &MacOsLoginInfoPage::goBack);
  connect(save, &QPushButton::clicked, this, [this] { saveInfo(); });
  // Return in any of the four fields saves, just as the save button does, and so passes through
  // the same checks.
  for (QLineEdit* edit : {portField, hostField, accountField, passwordField}) {
    connect(edit, &QLineEdit::returnPressed, this, [this] { saveInfo(); });
  }
  connect(eye_, &QAction::triggered, this, [this] {
    passwordHidden_ = !passwordHidden_;
    rebuild();
  });
  auto* escape = new QAction(this);
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  // Limits Escape to the time when the focus is on this page or inside it, so other widgets in the
  // window keep the key for themselves.
  escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QAction::triggered, this, &MacOsLoginInfoPage::goBack);
  // A shortcut works only once its action belongs to a widget; being a child object of the page is
  // not enough.
  addAction(escape);
  rebuild();
}

QString MacOsLoginInfoPage::protocol() const { return protocolChoice->currentText(); }

// Only the password's visibility varies on this screen, so this is all there is to refresh after
// passwordHidden_ changes.
void MacOsLoginInfoPage::rebuild() {
  passwordField->setEchoMode(passwordHidden_ ? QLineEdit::Password : QLineEdit::Normal);
  eye_->setIcon(eyeIcon(passwordHidden_));
  eye_->setToolTip(passwordHidden_ ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
}

bool MacOsLoginInfoPage::saveInfo() {
  const QString port = portField->text();
  const QString host = hostField->text();
  const QString account = accountField->text();
  const QString password = passwordField->text();
  // On a failed check nothing is stored and the page stays open with the input intact, so the user
  // can correct it.
  if (const std::optional<QString> message = checkServerSettings(port, account, password)) {
    showToast(*message);
    return false;
  }
  // Five strings in a row: the compiler cannot notice a swap, so mind that the password comes
  // before host and account.
  logic_.saveInfo(port, protocol(), password, host, account);
  // Closed after storing, because the result 1 makes the sign-in screen read the new values from
  // logic_.
  close(1);
  return true;
}

void MacOsLoginInfoPage::goBack() { close(0); }



// Removes this page's own route, looked up by widget, rather than whatever is on top, which may be
// a toast. The result is what setInfo() is waiting for. The page may not outlast this call, so
// callers should touch no members afterwards.
void MacOsLoginInfoPage::close(int result) {
  if (tk::Navigator* navigator = tk::Navigator::root()) navigator->removeRoute(navigator->routeFor(this), result);
}

}  // namespace mivra
