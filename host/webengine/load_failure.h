#pragma once

#include "toolkit/certificate_problem.h"
#include "toolkit/web_view.h"

#include <QString>

#include <optional>

class QWebEngineLoadingInfo;

namespace mivra::host {

// Where the engine's error codes (Chromium's net errors) put a failed load,
// with what the page learnt during it: the server's HTTP authentication
// refused, the certificate refused (described) and why, the proxy's
// question declined. Nothing for a load that was stopped or turned into a
// download.
std::optional<tk::LoadFailure> loadFailure(const QWebEngineLoadingInfo& info, bool authenticationRefused,
                                           const QString& certificate, tk::CertificateProblem problem,
                                           bool proxyDeclined);

}  // namespace mivra::host
