#pragma once

// What the mailbox makes of what its pages do.

#include "toolkit/web_view.h"

#include <QUrl>

namespace mivra {

// What a failed main-frame load means for the mailbox.
enum class LoadVerdict {
  Ignore,        // the server's own page says what went wrong (a 404, a 500)
  ShowFailure,   // the failure screen: the server or the network is away
  SessionEnded,  // the server no longer knows the session
};

// A 401 or 403 from the mail server's origin ends the session (unless the
// server asked for HTTP authentication, which Mivra does not give); a server
// that cannot be reached, a gateway that says it is away (502, 503, 504), a
// certificate or a proxy that refuses, show the failure screen.
LoadVerdict judgeLoadFailure(const tk::LoadFailure& failure, const QUrl& mailOrigin);

}  // namespace mivra
