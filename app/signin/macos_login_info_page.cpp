/*
 * Builds the server settings form from MailLogic, checks what was typed and writes it back in one
 * call. The constructor lays out the fields, locks those the policy fixes, and wires the buttons,
 * Enter and Escape. saveInfo() and goBack() both end in close(), which removes the page's route
 * with a number. MacOsMailLoginPage::setInfo() waits for that number and refills its own fields
 * only when it is 1.
 */
#include "app/signin/macos_login_info_page.h"

#include "app/session/login_request.h"
#include "app/settings/logic.h"
#include "app/ui/Global.h"
#include "app/ui/widgets.h"
#include "toolkit/dependency_container.h"
#include "toolkit/navigator.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace mivra {

MacOsLoginInfoPage::MacOsLoginInfoPage(QWidget* parent) : QWidget(parent), logic_(tk::Dependencies::find<MailLogic>()) {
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

  // What the administrator's policy fixes can be read, not changed.
  const bool protocolLocked = logic_.protocolLocked();
  const bool portLocked = logic_.portLocked();
  const bool hostLocked = logic_.hostLocked();
  protocolChoice->setEnabled(!protocolLocked);
  // Read-only rather than disabled, so the text can still be focused, selected and copied. A combo
  // box has no such mode, which is why the protocol is disabled instead.
  portField->setReadOnly(portLocked);
  hostField->setReadOnly(hostLocked);
  if (protocolLocked || portLocked || hostLocked) {
    auto* byAdministrator = new QLabel(QStringLiteral("由管理员设置"));
    setRole(byAdministrator, "field");
    // Goes directly below the host field: the protocol and port row is item 0 and the host item 1,
    // so the label becomes item 2, ahead of the account.
    layout->insertWidget(layout->indexOf(hostField) + 1, byAdministrator);
    QStringList fields;
    if (protocolLocked) fields << QStringLiteral("协议");
    if (portLocked) fields << QStringLiteral("端口");
    if (hostLocked) fields << QStringLiteral("域名或IP");
    // Names the locked fields for a screen reader, since the visible text does not. With port and
    // host locked it reads "由管理员设置: 端口、域名或IP".
    byAdministrator->setAccessibleName(QStringLiteral("由管理员设置: ") + fields.join(QStringLiteral("、")));
    for (QWidget* field : std::initializer_list<QWidget*>{protocolChoice, portField, hostField}) {
      const bool locked = field == protocolChoice ? protocolLocked : field == portField ? portLocked : hostLocked;
      if (locked) field->setAccessibleDescription(QStringLiteral("由管理员设置"));
    }
  }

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

  // The order in which Tab moves, with the password's eye button between its field and 返回. Each
  // call links two neighbours, so eight widgets take seven calls, and a new control has to be
  // added here at its place.
  QWidget* const chain[] = {protocolChoice, portField, hostField, accountField, passwordField, eye_, back, save};
  for (size_t i = 1; i < std::size(chain); ++i) {
    QWidget::setTabOrder(chain[i - 1], chain[i]);
  }
  // Only port and host are filled from the settings; account and password start empty on each
  // visit.
  portField->setText(logic_.port);
  hostField->setText(logic_.url3);
  // The keyboard starts on the first field that can be changed.
  setFocusProxy(!portLocked ? portField : !hostLocked ? hostField : accountField);

  connect(back, &QPushButton::clicked, this, &MacOsLoginInfoPage::goBack);
  connect(save, &QPushButton::clicked, this, [this] { saveInfo(); });
  for (QLineEdit* edit : {portField, hostField, accountField, passwordField}) {
    connect(edit, &QLineEdit::returnPressed, this, [this] { saveInfo(); });
  }
  auto* escape = new QAction(this);
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  // Escape acts only while the focus is on this page or a widget inside it, so it does not fire
  // for other windows. The action takes effect through addAction() below.
  escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QAction::triggered, this, &MacOsLoginInfoPage::goBack);
  addAction(escape);
}

// The box is not editable, so the text is exactly "http" or "https", and it is stored in that
// form.
QString MacOsLoginInfoPage::protocol() const { return protocolChoice->currentText(); }

bool MacOsLoginInfoPage::saveInfo() {
  const QString port = portField->text();
  const QString host = hostField->text();
  const QString account = accountField->text();
  const QString password = passwordField->text();
  // The host is not part of this check because it may be empty. On a problem nothing is stored and
  // the page stays open with the entries as typed.
  if (const std::optional<FormProblem> problem = checkServerSettings(port, account, password)) {
    // Any problem that is neither the port's nor the account's puts the keyboard in the password
    // field.
    QLineEdit* field = problem->field == FormProblem::Field::Port      ? portField
                       : problem->field == FormProblem::Field::Account ? accountField
                                                                       : passwordField;
    field->setFocus(Qt::OtherFocusReason);
    showToast(problem->message);
    return false;
  }
  // Has to come before close(): the login page reads the account and password back from the same
  // MailLogic once it receives the 1.
  logic_.saveInfo(port, protocol(), password, host, account);
  close(1);
  return true;
}

void MacOsLoginInfoPage::goBack() { close(0); }

void MacOsLoginInfoPage::close(int result) {
  // Without a root navigator nothing is removed and the page stays, although saveInfo() has stored
  // the entries by then.
  if (tk::Navigator* navigator = tk::Navigator::root()) navigator->removeRoute(navigator->routeFor(this), result);
}

}  // namespace mivra
