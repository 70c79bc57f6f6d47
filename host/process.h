#pragma once

#include <QLocale>
#include <QString>

namespace mivra::host {

// What the process sets before the application object exists: how it draws
// (chooseDrawing). The window starts as a plain raster window, the cheapest to
// show; with GL, Qt gives it a GPU-composed native window when the first web
// view joins it (the mailbox screen takes the keyboard back then).
void prepareProcess();
// Before the application object exists: where a graphics card draws GL,
// shared GL contexts (a web view created from a library loaded at run time
// needs them); where none does, Qt Quick's software renderer, which the web
// engine's view then uses with the engine's software compositor, and no GL
// at all. A renderer named in QT_QUICK_BACKEND stands ("software" takes the
// same way as a machine without a card).
void chooseDrawing();
// Whether the process draws without GL (after chooseDrawing).
bool drawsInSoftware();
// The application's identity and lifetime (it ends when its last window
// closes), the language of Qt's own parts, and where the web engine finds the
// spell checker's dictionaries: Mivra's own, installed or in the build tree.
void prepareApplication();
// Mivra's own folder of the spell checker's dictionaries for the program in
// `programFolder`: the package's (share/mivra/qtwebengine_dictionaries beside
// bin/), else the build tree's (qtwebengine_dictionaries in bin/); empty when
// neither is there.
QString ownDictionaryFolder(const QString& programFolder);
// A UTF-8 character encoding (LC_CTYPE) where the environment names none, as
// with no LANG or LANG=C, so that the native window titles come out right.
// After the application object exists (its constructor applies the
// environment's locale), before the first window: prepareApplication does it.
void useUtf8CharacterEncoding();

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in a terminal, a closed
// terminal) end the application in an orderly way, as its Quit does: running
// downloads are cancelled and pending settings are written. A second signal
// while that is under way ends the process at once.
void quitOnTerminationSignals();

// The application's language: Chinese (China), whatever the system's.
QLocale applicationLocale();
// Qt's and the web engine's own texts (the save, upload and print dialogs,
// questions, the engine's own words) in Chinese, as the application's own
// texts are, whatever the system's language; the application's default locale
// is Chinese too (the web engine takes its language from it). The languages
// that pages are asked for stay the system's (the web engine module).
void installTranslations();

}  // namespace mivra::host
