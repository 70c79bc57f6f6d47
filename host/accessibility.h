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
// index. Call it once the QApplication exists: the last factory installed is
// asked first, and QApplication installs Qt's own.
void installAccessibilityFixes();

}  // namespace mivra::host
