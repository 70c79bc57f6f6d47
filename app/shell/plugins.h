#pragma once

#include "app/ui/platform.h"

namespace mivra {

// The plugin registration routine: binds the application-side halves of the
// save dialog, web view and directories plugins, in this order, to the services
// that the host's native halves published. A half that fails to bind prints one
// line and the others still bind.
void registerPlugins();

}  // namespace mivra
