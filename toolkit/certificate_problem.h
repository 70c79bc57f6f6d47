#pragma once

// Why a server's certificate was refused, in the terms that decide what the
// user can do about it.

#include <QList>
#include <QSslError>

namespace mivra::tk {

enum class CertificateProblem {
  Untrusted,  // an issuer that the system does not know, or signed by itself
  Expired,    // out of its validity (or the computer's date is wrong)
  OtherName,  // made out for another name than the server's address
};

// The problem that `errors` (the verification's, or the TLS handshake's)
// show: the date first, then the name, since no installed authority would
// mend either.
inline CertificateProblem certificateProblem(const QList<QSslError>& errors) {
  bool otherName = false;
  for (const QSslError& error : errors) {
    switch (error.error()) {
      case QSslError::CertificateExpired:
      case QSslError::CertificateNotYetValid:
        return CertificateProblem::Expired;
      case QSslError::HostNameMismatch:
        otherName = true;
        break;
      default:
        break;
    }
  }
  return otherName ? CertificateProblem::OtherName : CertificateProblem::Untrusted;
}

}  // namespace mivra::tk
