#pragma once

#include "TVXAlertWindow.h"

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <functional>

// Asks the user whether to connect to a server whose certificate could not be verified, showing the
// certificate's details (the SHA-256 fingerprint on one line, monospace) in the program's own alert. Lives on the
// main thread.
class CertificateTrustDialog : public TVXAlertWindow {
    Q_OBJECT
public:
    CertificateTrustDialog(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                           QWidget *parent = nullptr);

    QAbstractButton *acceptButton() const { return m_accept; }

    // Opens a dialog (not blocking) and calls answer with the user's decision when it closes.
    static void ask(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                    std::function<void(bool)> answer);

private:
    QAbstractButton *m_accept = nullptr;
};
