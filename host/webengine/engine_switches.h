#pragma once

#include <QStringList>

namespace mivra::host {

// What the web engine is started with: only what a web-mail needs stays on.
// Always off: WebAssembly, sound or video that starts without the user's
// click, WebRTC's connections but through a proxy; the JavaScript JIT too
// unless `javaScriptJit` (the administrator's policy). The user's own
// switches (`usersOwn`, from QTWEBENGINE_CHROMIUM_FLAGS or after
// --webEngineArgs) are kept, his V8 flags before Mivra's (V8's last word
// stands); those that would undo Mivra's are left out, in `refused`.
struct EngineSwitches {
  QStringList switches;
  QStringList refused;
};
EngineSwitches narrowedSwitches(const QStringList& usersOwn, bool javaScriptJit);

// The user's own switches as the engine would read them: the words of
// QTWEBENGINE_CHROMIUM_FLAGS as the process inherited it, else the
// application's arguments after --webEngineArgs.
QStringList usersOwnSwitches();

// Hands narrowedSwitches() to the engine, for this process only (a program
// that Mivra starts gets the user's own QTWEBENGINE_CHROMIUM_FLAGS, if any).
// Takes effect only before the engine's first profile is made; the first
// call decides, later ones do nothing.
void narrowEngine(bool javaScriptJit);

}  // namespace mivra::host
