/*
 * Puts the connection's messages and questions to the user in alert windows. Messages and errors
 * block in exec() until the window ends, while the trust question hands its answer to a callback.
 * The class holds no state, so the factory can make a new object at each call.
 */
#include "ConnectionPrompts.h"

#include "CertificateTrustDialog.h"
#include "ServiceRegistry.h"
#include "TVXAlertWindow.h"

#include <QCoreApplication>

void ConnectionPrompts::runAlert(AlertStyle style, const QString &title, const QString &text)
{
    // The title is the message, as in the application's other alerts; the text explains it.
    TVXAlertWindow alert({title,
                          text,
                          {QCoreApplication::translate("ConnectionPrompts", "OK")},
                          style == AlertStyle::Warning ? TVXAlertStyle::warning : TVXAlertStyle::informational});
    alert.exec();
}

int ConnectionPrompts::presentError(const Error &error)
{
    QStringList options = error.localizedRecoveryOptions();
    const bool withOptions = !options.isEmpty();
    if (!withOptions)
        options = QStringList{QCoreApplication::translate("ConnectionPrompts", "OK")};
    TVXAlertWindow alert({error.localizedDescription(), error.localizedRecoverySuggestion(), options, TVXAlertStyle::warning});
    const int chosen = alert.exec();
    // The result of exec() counts only when the error brought its own options and a button was
    // clicked. The substitute OK button, or a window closed without a button, gives -1.
    return withOptions && alert.clickedButton() ? chosen : -1;
}

void ConnectionPrompts::askServerTrust(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                                       QWidget *window, std::function<void(bool)> answer)
{
    CertificateTrustDialog::ask(chain, server, errors, window, std::move(answer));
}

void ConnectionPrompts::install()
{
    ServiceRegistry::setConnectionPromptsFactory([] { return new ConnectionPrompts; });
}
