#pragma once

#include "toolkit/certificate_problem.h"

#include <QList>
#include <QSslError>
#include <QString>

#include <optional>

class QSslCertificate;
class QWebEngineCertificateError;

namespace mivra::host {

// What the system's verification finds wrong with `chain` for `host`:
// nothing when it trusts it. It verifies against the certificate
// authorities that Qt Network trusts (the system's, and those the
// application added), as the sign-in's connection does.
QList<QSslError> verifyBySystem(const QList<QSslCertificate>& chain, const QString& host);
// True when the system trusts `chain` for `host` (see verifyBySystem).
bool trustedBySystem(const QList<QSslCertificate>& chain, const QString& host);

// A certificate for the user: subject, issuer, validity and SHA-256
// fingerprint, one a line, in Chinese.
QString describeCertificate(const QSslCertificate& certificate);

// A certificate that a page's load was refused, for the failure the user sees.
struct RefusedCertificate {
  QString description;  // its first certificate, described; empty without one
  tk::CertificateProblem problem = tk::CertificateProblem::Untrusted;
};

// Answers the engine's certificate error: a chain that the system trusts is
// accepted where the engine lets it be (the engine's store is not the
// system's); any other is refused, and said why, in the system's terms (the
// engine's own where they say no more).
std::optional<RefusedCertificate> answerCertificateError(const QWebEngineCertificateError& error);

}  // namespace mivra::host
