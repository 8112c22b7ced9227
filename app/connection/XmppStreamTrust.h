#pragma once

#include <QObject>
#include <QPointer>
#include <QSslError>

class QXmppClient;

// Lets TrustEvaluator decide on the certificate a QXmppClient's server presents during the TLS handshake.
// The handshake cannot wait for a person: a chain that is trusted (or covered by an exception the user
// accepted earlier) goes on at once, anything else ends the handshake. When the user then accepts the
// certificate in the dialog, userAcceptedCertificate() is emitted so the owner can connect again; the second
// handshake passes on the stored exception.
//
// Lives on the client's thread (the main thread).
class XmppStreamTrust : public QObject {
    Q_OBJECT
public:
    XmppStreamTrust(QXmppClient *client, QObject *parent = nullptr);

signals:
    // The user accepted the certificate and the failed attempt has closed: connect again.
    void userAcceptedCertificate();
    void userRejectedCertificate();

private:
    void onSslErrors(const QList<QSslError> &errors);
    void emitWhenClosed();

    QPointer<QXmppClient> m_client;
    bool m_asking = false;
};
