#include "toolkit/web_view.h"

namespace mivra::tk {

WebView::~WebView() = default;

}  // namespace mivra::tk
