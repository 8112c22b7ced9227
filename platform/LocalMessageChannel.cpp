/*
 * Turns variant maps into length-prefixed JSON frames and back, and carries them over a local
 * socket. Received bytes go from the socket into the reader, which yields whole messages that are
 * emitted one by one; outgoing ones are framed and written at once while the socket is connected.
 * A socket error, a bad frame, a disconnect and close() meet in end(), where a flag lets the first
 * of them report the end. The listening side checks a peer's user id before it wraps the socket in
 * a channel, so nothing a refused peer sends is parsed.
 */
#include "LocalMessageChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace LocalMessageFraming {

QByteArray frame(const QVariantMap &message)
{
    // The message {"a":1} has a payload of 7 bytes, so its frame is 00 00 00 07 and those 7 bytes,
    // 11 in all.
    const QByteArray payload = QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact);
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

void Reader::append(const QByteArray &bytes)
{
    if (m_failed)
        return;
    m_buffer.append(bytes);
}

std::optional<QVariantMap> Reader::next()
{
    if (m_failed || m_buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Checked before waiting for the payload, so that the reader does not go on collecting an
    // oversized frame; it also keeps 4 + length within int. 1048576 passes, 1048577 fails.
    if (length > quint32(MaxMessageBytes)) {
        m_failed = true;
        m_buffer.clear();
        return std::nullopt;
    }
    // The header stays in the buffer until the frame is whole: with length 7, 10 bytes give
    // nothing and 11 give the message.
    if (m_buffer.size() < int(4 + length))
        return std::nullopt;
    const QByteArray payload = m_buffer.mid(4, int(length));
    m_buffer.remove(0, int(4 + length));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_failed = true;
        m_buffer.clear();
        return std::nullopt;
    }
    return document.object().toVariantMap();
}

} // namespace LocalMessageFraming

LocalMessageChannel::LocalMessageChannel(QLocalSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    socket->setParent(this);
    connect(socket, &QLocalSocket::connected, this, &LocalMessageChannel::connected);
    connect(socket, &QLocalSocket::readyRead, this, &LocalMessageChannel::readMessages);
    connect(socket, &QLocalSocket::disconnected, this, &LocalMessageChannel::end);
    connect(socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) { end(); });
    // These bytes may have been announced before the connections above existed. Queued, so that
    // the creator can connect to messageReceived first.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &LocalMessageChannel::readMessages, Qt::QueuedConnection);
}

LocalMessageChannel::~LocalMessageChannel() = default;

LocalMessageChannel *LocalMessageChannel::connectTo(const QString &path, QObject *parent)
{
    auto *socket = new QLocalSocket;
    auto *channel = new LocalMessageChannel(socket, parent);
    // A local socket connects at once: later, so that the caller hears of it.
    QMetaObject::invokeMethod(
        socket, [socket, path] { socket->connectToServer(path); }, Qt::QueuedConnection);
    return channel;
}

void LocalMessageChannel::send(const QVariantMap &message)
{
    // A message sent while the socket is not connected is dropped, not kept for later.
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        m_socket->write(LocalMessageFraming::frame(message));
}

void LocalMessageChannel::sendFrame(const QByteArray &frame)
{
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        m_socket->write(frame);
}

bool LocalMessageChannel::isConnected() const
{
    return m_socket && !m_ended && m_socket->state() == QLocalSocket::ConnectedState;
}

void LocalMessageChannel::close()
{
    // Aborting a connected socket already reaches end() through its disconnected signal; the call
    // below covers a socket that was not connected.
    if (m_socket)
        m_socket->abort();
    end();
}

void LocalMessageChannel::readMessages()
{
    if (!m_socket || m_ended)
        return;
    m_reader.append(m_socket->readAll());
    while (auto message = m_reader.next()) {
        emit messageReceived(*message);
        // A receiver may have called close() in its slot; the messages behind this one are then
        // left unread.
        if (m_ended)
            return;
    }
    if (m_reader.failed()) {
        m_socket->abort();
        end();
    }
}

void LocalMessageChannel::end()
{
    if (m_ended)
        return;
    m_ended = true;
    emit disconnected();
}

LocalMessageServer::LocalMessageServer(QObject *parent) : QObject(parent), m_allowedUid(uint(::getuid()))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            const std::optional<uint> uid = peerUid(socket);
            if (!uid || *uid != m_allowedUid) {
                emit peerRefused(uid.value_or(uint(-1)));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            emit newChannel(new LocalMessageChannel(socket, this));
        }
    });
}

QString LocalMessageServer::runtimeDirectory()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo info(dir);
    if (dir.isEmpty() || !info.isDir() || info.ownerId() != uint(::getuid()))
        return {};
    // Mode 0700 passes, 0750 does not.
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::WriteOther | QFileDevice::ExeOther))
        return {};
    return info.absoluteFilePath();
}

bool LocalMessageServer::listen(const QString &name)
{
    QString path = name;
    if (!QDir::isAbsolutePath(name)) {
        const QString dir = runtimeDirectory();
        if (dir.isEmpty())
            return false;
        path = dir + QLatin1Char('/') + name;
    }
    // A socket file left behind by a crashed process would make listen() fail because the address
    // is in use.
    QLocalServer::removeServer(path);
    return m_server.listen(path);
}

std::optional<uint> LocalMessageServer::peerUid(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return uint(credentials.uid);
}
