#include "host/webengine/spell_check.h"

#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QWebEngineProfile>

namespace mivra::host {

QString spellCheckDictionary(const QString& language) {
  // Where the engine looks, in its order.
  QStringList folders;
  if (qEnvironmentVariableIsSet("QTWEBENGINE_DICTIONARIES_PATH")) {
    folders << qEnvironmentVariable("QTWEBENGINE_DICTIONARIES_PATH");
  } else {
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/qtwebengine_dictionaries")
            << QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/qtwebengine_dictionaries");
  }
  for (const QString& folder : folders) {
    const QString file = folder + u'/' + language + QStringLiteral(".bdic");
    if (QFileInfo::exists(file)) return file;
  }
  return {};
}

void useSpellCheck(QWebEngineProfile* profile, bool on) {
  static const bool dictionary = [] {
    const QString found = spellCheckDictionary(QString::fromLatin1(kSpellCheckLanguage));
    tk::debugPrint(QStringLiteral("拼写检查词典: ") + (found.isEmpty() ? QStringLiteral("没有") : found));
    return !found.isEmpty();
  }();
  const bool checking = on && dictionary;
  if (profile->isSpellCheckEnabled() == checking) return;
  if (checking) profile->setSpellCheckLanguages({QString::fromLatin1(kSpellCheckLanguage)});
  profile->setSpellCheckEnabled(checking);
}

}  // namespace mivra::host
