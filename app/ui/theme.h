#pragma once

// The application's one theme: a light colour scheme from the deep purple seed,
// used whatever the system's light or dark setting, the style sheet of every
// screen and dialog, and the white card that toasts and dialogs sit on.

#include <QColor>
#include <QPalette>
#include <QString>

class QFrame;
class QWidget;

namespace mivra::theme {

inline const QColor kPrimary{0x67, 0x3A, 0xB7};       // the seed: buttons, focus, progress
inline const QColor kPrimaryDark{0x31, 0x1B, 0x92};   // headings, focus on a primary button
inline const QColor kPrimaryMuted{0xB3, 0x9D, 0xDB};  // a busy primary button, secondary outlines
inline const QColor kAccent{0x5E, 0x35, 0xB1};        // text buttons and icons on white
inline const QColor kInk{0x1D, 0x1B, 0x20};           // text
inline const QColor kMuted{0x79, 0x74, 0x7E};         // hints, small print
inline const QColor kDisabled{0x9E, 0x9A, 0xA2};
inline const QColor kOutline{0xC9, 0xC5, 0xD0};  // field borders
inline const QColor kDivider{0xD6, 0xD1, 0xDC};  // the sign-in panel's border
inline const QColor kSurface{0xF3, 0xED, 0xF7};  // a tinted background
inline const QColor kSuccess{0x2E, 0x7D, 0x32};  // the title of a good outcome

QPalette lightPalette();

// Fields, buttons (role "primary", "secondary" or "text"), the protocol
// drop-down and labels, for everything on the root navigator.
QString styleSheet();

// A white, flat card with rounded corners.
QFrame* card(QWidget* parent = nullptr);

}  // namespace mivra::theme
