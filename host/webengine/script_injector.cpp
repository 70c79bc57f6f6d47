/*
 * Turns the script files compiled into the program into text that the web engine can run, once in
 * an open page or in each new document. The table in fileOf() decides under what name, in which
 * world and in which frames a script runs. fileText() reads the file, source() wraps it as a call
 * with its arguments, and documentScript() and run() pass the result on. call() instead invokes a
 * global that an earlier script has left in the page, so that script must have run there first.
 */
#include "host/webengine/script_injector.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>

namespace mivra::host {

namespace {

// One row of the table: documentScript() uses all four fields, run() only the file and the world.
struct ScriptFile {
  const char* file;  // under :/webengine/scripts/
  const char* name;  // as a document script
  QWebEngineScript::ScriptWorldId world;
  bool subFrames;
};

ScriptFile fileOf(PageScript script) {
  using W = QWebEngineScript::ScriptWorldId;
  // There is no default label, so a compiler can warn when an enumerator has no row here.
  switch (script) {
    case PageScript::HoldPage:
      return {"hold_page.js", "mivra-hold", W::ApplicationWorld, false};
    case PageScript::HoldBack:
      return {"hold_back.js", "mivra-hold-back", W::ApplicationWorld, false};
    case PageScript::Show:
      return {"show.js", "mivra-show", W::ApplicationWorld, false};
    case PageScript::SignInCheck:
      return {"sign_in_check.js", "mivra-sign-in-check", W::ApplicationWorld, false};
    case PageScript::SignInWatch:
      return {"sign_in_watch.js", "mivra-sign-in", W::ApplicationWorld, false};
    case PageScript::Frames:
      // The one script that also runs in sub-frames; the others see the main frame alone.
      return {"frames.js", "mivra-frames", W::ApplicationWorld, true};
    case PageScript::PrintThenClose:
      // The main world is the one the page's own scripts run in, so changes to globals such as
      // window.close are seen by them. Globals of the application world stay hidden from the page.
      return {"print_then_close.js", "print-then-close", W::MainWorld, false};
    case PageScript::NoOpener:
      return {"no_opener.js", "no-opener", W::MainWorld, false};
    case PageScript::ForgetStorage:
      return {"forget_storage.js", "mivra-forget-storage", W::MainWorld, false};
  }
  return {"", "", W::MainWorld, false};
}

QWebEngineScript made(const QString& name, const QString& source, QWebEngineScript::ScriptWorldId world,
                      bool subFrames) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  // Document creation comes before the page's own scripts run.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(subFrames);
  return script;
}

// `args` as a script's literal: JSON, with the two line separators that
// JSON lets stand in a string escaped, as older script engines want them.
QString jsonText(const QJsonObject& args) {
  return QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))
      .replace(QChar(0x2028), QLatin1String("\\u2028"))
      .replace(QChar(0x2029), QLatin1String("\\u2029"));
}

}  // namespace

namespace injector {

QString fileText(PageScript script) {
  // Read once: the files do not change while the program runs.
  static QHash<int, QString> read;
  const auto found = read.constFind(int(script));
  if (found != read.constEnd()) return *found;
  QFile file(QStringLiteral(":/webengine/scripts/") + QLatin1String(fileOf(script).file));
  // A file that cannot be opened gives an empty text, and that is kept too: it is not tried again.
  const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  read.insert(int(script), text);
  return text;
}

QString source(PageScript script, const QJsonObject& args) {
  // On lines of their own: a file may end in a comment.
  return QStringLiteral("(\n") + fileText(script) + QStringLiteral("\n)(") + jsonText(args) + QStringLiteral(");");
}

QWebEngineScript documentScript(PageScript script, const QJsonObject& args) {
  const ScriptFile file = fileOf(script);
  return made(QLatin1String(file.name), source(script, args), file.world, file.subFrames);
}

QWebEngineScript definition(const QString& name, const QString& global, const QString& function,
                            QWebEngineScript::ScriptWorldId world) {
  // With the global "mivraSignInForm" the text is "globalThis.mivraSignInForm = (", the function,
  // then ");". The line break before the bracket keeps a closing comment in `function` from
  // swallowing it.
  return made(name,
              QStringLiteral("globalThis.") + global + QStringLiteral(" = (\n") + function + QStringLiteral("\n);"),
              world, false);
}

void remove(QWebEngineScriptCollection& collection, const QString& name) {
  // find() returns a list of its own, so removing from the collection does not disturb the loop.
  for (const QWebEngineScript& old : collection.find(name)) collection.remove(old);
}

void replace(QWebEngineScriptCollection& collection, const QWebEngineScript& script) {
  // The collection accepts several scripts of one name, and each would run; hence the removal
  // first.
  remove(collection, script.name());
  collection.insert(script);
}

void run(QWebEnginePage* page, PageScript script, const QJsonObject& args,
         const std::function<void(const QVariant&)>& done) {
  const QWebEngineScript::ScriptWorldId world = fileOf(script).world;
  if (done) {
    page->runJavaScript(source(script, args), world, done);
  } else {
    page->runJavaScript(source(script, args), world);
  }
}

void call(QWebEnginePage* page, const QString& global, const QJsonObject& args, QWebEngineScript::ScriptWorldId world,
          const std::function<void(const QVariant&)>& done) {
  // For example: mivraSignInCheck({"release":true}).
  const QString source = global + u'(' + jsonText(args) + u')';
  if (done) {
    page->runJavaScript(source, world, done);
  } else {
    page->runJavaScript(source, world);
  }
}

}  // namespace injector

QString originText(const QUrl& origin) {
  return QString::fromLatin1(
      origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
          .toEncoded());
}

}  // namespace mivra::host
