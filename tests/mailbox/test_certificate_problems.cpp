/*
 * Checks the path from a list of TLS errors to the words a user reads. Each row gives the errors,
 * the one problem they must reduce to, and the texts expected for it. The test first reduces the
 * errors with certificateProblem, then hands the expected problem to describeLoadFailure for the
 * failure screen and to describeCertificate for the one-line message.
 */
#include "app/mailbox/failure_screen.h"
#include "app/net/http_policy.h"
#include "toolkit/certificate_problem.h"

#include <QTest>

using namespace mivra;

// QTest keeps column values in a QVariant, so the enum needs a metatype; the macro has to stand at
// global scope, hence the full name.
Q_DECLARE_METATYPE(mivra::tk::CertificateProblem)

// Why a certificate was refused decides the advice: the failure screen's and
// the sign-in's words follow the problem that the errors show.
class CertificateProblemsTest : public QObject {
  Q_OBJECT
 private slots:
  void advice_data() {
    using Problem = tk::CertificateProblem;
    QTest::addColumn<QList<QSslError>>("errors");
    QTest::addColumn<Problem>("problem");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("advice");  // a part of the screen's text
    QTest::addColumn<QString>("toast");
    const QString untrusted = QStringLiteral("服务器证书不受信任（mail.b.cn）");
    QTest::newRow("self-signed") << QList<QSslError>{QSslError(QSslError::SelfSignedCertificate)} << Problem::Untrusted
                                 << "服务器证书不受信任"
                                 << "安装到系统中" << untrusted;
    QTest::newRow("unknown issuer") << QList<QSslError>{QSslError(QSslError::UnableToGetLocalIssuerCertificate)}
                                    << Problem::Untrusted << "服务器证书不受信任"
                                    << "安装到系统中" << untrusted;
    QTest::newRow("expired") << QList<QSslError>{QSslError(QSslError::CertificateExpired)} << Problem::Expired
                             << "服务器证书已过期"
                             << "日期和时间"
                             << "服务器证书已过期或尚未生效（mail.b.cn），请检查电脑的日期和时间";
    // The self-signed error comes first in the list, yet the date problem wins: installing the
    // certificate would not help while its dates are wrong.
    QTest::newRow("not yet valid, self-signed")
        << QList<QSslError>{QSslError(QSslError::SelfSignedCertificate), QSslError(QSslError::CertificateNotYetValid)}
        << Problem::Expired << "服务器证书已过期"
        << "日期和时间"
        << "服务器证书已过期或尚未生效（mail.b.cn），请检查电脑的日期和时间";
    QTest::newRow("another name") << QList<QSslError>{QSslError(QSslError::HostNameMismatch)} << Problem::OtherName
                                  << "服务器证书与地址不符"
                                  << "手动设置"
                                  << "服务器证书与地址不符（mail.b.cn），请检查服务器地址";
    // The same holds for a wrong name: it outranks the self-signed error listed before it.
    QTest::newRow("another name, self-signed")
        << QList<QSslError>{QSslError(QSslError::SelfSignedCertificate), QSslError(QSslError::HostNameMismatch)}
        << Problem::OtherName << "服务器证书与地址不符"
        << "手动设置"
        << "服务器证书与地址不符（mail.b.cn），请检查服务器地址";
  }
  void advice() {
    QFETCH(QList<QSslError>, errors);
    QFETCH(tk::CertificateProblem, problem);
    QFETCH(QString, title);
    QFETCH(QString, advice);
    QFETCH(QString, toast);
    QCOMPARE(tk::certificateProblem(errors), problem);
    // Built from the row's expected problem; the comparison above has already ended the test if
    // the errors gave another one.
    tk::LoadFailure failure;
    failure.kind = tk::LoadFailure::Kind::Certificate;
    failure.certificateProblem = problem;
    const FailureText text = describeLoadFailure(failure);
    QCOMPARE(text.title, title);
    // The advice is matched only in part, so its wording can change around the key phrase; on
    // failure the full text is printed.
    QVERIFY2(text.advice.contains(advice), qPrintable(text.advice));
    QCOMPARE(net::describeCertificate(problem, QStringLiteral("mail.b.cn")), toast);
  }
};

QTEST_GUILESS_MAIN(CertificateProblemsTest)
#include "test_certificate_problems.moc"
