#include "toolkit/web_view.h"

namespace mivra::tk {

WebView::~WebView() = default;
EngineDownload::~EngineDownload() = default;

}  // namespace mivra::tk
