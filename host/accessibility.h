#pragma once

namespace mivra::host {

// Qt 6.4's accessible interface for scroll areas answers an assistive
// technology's request for child i without checking i: a client that counted
// a QScrollArea's children while its scroll bars showed (viewport and two bar
// containers) and asks for the last one after they hid reads past the end of
// a list, and Mivra dies in QAccessibleCache::idForObject. The sign-in screens'
// scroll area shows its bars for a moment when it first appears, and a
// resize can hide them at any time. This installs, for QScrollArea and
// QAbstractScrollArea, an interface with the same children that checks the
// index.
// Qt's application interface leaves popup windows out of its children: a
// context menu shown with popup() or exec() is nowhere in the tree that a
// screen reader walks. This installs one that lists the menus showing as
// popups after the windows, submenus aside (their menu's items hold them).
// (A menu made with a parent widget names that widget as its parent, which
// does not list it: a context menu is made without one.)
// Call it once the QApplication exists, before the accessibility bridge
// first asks for the application: the last factory installed is asked
// first, and QApplication installs Qt's own.
void installAccessibilityFixes();

}  // namespace mivra::host
