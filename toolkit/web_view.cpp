#include "toolkit/web_view.h"

#include <QLabel>

#include <iterator>

namespace mivra::tk {

WebView::~WebView() = default;

int originPort(const QUrl& url) {
  return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && originPort(a) == originPort(b);
}

double nextZoom(double current, int direction) {
  constexpr double kTolerance = 0.001;
  if (direction > 0) {
    for (double step : kZoomSteps) {
      if (step > current + kTolerance) return step;
    }
    return std::prev(std::end(kZoomSteps))[0];
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
    if (*it < current - kTolerance) return *it;
  }
  return kZoomSteps[0];
}

namespace {
std::optional<std::chrono::steady_clock::time_point> pageNotified;
}  // namespace

void notePageNotification() { pageNotified = std::chrono::steady_clock::now(); }
std::optional<std::chrono::steady_clock::time_point> lastPageNotification() { return pageNotified; }

QLabel* makeOriginBar(QWidget* parent) {
  auto* bar = new QLabel(parent);
  bar->setTextFormat(Qt::PlainText);
  bar->setObjectName(QStringLiteral("originBar"));
  bar->setStyleSheet(QStringLiteral("#originBar { background: #fff4d6; color: #5c4400; padding: 4px 10px;"
                                    " border-bottom: 1px solid #e8d7a6; font-size: 13px; }"));
  bar->hide();
  return bar;
}

bool showOriginOf(QLabel* bar, const QUrl& address, const QUrl& mailOrigin) {
  const QString outer = address.scheme().toLower();
  const QUrl shown = outer == u"blob" || outer == u"filesystem" ? QUrl(address.path()) : address;
  const QString scheme = shown.scheme().toLower();
  const bool another =
      mailOrigin.isValid() && (scheme == u"http" || scheme == u"https") && !sameOrigin(shown, mailOrigin);
  if (another) {
    const QString site = shown.port() == -1 ? shown.host() : shown.host() + u':' + QString::number(shown.port());
    bar->setText(QStringLiteral("正在显示 %1 的页面").arg(site));
  }
  bar->setVisible(another);
  return another;
}

EngineDownload::~EngineDownload() = default;

}  // namespace mivra::tk
