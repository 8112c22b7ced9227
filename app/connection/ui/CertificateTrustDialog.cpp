#include "CertificateTrustDialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocale>
#include <QPushButton>
#include <memory>
#include <utility>

namespace {

// In the user's own words for dates, in local time: the instants a person checks against today.
QString readable(const QDateTime &when)
{
    return QLocale().toString(when.toLocalTime(), QLocale::LongFormat);
}

QString describe(const QSslCertificate &c)
{
    // The fingerprint in two rows of sixteen colon groups, aligned in the monospace details.
    const QString fingerprint = QString::fromLatin1(c.digest(QCryptographicHash::Sha256).toHex(':')).toUpper();
    const QString rows = fingerprint.left(47) + QStringLiteral("\n         ") + fingerprint.mid(48);
    return QCoreApplication::translate("CertificateTrustDialog",
                                       "Subject: %1\nIssuer: %2\nNot valid before: %3\nNot valid after: %4\nSHA-256: %5")
        .arg(c.subjectDisplayName(), c.issuerDisplayName(), readable(c.effectiveDate()), readable(c.expiryDate()), rows);
}

TVXAlert trustAlert(const QString &server, const QList<QSslError> &errors)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("CertificateTrustDialog", text); };
    TVXAlert alert;
    alert.style = TVXAlertStyle::warning;
    alert.messageText = tr("Tolvanex BQC Client can't verify the identity of \"%1\".").arg(server);
    alert.informativeText =
        tr("The certificate for this server was signed by an unknown certifying authority. You might be connecting to a "
           "server that is pretending to be \"%1\" which could put your confidential information at risk. Would you like "
           "to connect to the server anyway?")
            .arg(server);
    // What went wrong is prose: read with the explanation, not in the monospace details.
    QStringList problems;
    for (const QSslError &e : errors)
        problems << e.errorString();
    if (!problems.isEmpty())
        alert.informativeText += QStringLiteral("\n\n") + problems.join(QLatin1Char('\n'));
    alert.buttons = QStringList{tr("Continue"), tr("Cancel")};
    return alert;
}

} // namespace

CertificateTrustDialog::CertificateTrustDialog(const QList<QSslCertificate> &chain, const QString &server,
                                               const QList<QSslError> &errors, QWidget *parent)
    : TVXAlertWindow(trustAlert(server, errors), parent)
{
    setWindowTitle(tr("Verify Certificate"));
    QStringList details;
    for (const QSslCertificate &c : chain)
        details << describe(c) << QString();
    setDetailedText(details.join(QLatin1Char('\n')).trimmed());
    m_accept = buttons().value(0);
    // Cancel is the safe default.
    setDefaultButton(buttons().value(1));
}

void CertificateTrustDialog::ask(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                                 QWidget *window, std::function<void(bool)> answer)
{
    auto *dialog = new CertificateTrustDialog(chain, server, errors);
    // Taken by the first end: the close, or the deletion of a sheet whose window goes away while it is up.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto end = [pending](bool trusted) {
        if (auto answer = std::exchange(*pending, nullptr))
            answer(trusted);
    };
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, end] { end(dialog->clickedButton() && dialog->clickedButton() == dialog->acceptButton()); });
    QObject::connect(dialog, &QObject::destroyed, [end] { end(false); });
    TVXAlertWindow::beginSheet(dialog, window);
}
