/*
 * Turns what a page's scripts ask for into the application's own card dialogs and log lines. A
 * script dialog becomes a card according to its kind, is shown on a route and awaited, and the
 * route's result becomes the answer. Console messages take a separate path: message and source are
 * put on one line and masked before they are joined.
 */
#include "app/mailbox/page_dialogs.h"

#include "app/log/log_masking.h"
#include "app/ui/dialogs.h"

#include <QLineEdit>
#include <QPointer>

#include <memory>

namespace mivra {

namespace {

QString levelName(tk::ConsoleLevel level) {
  switch (level) {
    case tk::ConsoleLevel::Info:
      return QStringLiteral("信息");
    case tk::ConsoleLevel::Warning:
      return QStringLiteral("警告");
    case tk::ConsoleLevel::Error:
      return QStringLiteral("错误");
  }
  // Reached only by a value outside the cases above; the log line then has an empty level.
  return {};
}

// One line: line breaks written as \n, a secret masked wherever it stands.
QString oneLine(QString text, const QString& clientToken) {
  text.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
  text = maskClientToken(text);
  // An empty search string would match between all the characters, so the literal replacement runs
  // only when there is a token.
  if (!clientToken.isEmpty()) text.replace(clientToken, QLatin1String(kSecretMask));
  return text;
}

}  // namespace

QString describeConsoleMessage(tk::ConsoleLevel level, const QString& message, int line, const QString& source,
                               const QString& clientToken) {
  return QStringLiteral("网页控制台: ") + levelName(level) + u' ' + oneLine(message, clientToken) +
         QStringLiteral(" (") + oneLine(source, clientToken) + u':' + QString::number(line) + u')';
}

QCoro::Task<tk::ScriptDialogAnswer> showScriptDialog(tk::ScriptDialog dialog) {
  using Kind = tk::ScriptDialog::Kind;
  const QString ok = QStringLiteral("确定");
  const QString cancel = QStringLiteral("取消");
  CardDialog card;
  // The prompt's text, as typed so far.
  const auto typed = std::make_shared<QString>(dialog.defaultText);
  // Stays null except for a prompt, which is how the Enter key is wired for that kind alone.
  QLineEdit* field = nullptr;
  switch (dialog.kind) {
    case Kind::Alert:
      card.title = QStringLiteral("网页提示");
      card.content = {dialogMessage(dialog.message)};
      card.buttons = {{ok, true, true}};
      break;
    case Kind::Confirm:
      card.title = QStringLiteral("请确认");
      card.content = {dialogMessage(dialog.message)};
      card.buttons = {{cancel, false, false}, {ok, true, true}};
      break;
    case Kind::Prompt:
      card.title = QStringLiteral("请输入");
      field = new QLineEdit(dialog.defaultText);
      field->selectAll();
      // Each edit is copied out, so that the answer need not read the field after the dialog has
      // closed.
      QObject::connect(field, &QLineEdit::textChanged, field, [typed](const QString& text) { *typed = text; });
      card.content = {dialogMessage(dialog.message), field};
      card.buttons = {{cancel, false, false}, {ok, true, true}};
      break;
    case Kind::LeavePage:
      card.title = QStringLiteral("要离开此页面吗？");
      card.content = {dialogMessage(QStringLiteral("您所做的更改可能不会保存。"))};
      card.buttons = {{QStringLiteral("留下"), false, false}, {QStringLiteral("离开"), true, true}};
      break;
  }
  // A frame of another site speaks for itself, not for the mailbox.
  if (const QString speaker = tk::dialogSpeaker(dialog); !speaker.isEmpty()) {
    card.content.prepend(dialogMessage(speaker));
  }
  const QPointer<tk::Route> route = showCardDialog(card);
  // Without a route nobody was asked: an alert, which offers no choice, counts as accepted, while
  // the other kinds count as cancelled, so the page is not left.
  if (!route) co_return tk::ScriptDialogAnswer{dialog.kind == Kind::Alert, {}};
  if (field) QObject::connect(field, &QLineEdit::returnPressed, field, [route] { tk::closeRoute(route, true); });
  // Escape or a click outside closes the dialog with no result: cancel.
  const QVariant result = co_await route->result();
  // An invalid QVariant converts to false, so a dismissed dialog needs no case of its own.
  const bool accepted = result.toBool();
  // A prompt accepted with an empty text differs from a cancelled one only by the accepted flag.
  co_return tk::ScriptDialogAnswer{accepted, accepted && dialog.kind == Kind::Prompt ? *typed : QString()};
}

}  // namespace mivra
