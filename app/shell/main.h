#pragma once

#include "toolkit/app_root.h"

#include <QCoroTask>

namespace mivra {

// The application's root: what it establishes for the whole run.
struct MyApp {
  tk::AppConfig build() const;
};

// The application's entry: opens the settings, waits for the view to have a
// size, registers MailLogic, and attaches MyApp. A failing step ends the process
// with status 1 after printing the error.
QCoro::Task<> main();

// The system-UI requests; a desktop has no status or navigation bar, so both are
// answered at once.
QCoro::Task<> showStatusBarOnly();

}  // namespace mivra
