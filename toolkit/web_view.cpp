#include "toolkit/web_view.h"

namespace mivra::tk {

WebView::~WebView() = default;

int originPort(const QUrl& url) {
  return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && originPort(a) == originPort(b);
}
EngineDownload::~EngineDownload() = default;

}  // namespace mivra::tk
