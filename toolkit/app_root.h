#pragma once

#include "toolkit/export.h"

#include <QLocale>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace mivra::tk {

class Navigator;

// What the application's root establishes for the whole run.
struct AppConfig {
  std::function<QWidget*()> home;   // builds the home screen
  QString title;                    // window title; empty keeps the host's
  std::optional<QPalette> palette;  // the application's colours; unset keeps the platform's
  QString style;                    // a Qt widget style for the application; empty keeps the platform's
  QString styleSheet;               // for every screen and dialog of the root navigator
  Qt::LayoutDirection direction = Qt::LeftToRight;
  QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates);
};

// Attaches the application's root to the running view controller: a root
// navigator whose first screen is the home screen.
MIVRA_TK_EXPORT Navigator* runApp(const AppConfig& config);

}  // namespace mivra::tk
