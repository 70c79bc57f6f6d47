#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>

#include <functional>

class QWebEnginePage;
class QWebEngineScriptCollection;

namespace mivra::host {

// The scripts that Mivra puts into pages or runs in them. Each is a file among
// the module's resources (webengine/scripts/, engine_scripts.qrc) that holds
// one function expression, `(args) => { ... }`, called with its arguments as
// one JSON object: the report tag, the mail origin, ... never pasted into
// its text.
enum class PageScript {
  HoldPage,        // defines mivraHold(), how a page is held unseen
  HoldBack,        // holds a page of the mail origin with a password field
  Show,            // shows a page held unseen
  SignInCheck,     // defines mivraSignInCheck({release}) over mivraSignInForm
  SignInWatch,     // looks again for the sign-in form as the page changes
  Frames,          // what each document says of itself
  PrintThenClose,  // a print view's close waits for its print
  NoOpener,        // another site's page in a pop-up loses its opener
  ForgetStorage,   // empties a blank document's origin's storage
};

// Puts each script into its world: its name, its injection point (the
// document's creation), its world and whether it runs in sub-frames are
// the script's own, kept here in one table.
namespace injector {

// The script's text as it is called: "(<file>)(<args as JSON>);".
QString source(PageScript script, const QJsonObject& args = {});
// The script as the engine runs it in each new document.
QWebEngineScript documentScript(PageScript script, const QJsonObject& args = {});
// A script that makes `function` (the source of a function expression, from
// the application) the global `global` of `world` in each new document of
// the main frame.
QWebEngineScript definition(const QString& name, const QString& global, const QString& function,
                            QWebEngineScript::ScriptWorldId world);
// Removes the document scripts named `name`.
void remove(QWebEngineScriptCollection& collection, const QString& name);
// Removes `script`'s earlier copies and inserts it.
void replace(QWebEngineScriptCollection& collection, const QWebEngineScript& script);
// Runs `script` once in `page`'s main frame, in its world; `done` gets what
// it returns.
void run(QWebEnginePage* page, PageScript script, const QJsonObject& args = {},
         const std::function<void(const QVariant&)>& done = {});
// Calls the global function `global` (one that a document script defined) in
// `page`'s main frame, in `world`, with `args`.
void call(QWebEnginePage* page, const QString& global, const QJsonObject& args, QWebEngineScript::ScriptWorldId world,
          const std::function<void(const QVariant&)>& done = {});

// The text of a script file, as compiled in (for its syntax check).
QString fileText(PageScript script);

}  // namespace injector

// `origin` (scheme, host, port) as a script compares it with location.origin:
// "https://m.cn".
QString originText(const QUrl& origin);

}  // namespace mivra::host
