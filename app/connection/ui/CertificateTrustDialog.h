#pragma once

#include <QList>
#include <QMessageBox>
#include <QSslCertificate>
#include <QSslError>
#include <functional>

// Asks the user whether to connect to a server whose certificate could not be verified, showing the
// certificate's details. Lives on the main thread.
class CertificateTrustDialog : public QMessageBox {
    Q_OBJECT
public:
    CertificateTrustDialog(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                           QWidget *parent = nullptr);

    QAbstractButton *acceptButton() const { return m_accept; }

    // Opens a dialog (window-modal, not blocking) and calls answer with the user's decision when it closes.
    static void ask(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                    std::function<void(bool)> answer);

private:
    QAbstractButton *m_accept = nullptr;
};
