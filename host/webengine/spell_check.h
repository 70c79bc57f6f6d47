#pragma once

#include <QString>

class QWebEngineProfile;

namespace mivra::host {

// The spell checker's language: English (United States), under each name its
// dictionary goes by: Hunspell's, which Mivra's own converted dictionary and
// Debian's (/usr/share/hunspell-bdic/) keep, and Qt's. The engine loads the
// file named after the language it is given (en_US.bdic). Chinese text is
// never marked.
inline constexpr const char* kSpellCheckLanguages[] = {"en_US", "en-US"};

struct SpellCheckDictionary {
  QString language;  // the name to give the engine
  QString file;      // empty when there is none
};
// The engine's dictionary where the engine finds one (QTWEBENGINE_DICTIONARIES_PATH,
// else the application's folder, else Qt's data folder), under the first of
// the language's names that has a file there; none, and spell checking stays off.
SpellCheckDictionary spellCheckDictionary();
// Checks spelling in `profile`'s pages when `on` and the dictionary is there.
void useSpellCheck(QWebEngineProfile* profile, bool on);

}  // namespace mivra::host
