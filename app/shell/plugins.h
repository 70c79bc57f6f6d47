#pragma once

#include "toolkit/platform_services.h"

#include <stdexcept>
#include <string>

namespace mivra {

// The plugin registration routine: binds the application-side halves of the
// save dialog, web view and directories plugins, in this order, to the services
// that the host's native halves published. A half that fails to bind prints one
// line and the others still bind.
void registerPlugins();

namespace detail {
// The service bound for `key` by the registration routine; for keys that the
// routine does not bind (the window manager, the screen), the one the host
// published. Null when there is none.
tk::PlatformService* platformService(const char* key);
}  // namespace detail

// The one way the application reaches a platform service: T is a platform
// interface of toolkit/platform_services.h. Null when there is none.
template <class T>
T* findPlatformService() {
  return dynamic_cast<T*>(detail::platformService(T::kPluginKey));
}

// The same, for code that cannot go on without it: throws std::runtime_error.
template <class T>
T& platformService() {
  T* service = findPlatformService<T>();
  if (!service) throw std::runtime_error(std::string("no platform service ") + T::kPluginKey);
  return *service;
}

}  // namespace mivra
