#pragma once

#include <QString>

class QWebEngineProfile;

namespace mivra::host {

// The spell checker's language: English (United States). Chinese text is
// never marked.
inline constexpr char kSpellCheckLanguage[] = "en-US";
// The engine's dictionary for `language` where the engine finds one
// (QTWEBENGINE_DICTIONARIES_PATH, else the application's folder, else Qt's
// data folder); empty when there is none, and spell checking stays off.
QString spellCheckDictionary(const QString& language);
// Checks spelling in `profile`'s pages when `on` and the dictionary is there.
void useSpellCheck(QWebEngineProfile* profile, bool on);

}  // namespace mivra::host
