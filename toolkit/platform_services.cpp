/*
 * Defines the platform interfaces' destructors out of line; classes that implement the interfaces
 * link to these.
 */
#include "toolkit/platform_services.h"

namespace mivra::tk {

FilePicker::~FilePicker() = default;
WebViewProvider::~WebViewProvider() = default;
PathProvider::~PathProvider() = default;
ScreenRetriever::~ScreenRetriever() = default;
WindowManager::~WindowManager() = default;

}  // namespace mivra::tk
