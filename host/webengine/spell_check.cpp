/*
 * Looks for a dictionary file the engine can load and switches a profile's spell checking
 * accordingly. The search goes folder by folder and, within each, name by name, so an earlier
 * folder wins over a preferred name in a later one.
 */
#include "host/webengine/spell_check.h"

#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QWebEngineProfile>

namespace mivra::host {

SpellCheckDictionary spellCheckDictionary() {
  // Where the engine looks, in its order.
  QStringList folders;
  // A variable that is set, even to an empty value, replaces both default folders.
  if (qEnvironmentVariableIsSet("QTWEBENGINE_DICTIONARIES_PATH")) {
    folders << qEnvironmentVariable("QTWEBENGINE_DICTIONARIES_PATH");
  } else {
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/qtwebengine_dictionaries")
            << QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/qtwebengine_dictionaries");
  }
  for (const QString& folder : folders) {
    for (const char* name : kSpellCheckLanguages) {
      const QString language = QString::fromLatin1(name);
      const QString file = QDir::cleanPath(folder + u'/' + language + QStringLiteral(".bdic"));
      if (QFileInfo::exists(file)) return {language, file};
    }
  }
  return {};
}

void useSpellCheck(QWebEngineProfile* profile, bool on) {
  // Searched once per run, at the first call: a dictionary added later is not noticed until a
  // restart.
  static const SpellCheckDictionary dictionary = [] {
    SpellCheckDictionary found = spellCheckDictionary();
    tk::debugPrint(QStringLiteral("拼写检查词典: ") + (found.file.isEmpty() ? QStringLiteral("没有") : found.file));
    return found;
  }();
  const bool checking = on && !dictionary.file.isEmpty();
  if (profile->isSpellCheckEnabled() == checking) return;
  // The language is set before checking is enabled, so it never starts without one.
  if (checking) profile->setSpellCheckLanguages({dictionary.language});
  profile->setSpellCheckEnabled(checking);
}

}  // namespace mivra::host
