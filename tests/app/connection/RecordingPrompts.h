#pragma once

#include "ServiceProtocols.h"
#include "ServiceRegistry.h"

// The connection's prompts for tests: records what would be shown and answers at once. Registered in the service
// registry for its lifetime.
class RecordingPrompts : public ConnectionPromptsProtocol {
public:
    struct Alert {
        AlertStyle style;
        QString title;
        QString text;
    };
    QList<Alert> alerts;
    QList<Error> errors;
    int chosenOption = -1; // presentError's answer

    RecordingPrompts() { ServiceRegistry::setConnectionPrompts(this); }
    ~RecordingPrompts() override { ServiceRegistry::setConnectionPrompts(nullptr); }

    void runAlert(AlertStyle style, const QString &title, const QString &text) override { alerts.append({style, title, text}); }
    int presentError(const Error &error) override
    {
        errors.append(error);
        return chosenOption;
    }
    void askServerTrust(const QList<QSslCertificate> &, const QString &, const QList<QSslError> &, QWidget *,
                        std::function<void(bool)> answer) override
    {
        answer(false);
    }
};
