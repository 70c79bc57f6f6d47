#pragma once

// The one way the application reaches a platform service (the save dialog,
// the web view, the directories, the window): the services that the plugin
// registration routine bound, or else the ones the host published.

#include "toolkit/platform_services.h"

#include <stdexcept>
#include <string>

namespace mivra {

namespace detail {
// The service bound for `key` by the registration routine; for keys that the
// routine does not bind (the window manager, the screen), the one the host
// published. Null when there is none.
tk::PlatformService* platformService(const char* key);
// The keys that the registration routine binds, in its order.
inline constexpr const char* kBoundKeys[] = {tk::FilePicker::kPluginKey, tk::WebViewProvider::kPluginKey,
                                             tk::PathProvider::kPluginKey};
// Binds `service` (null: none) as the application's half of `key`.
void bindPlatformService(const char* key, tk::PlatformService* service);
}  // namespace detail

// T is a platform interface of toolkit/platform_services.h. Null when there is none.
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
