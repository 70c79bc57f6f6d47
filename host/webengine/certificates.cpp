/*
 * Gives a certificate that the engine rejected a second hearing with Qt Network's authorities. The
 * answer to an engine error takes the chain and the address's host through verifyBySystem, whose
 * empty list means trust. With that, and an error that the engine lets be overridden, the load
 * goes on; otherwise it is refused and the caller gets a description and a cause to show.
 */
#include "host/webengine/certificates.h"

#include "toolkit/debug_print.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebEngineCertificateError>

namespace mivra::host {

QList<QSslError> verifyBySystem(const QList<QSslCertificate>& chain, const QString& host) {
  // An empty list would read as trust, so a missing chain must bring an error of its own.
  if (chain.isEmpty()) return {QSslError(QSslError::UnspecifiedError)};
  // QSslCertificate::verify reads only an explicit list of authorities; where
  // Qt loads the system's on demand, the list is made once from them.
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (configuration.caCertificates().isEmpty()) {
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates());
    // The default configuration belongs to the whole process: later calls find the list filled and
    // skip the loading.
    QSslConfiguration::setDefaultConfiguration(configuration);
  }
  const QList<QSslError> errors = QSslCertificate::verify(chain, host);
  if (!errors.isEmpty()) tk::debugPrint(QStringLiteral("证书不受系统信任: ") + errors.first().errorString());
  return errors;
}

bool trustedBySystem(const QList<QSslCertificate>& chain, const QString& host) {
  return verifyBySystem(chain, host).isEmpty();
}

QString describeCertificate(const QSslCertificate& certificate) {
  const auto names = [](const QStringList& values) { return values.join(QStringLiteral(", ")); };
  const QString dateFormat = QStringLiteral("yyyy-MM-dd");
  // One arg call fills the places in a single pass, so a "%3" inside a certificate's name stays
  // text. The digest bytes 0a ff become "0A:FF".
  return QStringLiteral("颁发给: %1\n颁发者: %2\n有效期: %3 至 %4\nSHA-256 指纹: %5")
      .arg(names(certificate.subjectInfo(QSslCertificate::CommonName)),
           names(certificate.issuerInfo(QSslCertificate::CommonName)), certificate.effectiveDate().toString(dateFormat),
           certificate.expiryDate().toString(dateFormat),
           QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
}

std::optional<RefusedCertificate> answerCertificateError(const QWebEngineCertificateError& error) {
  // Accepting or rejecting needs an object that is not const; the copy answers for the same error.
  QWebEngineCertificateError answer = error;
  const QList<QSslCertificate> chain = error.certificateChain();
  const QList<QSslError> found = verifyBySystem(chain, error.url().host());
  if (error.isOverridable() && found.isEmpty()) {
    answer.acceptCertificate();
    return std::nullopt;
  }
  RefusedCertificate refused;
  if (!chain.isEmpty()) refused.description = describeCertificate(chain.first());
  refused.problem = tk::certificateProblem(found);
  // The engine's type refines a plain Untrusted and nothing else: a more exact cause from the
  // system's verification stands.
  if (refused.problem == tk::CertificateProblem::Untrusted) {
    if (error.type() == QWebEngineCertificateError::CertificateDateInvalid) {
      refused.problem = tk::CertificateProblem::Expired;
    } else if (error.type() == QWebEngineCertificateError::CertificateCommonNameInvalid) {
      refused.problem = tk::CertificateProblem::OtherName;
    }
  }
  answer.rejectCertificate();
  return refused;
}

}  // namespace mivra::host
