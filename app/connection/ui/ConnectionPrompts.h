#pragma once

#include "ServiceProtocols.h"

// The connection's prompts as widgets: message boxes for the alerts and errors, the certificate dialog for the
// trust question. Lives on the main thread.
class ConnectionPrompts : public ConnectionPromptsProtocol {
public:
    void runAlert(AlertStyle style, const QString &title, const QString &text) override;
    int presentError(const Error &error) override;
    void askServerTrust(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                        QWidget *window, std::function<void(bool)> answer) override;

    // Makes these the registry's prompts (once, at start-up).
    static void install();
};
