#pragma once

#include <QString>

#include <functional>

namespace mivra {

// A desktop notification of Mivra's own (org.freedesktop.Notifications):
// `summary` and `body`, Mivra's icon and desktop entry; `activated` runs when
// the user clicks it. A notice with the same `tag` replaces the one before
// it. Nothing where the desktop has no notification service.
void notifyDesktop(const QString& tag, const QString& summary, const QString& body,
                   std::function<void()> activated = {});

}  // namespace mivra
