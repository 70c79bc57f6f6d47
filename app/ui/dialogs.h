#pragma once

// The application's modal dialogs: a card with a title, its content and a row
// of buttons, over the root navigator's barrier.

#include "toolkit/navigator.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class QLabel;
class QWidget;

namespace mivra {

struct DialogButton {
  QString text;
  QVariant result;       // what the dialog's route closes with
  bool primary = false;  // the filled button, and the one Enter presses
};

struct CardDialog {
  QString title;
  QColor titleColor = Qt::black;
  QList<QWidget*> content;      // below the title, in order; the dialog owns them
  QList<DialogButton> buttons;  // right-aligned; each closes the dialog with its result
  // A dismissible dialog also closes (with no result) on Escape or a click outside.
  bool dismissible = true;
  QColor barrierColor = QColor(0, 0, 0, 0x8A);
  bool fades = true;  // tk::DialogOptions::fades
  // Escape closes it (with no result), though a click outside does not.
  bool escapeCloses = false;
};

// Opens the dialog on the root navigator; its route, or null without one.
QPointer<tk::Route> showCardDialog(const CardDialog& dialog);

// One line of a dialog: plain text (never read as markup), wrapped, selectable.
QLabel* dialogLine(const QString& text);

// A message of any length: plain text, wrapped, selectable; it grows with its
// text up to a share of the window's height and scrolls beyond.
QWidget* dialogMessage(const QString& text);

}  // namespace mivra
