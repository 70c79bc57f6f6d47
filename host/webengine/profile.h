#pragma once

#include <QUrl>

#include <functional>

class QObject;
class QWebEngineProfile;
class QWidget;

namespace mivra::host {

// The one persistent profile of the application's web views, with its
// notifications.
struct Profile {
  QWebEngineProfile* engine = nullptr;
};

// Made on the first call, as a child of `owner`.
Profile sharedProfile(QObject* owner);

// Removes what the engine keeps of the account that used `origin`: all
// cookies, the cache, the visited links, and the storage of `origin`'s
// pages. `done` follows once the storage is empty (or could not be reached).
void forgetSite(QWebEngineProfile* profile, const QUrl& origin, std::function<void()> done);

// The window that the latest page's notifications raise.
void setNotifyingWindow(QWidget* window);

}  // namespace mivra::host
