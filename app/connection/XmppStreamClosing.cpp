#include "XmppStreamClosing.h"

#include "XmppStreamGuard.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QXmppClient.h>
#include <QXmppOutgoingClient.h>
#include <QXmppPresence.h>

namespace {

QXmppOutgoingClient *streamOf(QXmppClient *client)
{
    return client->findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void disconnectXmppStream(QXmppClient *client)
{
    // Only a logged-in stream has stanzas to acknowledge (and the stream header an ack request is read within).
    QXmppOutgoingClient *stream = streamOf(client);
    if (auto *guard = stream && client->isConnected() ? qobject_cast<XmppStreamGuard *>(stream->socket()) : nullptr)
        guard->acknowledgeHandled();
    client->disconnectFromServer();
}

void closeXmppStream(QXmppClient *client, int deadlineMs, std::function<bool()> stillClosing)
{
    QXmppOutgoingClient *stream = streamOf(client);
    QSslSocket *socket = stream ? stream->socket() : nullptr;
    if (!socket || !client->isConnected() || socket->state() != QAbstractSocket::ConnectedState) {
        client->disconnectFromServer();
        return;
    }
    auto *guard = qobject_cast<XmppStreamGuard *>(socket);
    if (guard)
        guard->acknowledgeHandled();
    // As disconnectFromServer() would; the client's own presence is left as it is for the next connection.
    QXmppPresence presence(QXmppPresence::Unavailable);
    presence.setStatusText(QStringLiteral("Logged out"));
    client->sendPacket(presence);
    stream->sendData(QByteArrayLiteral("</stream:stream>"));
    // Nothing the server still sends reaches the program: it has ended the session.
    if (guard)
        guard->dropIncoming();
    // The server's closing tag makes QXmpp close the socket; a server that never answers is cut off here.
    QTimer::singleShot(deadlineMs, client, [client = QPointer<QXmppClient>(client), stillClosing = std::move(stillClosing)] {
        if (client && client->state() != QXmppClient::DisconnectedState && stillClosing())
            client->disconnectFromServer();
    });
}
