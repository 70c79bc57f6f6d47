/*
 * Compares origins, steps the zoom, and words the texts that tell the user whose page or dialog is
 * showing. An address is reduced to an origin or marked opaque, and that result, or the engine's
 * own, is weighed against the home origin to fill and show the bar. The only state kept here is
 * the time of the last page notification, shared by the whole process.
 */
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
  // Absorbs rounding in a reported factor: stepping up from 1.0999 gives 1.25, not 1.1 again.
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

DocumentOrigin assumedOrigin(const QUrl& address) {
  const QString outer = address.scheme().toLower();
  const QUrl inner = outer == u"blob" || outer == u"filesystem" ? QUrl(address.path()) : address;
  const QString scheme = inner.scheme().toLower();
  if ((scheme != u"http" && scheme != u"https") || inner.host().isEmpty()) return {{}, true};
  return {inner.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo), false};
}

QString siteName(const QUrl& origin) {
  return origin.port() == -1 ? origin.host() : origin.host() + u':' + QString::number(origin.port());
}

bool showOriginOf(QLabel* bar, const DocumentOrigin& shown, const QUrl& homeOrigin) {
  // Without a valid home origin nothing counts as foreign, and the bar stays hidden. Opaque is
  // tested first because such a document has no origin to compare.
  const bool another = homeOrigin.isValid() && (shown.opaque || !sameOrigin(shown.origin, homeOrigin));
  if (another && shown.opaque) {
    bar->setText(QStringLiteral("正在显示来源不明的网页"));
  } else if (another) {
    bar->setText(QStringLiteral("正在显示 %1 的页面").arg(siteName(shown.origin)));
  }
  bar->setVisible(another);
  return another;
}

QString dialogSpeaker(const ScriptDialog& dialog) {
  // Opaque takes precedence, so a dialog with both fields set is never attributed to the named
  // origin.
  if (dialog.opaqueOrigin) return QStringLiteral("来自嵌入的其他网页:");
  if (!dialog.origin.isEmpty()) return QStringLiteral("来自 %1 的网页:").arg(dialog.origin);
  return {};
}

EngineDownload::~EngineDownload() = default;

}  // namespace mivra::tk
