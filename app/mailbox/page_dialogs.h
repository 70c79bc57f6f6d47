#pragma once

// What the mailbox page's scripts ask of the application: dialogs (alert,
// confirm, prompt, leaving the page) and lines for the console.

#include "toolkit/web_view.h"

#include <QCoroTask>
#include <QString>

namespace mivra {

// Shows the page's dialog on the root navigator in the application's style and
// answers when the user has: "确定" accepts; "取消", Escape or a click outside
// cancels. The page's text is shown as plain text; no address appears, but
// a frame of another site than the mail server's is named by its origin
// ("来自 https://ads.example.com 的网页:").
QCoro::Task<tk::ScriptDialogAnswer> showScriptDialog(tk::ScriptDialog dialog);

// The debug line of a console message: "网页控制台: " + level + " " + message +
// " (" + source + ":" + line + ")", on one line, with every ClientToken (and
// `clientToken` itself, wherever it stands) masked.
QString describeConsoleMessage(tk::ConsoleLevel level, const QString& message, int line, const QString& source,
                               const QString& clientToken);

}  // namespace mivra
