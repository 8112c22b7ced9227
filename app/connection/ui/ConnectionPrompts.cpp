#include "ConnectionPrompts.h"

#include "CertificateTrustDialog.h"
#include "ServiceRegistry.h"

#include <QMessageBox>
#include <QPushButton>

void ConnectionPrompts::runAlert(AlertStyle style, const QString &title, const QString &text)
{
    // The title is the message, as in the application's other alerts; the text explains it.
    QMessageBox alert(style == AlertStyle::Warning ? QMessageBox::Warning : QMessageBox::Information, title, title,
                      QMessageBox::Ok);
    alert.setInformativeText(text);
    alert.exec();
}

int ConnectionPrompts::presentError(const Error &error)
{
    QMessageBox alert(QMessageBox::Warning, error.localizedDescription(), error.localizedDescription());
    alert.setInformativeText(error.localizedRecoverySuggestion());
    QList<QAbstractButton *> buttons;
    for (const QString &option : error.localizedRecoveryOptions())
        buttons.append(alert.addButton(option, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (buttons.isEmpty())
        alert.addButton(QMessageBox::Ok);
    alert.exec();
    return int(buttons.indexOf(alert.clickedButton()));
}

void ConnectionPrompts::askServerTrust(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                                       std::function<void(bool)> answer)
{
    CertificateTrustDialog::ask(chain, server, errors, std::move(answer));
}

void ConnectionPrompts::install()
{
    ServiceRegistry::setConnectionPromptsFactory([] { return new ConnectionPrompts; });
}
