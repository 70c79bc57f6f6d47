#pragma once

#include "toolkit/export.h"

#include <QString>

class QWidget;

namespace mivra::tk {

// Makes `widget` an alert for assistive technologies: its role is "alert" and
// its name `text`, so that a screen reader reads it out when it appears (on
// Linux the AT-SPI bridge reports it as it shows). Call it before showing it.
MIVRA_TK_EXPORT void markAsAlert(QWidget* widget, const QString& text);

// Tells assistive technologies that the alert `widget` has appeared (the
// platforms that listen for alert events: Windows, macOS).
MIVRA_TK_EXPORT void announceAlert(QWidget* widget);

}  // namespace mivra::tk
