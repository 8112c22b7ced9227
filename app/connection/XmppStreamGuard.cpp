#include "XmppStreamGuard.h"

#include "Log.h"

#include <QMetaMethod>
#include <QXmppClient.h>
#include <QXmppOutgoingClient.h>
#include <algorithm>
#include <cstring>

namespace {

// QXmppStream::setSocket() is protected; a pointer to it taken in a derived class calls it on any stream.
struct StreamAccess : QXmppStream {
    static void assign(QXmppStream *stream, QSslSocket *socket) { (stream->*(&StreamAccess::setSocket))(socket); }
};

// QObject::receivers() is protected; the same way, it counts the connections of any object.
struct ReceiverCount : QObject {
    static int of(const QObject *object, const QByteArray &signal)
    {
        return (object->*(&ReceiverCount::receivers))(signal.constData());
    }
};

// The connections of every signal of socket.
int connectionCount(const QSslSocket &socket)
{
    const QMetaObject &meta = *socket.metaObject();
    int count = 0;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal)
            count += ReceiverCount::of(&socket, QByteArray::number(QSIGNAL_CODE) + method.methodSignature());
    }
    return count;
}

// The connections QXmpp 1.4 makes to its client's socket: QXmppStream's four (connected, encrypted, errorOccurred,
// readyRead), QXmppOutgoingClient's three (disconnected, sslErrors, errorOccurred) and QXmppClient's stateChanged.
constexpr int LibraryConnections = 8;
// The guard's connections to itself (see the constructor).
constexpr int OwnConnections = 3;

// A stream management ack request (XEP-0198, the version QXmpp 1.4 speaks).
constexpr char AckRequest[] = "<r xmlns='urn:xmpp:sm:3'/>";

// Text from the stream, safe for one log line.
QString printable(const QByteArray &bytes, bool truncated = false)
{
    QByteArray text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            text += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            text += c;
    }
    if (truncated)
        text += "...";
    return QString::fromUtf8(text);
}

QString reasonText(XmppStreamScanner::Reason reason, const XmppStreamScanner::Limits &limits)
{
    switch (reason) {
    case XmppStreamScanner::Reason::TooDeep:
        return QStringLiteral("nested deeper than %1 levels").arg(limits.maxDepth);
    case XmppStreamScanner::Reason::TooLarge:
        return QStringLiteral("larger than %1 bytes").arg(limits.maxBytes);
    case XmppStreamScanner::Reason::Forbidden:
        return QStringLiteral("it holds a declaration");
    }
    return {};
}

} // namespace

XmppStreamGuard::XmppStreamGuard(XmppStreamScanner::Limits limits, QObject *parent) : QSslSocket(parent), m_scanner(limits)
{
    // Made before anyone else connects: the guard reads first. A new connection or TLS starts a new stream.
    connect(this, &QIODevice::readyRead, this, &XmppStreamGuard::scanIncoming);
    connect(this, &QAbstractSocket::connected, this, &XmppStreamGuard::restartScan);
    connect(this, &QSslSocket::encrypted, this, &XmppStreamGuard::restartScan);
}

XmppStreamGuard *XmppStreamGuard::attach(QXmppClient *client, XmppStreamScanner::Limits limits)
{
    auto *stream = client ? client->findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    QSslSocket *socket = stream ? stream->socket() : nullptr;
    if (!socket) {
        TVX_LOG_ERROR("No stream guard: the XMPP client has no socket.");
        return nullptr;
    }
    if (auto *guard = qobject_cast<XmppStreamGuard *>(socket))
        return guard;
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        TVX_LOG_ERROR("No stream guard: the XMPP client is connected already.");
        return nullptr;
    }

    // QXmpp 1.4 wires its socket to the private slots below and to the stream's own (setSocket()); another version
    // may wire it differently, and a guard wired as this one would then break the client.
    const QByteArray streamSlots[] = {"_q_socketReadyRead()", "_q_socketDisconnected()", "socketSslErrors(QList<QSslError>)",
                                      "socketError(QAbstractSocket::SocketError)"};
    const int qtOwn = connectionCount(QSslSocket()); // Qt connects a socket's signals to some of its own
    bool known = connectionCount(*socket) == qtOwn + LibraryConnections &&
                 client->metaObject()->indexOfSlot("_q_socketStateChanged(QAbstractSocket::SocketState)") >= 0;
    for (const QByteArray &slot : streamSlots)
        known = known && stream->metaObject()->indexOfSlot(slot.constData()) >= 0;
    if (!known) {
        TVX_LOG_ERROR("No stream guard: the XMPP client's socket is wired in a way this program does not know ({} connections).",
                      connectionCount(*socket));
        return nullptr;
    }

    auto *guard = new XmppStreamGuard(limits, stream);
    // The stream's own connections (connected, encrypted, errorOccurred, readyRead); it reads when the guard says.
    StreamAccess::assign(stream, guard);
    QObject::disconnect(guard, &QIODevice::readyRead, stream, nullptr);
    QObject::connect(guard, SIGNAL(scannedReadyRead()), stream, SLOT(_q_socketReadyRead()));
    QObject::connect(guard, SIGNAL(disconnected()), stream, SLOT(_q_socketDisconnected()));
    QObject::connect(guard, SIGNAL(sslErrors(QList<QSslError>)), stream, SLOT(socketSslErrors(QList<QSslError>)));
    QObject::connect(guard, SIGNAL(errorOccurred(QAbstractSocket::SocketError)), stream,
                     SLOT(socketError(QAbstractSocket::SocketError)));
    QObject::connect(guard, SIGNAL(stateChanged(QAbstractSocket::SocketState)), client,
                     SLOT(_q_socketStateChanged(QAbstractSocket::SocketState)));
    Q_ASSERT(connectionCount(*guard) == qtOwn + LibraryConnections + OwnConnections);
    delete socket;
    TVX_LOG_DEBUG("Stream guard in place: elements nested up to {} levels, items up to {} bytes.", limits.maxDepth,
                  limits.maxBytes);
    return guard;
}

