#include "CertificateTrustDialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPushButton>
#include <QCryptographicHash>

namespace {

QString describe(const QSslCertificate &c)
{
    const QString fingerprint = QString::fromLatin1(c.digest(QCryptographicHash::Sha256).toHex(':')).toUpper();
    return QCoreApplication::translate("CertificateTrustDialog", "Subject: %1\nIssuer: %2\nValid from %3 to %4\nSHA-256: %5")
        .arg(c.subjectDisplayName(), c.issuerDisplayName(), c.effectiveDate().toString(Qt::ISODate),
             c.expiryDate().toString(Qt::ISODate), fingerprint);
}

} // namespace

CertificateTrustDialog::CertificateTrustDialog(const QList<QSslCertificate> &chain, const QString &server,
                                               const QList<QSslError> &errors, QWidget *parent)
    : QMessageBox(parent)
{
    setIcon(QMessageBox::Warning);
    setWindowTitle(tr("Verify Certificate"));
    setText(tr("Tolvanex BQC Client can't verify the identity of \"%1\".").arg(server));
    setInformativeText(
        tr("The certificate for this server was signed by an unknown certifying authority. You might be connecting to a "
           "server that is pretending to be \"%1\" which could put your confidential information at risk. Would you like "
           "to connect to the server anyway?")
            .arg(server));
    QStringList details;
    for (const QSslError &e : errors)
        details << e.errorString();
    details << QString();
    for (const QSslCertificate &c : chain)
        details << describe(c) << QString();
    setDetailedText(details.join(QLatin1Char('\n')).trimmed());
    m_accept = addButton(tr("Continue"), QMessageBox::AcceptRole);
    setDefaultButton(addButton(tr("Cancel"), QMessageBox::RejectRole));
}

void CertificateTrustDialog::ask(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                                 std::function<void(bool)> answer)
{
    auto *dialog = new CertificateTrustDialog(chain, server, errors);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QMessageBox::finished, dialog, [dialog, answer] { answer(dialog->clickedButton() == dialog->acceptButton()); });
    dialog->open();
}
