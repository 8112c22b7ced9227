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

    // Opens the question (not blocking): a sheet of window, or application-modal without one. answer gets the
    // user's decision once: true only for the accept button; any other end, the window's deletion included, is false.
    static void ask(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors, QWidget *window,
                    std::function<void(bool)> answer);

private:
    QAbstractButton *m_accept = nullptr;
};