qint64 XmppStreamGuard::bytesAvailable() const
{
    return qint64(m_scanned.size() - m_scannedPos) + (m_rawRead ? QSslSocket::bytesAvailable() : 0);
}

qint64 XmppStreamGuard::readData(char *data, qint64 maxlen)
{
    if (m_rawRead)
        return QSslSocket::readData(data, maxlen);
    const qint64 count = std::min<qint64>(maxlen, m_scanned.size() - m_scannedPos);
    if (count <= 0)
        return state() == QAbstractSocket::ConnectedState ? 0 : -1;
    std::memcpy(data, m_scanned.constData() + m_scannedPos, size_t(count));
    m_scannedPos += qsizetype(count);
    if (m_scannedPos == m_scanned.size()) {
        m_scanned.clear();
        m_scannedPos = 0;
    }
    return count;
}

void XmppStreamGuard::scanIncoming()
{
    const bool failed = m_scanner.failed();
    // The raw bytes, decrypted: the buffer of QIODevice first, then (before TLS) the plain socket's.
    char chunk[16384];
    m_scanner.setTracing(Log::isEnabled(Log::Level::Verbose));
    m_rawRead = true;
    for (qint64 count; (count = QIODevice::read(chunk, sizeof chunk)) > 0;)
        m_scanner.feed(chunk, qsizetype(count), &m_scanned);
    m_rawRead = false;

    for (const XmppStreamScanner::Passed &passed : m_scanner.takePassed())
        TVX_LOG_VERBOSE("Stream: <{}> from {}, {} bytes.", printable(passed.name),
                        passed.from.isEmpty() ? QStringLiteral("the server") : printable(passed.from), passed.bytes);
    for (const XmppStreamScanner::Skipped &skipped : m_scanner.takeSkipped()) {
        ++m_skippedCount;
        const QString reason = reasonText(skipped.reason, m_scanner.limits());
        if (skipped.name.isEmpty()) {
            TVX_LOG_WARNING("Skipped incoming text or markup on the XMPP stream of {}: {}.", peerName(), reason);
            continue;
        }
        const QString from = skipped.from.isEmpty() && !skipped.fromTruncated ? QStringLiteral("the server")
                                                                              : printable(skipped.from, skipped.fromTruncated);
        TVX_LOG_WARNING("Skipped an incoming <{}> from {} on the XMPP stream of {}: {}.", printable(skipped.name), from,
                        peerName(), reason);
    }
    if (m_scanner.failed()) {
        if (failed)
            return;
        TVX_LOG_WARNING("Closing the XMPP stream of {}: its header is larger than {} bytes.", peerName(),
                        m_scanner.limits().maxBytes);
        m_scanned.clear();
        m_scannedPos = 0;
        QMetaObject::invokeMethod(this, &QAbstractSocket::abort, Qt::QueuedConnection);
        return;
    }
    if (m_dropping) {
        m_scanned.clear();
        m_scannedPos = 0;
        return;
    }
    if (m_scanned.size() > m_scannedPos)
        emit scannedReadyRead();
}

void XmppStreamGuard::acknowledgeHandled()
{
    if (state() != QAbstractSocket::ConnectedState || m_dropping)
        return;
    // After what passed and is not read yet: QXmpp handles (and counts) that first. Read at once, as it is connected.
    m_scanned.append(AckRequest);
    emit scannedReadyRead();
}

void XmppStreamGuard::restartScan()
{
    m_dropping = false;
    m_scanner.reset();
    m_scanned.clear();
    m_scannedPos = 0;
}
