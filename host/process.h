#pragma once

namespace mivra::host {

// What the process sets before the application object exists: shared GL
// contexts (a web view created from a library loaded at run time needs them),
// and widget windows composed through the GPU from the start, so that the
// first web view does not make Qt recreate the main window's native window.
void prepareProcess();
// The application's identity and lifetime: it ends when its last window closes.
void prepareApplication();

}  // namespace mivra::host
