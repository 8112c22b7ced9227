/*
 * Answers the certificate errors of the client's TLS handshake. onSslErrors() either lets the
 * handshake go on by ignoring the errors, or returns without doing so and the attempt fails. When
 * the user has to decide, that attempt is not resumed: the answer comes through a callback and is
 * passed on as a signal, an acceptance only once the old socket is closed. m_asking keeps one
 * question open at a time.
 */
#include "XmppStreamTrust.h"

#include "Log.h"
#include "Settings.h"
#include "TrustEvaluator.h"

#include <QSslSocket>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>

XmppStreamTrust::XmppStreamTrust(QXmppClient *client, QObject *parent) : QObject(parent), m_client(client)
{
    // Direct: the decision must be made inside the socket's sslErrors emission.
    connect(client, &QXmppClient::sslErrors, this, &XmppStreamTrust::onSslErrors, Qt::DirectConnection);
}

void XmppStreamTrust::onSslErrors(const QList<QSslError> &errors)
{
    if (!m_client)
        return;
    // The search goes below direct children, as the socket belongs to the client's stream.
    auto *socket = m_client->findChild<QSslSocket *>();
    if (!socket)
        return;
    const QString host = m_client->configuration().host().isEmpty() ? m_client->configuration().domain()
                                                                     : m_client->configuration().host();
    const QList<QSslCertificate> chain = socket->peerCertificateChain();

    if (Settings::standard()->boolForKey(QString::fromLatin1(TrustEvaluator::AllowInvalidCertificatesKey))) {
        socket->ignoreSslErrors();
        return;
    }
    switch (TrustEvaluator::check(chain, host)) {
    case TrustEvaluator::Verdict::Trusted:
        socket->ignoreSslErrors();
        return;
    case TrustEvaluator::Verdict::Refused:
        TVX_LOG_WARNING("Refused the certificate of {}: {}", host, errors.value(0).errorString());
        return;
    case TrustEvaluator::Verdict::AskUser:
        break;
    }
    // The handshake fails now; the answer decides whether the owner connects again.
    if (m_asking)
        return;
    // Set before evaluate(), so a callback run at once would still leave it cleared. The QPointer
    // covers an answer that comes after this object is gone.
    m_asking = true;
    QPointer<XmppStreamTrust> self(this);
    TrustEvaluator::evaluate(chain, host, [self](bool accepted) {
        if (!self)
            return;
        self->m_asking = false;
        if (accepted)
            self->emitWhenClosed();
        else
            emit self->userRejectedCertificate();
    });
}

void XmppStreamTrust::emitWhenClosed()
{
    auto *socket = m_client ? m_client->findChild<QSslSocket *>() : nullptr;
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
        // Queued: the client finishes its own clean-up of the failed attempt first.
        QMetaObject::invokeMethod(this, &XmppStreamTrust::userAcceptedCertificate, Qt::QueuedConnection);
        return;
    }
    // The lambda needs the handle to disconnect itself, but connect() returns it only after the
    // lambda is made, so both share it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(socket, &QAbstractSocket::stateChanged, this, [this, connection](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::UnconnectedState)
            return;
        // Without this, each later disconnect of the same socket would announce the acceptance
        // again.
        disconnect(*connection);
        QMetaObject::invokeMethod(this, &XmppStreamTrust::userAcceptedCertificate, Qt::QueuedConnection);
    });
}
