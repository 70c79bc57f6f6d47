/*
 * Sorts a failed load into one kind of tk::LoadFailure, in two passes. The error domain is looked
 * at first: an HTTP status or a certificate error is settled there and returned at once. For the
 * other domains the numeric code decides. The address and the technical text are filled in before
 * either pass, so a returned failure has them whatever its kind, while a plain abort gives
 * nothing.
 */
#include "host/webengine/load_failure.h"

#include <QMetaEnum>
#include <QWebEngineLoadingInfo>

namespace mivra::host {

std::optional<tk::LoadFailure> loadFailure(const QWebEngineLoadingInfo& info, bool authenticationRefused,
                                           const QString& certificate, tk::CertificateProblem problem,
                                           bool proxyDeclined) {
  using Kind = tk::LoadFailure::Kind;
  tk::LoadFailure failure;
  failure.url = info.url();
  const int code = info.errorCode();
  failure.proxyLoginDeclined = proxyDeclined;
  // valueToKey() gives null for a value that the enum does not name, hence the "?" below.
  const char* domain = QMetaEnum::fromType<QWebEngineLoadingInfo::ErrorDomain>().valueToKey(info.errorDomain());
  // The engine's text goes in last, so a "%1" inside it is not taken for a placeholder.
  failure.technical =
      QStringLiteral("%1 %2 %3").arg(QLatin1String(domain ? domain : "?")).arg(code).arg(info.errorString());
  switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
      // A 401 counts as Authentication only when the login was refused; otherwise it stays an
      // HttpStatus. A 407 is the proxy's, whatever the flags say.
      failure.kind = authenticationRefused && code == 401 ? Kind::Authentication
                     : code == 407                        ? Kind::Proxy
                                                          : Kind::HttpStatus;
      failure.httpStatus = code;
      return failure;
    case QWebEngineLoadingInfo::CertificateErrorDomain:
      failure.kind = Kind::Certificate;
      failure.certificate = certificate;
      failure.certificateProblem = problem;
      return failure;
    default:
      break;
  }
  switch (code) {
    case -375:  // ERR_TOO_MANY_RETRIES: the proxy refused, again and again, what it was given
      failure.kind = Kind::Proxy;
      // Set here even when proxyDeclined came in false.
      failure.proxyLoginDeclined = true;
      break;
    case -3:                // ERR_ABORTED: stopped, replaced by another load, or a download
      if (proxyDeclined) {  // a request that the proxy's question cancelled
        failure.kind = Kind::Proxy;
        break;
      }
      return std::nullopt;
    case -7:    // ERR_TIMED_OUT
    case -118:  // ERR_CONNECTION_TIMED_OUT
      failure.kind = Kind::TimedOut;
      break;
    case -106:  // ERR_INTERNET_DISCONNECTED
      failure.kind = Kind::Offline;
      break;
    case -105:  // ERR_NAME_NOT_RESOLVED
    case -137:  // ERR_NAME_RESOLUTION_FAILED
      failure.kind = Kind::HostNotFound;
      break;
    case -111:  // ERR_TUNNEL_CONNECTION_FAILED
    case -115:  // ERR_PROXY_AUTH_UNSUPPORTED
    case -120:  // ERR_SOCKS_CONNECTION_FAILED
    case -121:  // ERR_SOCKS_CONNECTION_HOST_UNREACHABLE
    case -127:  // ERR_PROXY_AUTH_REQUESTED
    case -130:  // ERR_PROXY_CONNECTION_FAILED
    case -131:  // ERR_MANDATORY_PROXY_CONFIGURATION_FAILED
    case -336:  // ERR_PROXY_HTTP_1_1_REQUIRED
      failure.kind = Kind::Proxy;
      break;
    case -21:   // ERR_NETWORK_CHANGED
    case -100:  // ERR_CONNECTION_CLOSED
    case -101:  // ERR_CONNECTION_RESET
    case -102:  // ERR_CONNECTION_REFUSED
    case -103:  // ERR_CONNECTION_ABORTED
    case -104:  // ERR_CONNECTION_FAILED
    case -107:  // ERR_SSL_PROTOCOL_ERROR
    case -109:  // ERR_ADDRESS_UNREACHABLE
    case -113:  // ERR_SSL_VERSION_OR_CIPHER_MISMATCH
    case -320:  // ERR_INVALID_RESPONSE
    case -324:  // ERR_EMPTY_RESPONSE
      failure.kind = Kind::Connection;
      break;
    default:
      // Codes from -200 down to -299 count as certificate errors even when the domain did not say
      // so: -201 gives Certificate, -300 gives Other.
      failure.kind = code <= -200 && code > -300 ? Kind::Certificate : Kind::Other;
      if (failure.kind == Kind::Certificate) {
        failure.certificate = certificate;
        failure.certificateProblem = problem;
      }
      break;
  }
  return failure;
}

}  // namespace mivra::host
