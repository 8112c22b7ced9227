/*
 * Carries the controller's calls to the key-strip service as named messages and turns the
 * service's messages into calls on the exported object. Frame lists are encoded into one field and
 * sent without waiting; only getCount() expects an answer. Numbers from the service pass through
 * number() first, and a message whose number is refused has no effect.
 */
#include "TVXKM9ControllerConnection.h"

#include "HelperService.h"
#include "KeyStripProtocol.h"

namespace {

// Returns nothing for a missing field, a value that does not convert, a negative number or one
// above 2147483647. A fraction is cut off, so 2.7 gives 2.
std::optional<qint64> number(const QVariantMap &message, const char *field)
{
    bool ok = false;
    const QVariant value = message.value(QString::fromLatin1(field));
    const double n = value.toDouble(&ok);
    if (!ok || n < 0 || n > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint64(n);
}

} // namespace

// The connection is created as a child of this object, so QObject's destructor deletes it.
TVXKM9ControllerConnection::TVXKM9ControllerConnection(QObject *parent)
    : QObject(parent), m_connection(new HelperServiceConnection(QString::fromLatin1(KeyStripProtocol::ServiceName),
                                                                QString::fromLatin1(KeyStripProtocol::Executable), this))
{
    connect(m_connection, &HelperServiceConnection::messageReceived, this, &TVXKM9ControllerConnection::received);
    // The handler is looked up at each interruption, so it may be set after construction or not at
    // all.
    connect(m_connection, &HelperServiceConnection::interrupted, this, [this] {
        if (m_interruptionHandler)
            m_interruptionHandler();
    });
}

TVXKM9ControllerConnection::~TVXKM9ControllerConnection() = default;

void TVXKM9ControllerConnection::resume()
{
    m_connection->resume();
}

void TVXKM9ControllerConnection::invalidate()
{
    m_connection->invalidate();
}

void TVXKM9ControllerConnection::getCount(std::function<void(qint64)> reply)
{
    // The callback is moved into the lambda to live until the answer comes. It is not called when
    // the count is missing or refused, so a caller must not depend on getting a reply.
    m_connection->call(QString::fromLatin1(KeyStripProtocol::GetCount), {},
                       [reply = std::move(reply)](const QVariantMap &answer) {
                           // An empty answer: the link ended before the service replied; the call is lost.
                           if (const auto count = number(answer, KeyStripProtocol::CountField))
                               reply(*count);
                       });
}

void TVXKM9ControllerConnection::setBitmapAreaData(const QList<QByteArray> &frames)
{
    m_connection->send(QString::fromLatin1(KeyStripProtocol::SetBitmapAreaData),
                       {{QString::fromLatin1(KeyStripProtocol::BlocksField), KeyStripProtocol::encodeBlocks(frames)}});
}

void TVXKM9ControllerConnection::setKeyData(const QList<QByteArray> &frames)
{
    // Uses the same field and encoding as the bitmap frames; only the message name tells the two
    // apart.
    m_connection->send(QString::fromLatin1(KeyStripProtocol::SetKeyData),
                       {{QString::fromLatin1(KeyStripProtocol::BlocksField), KeyStripProtocol::encodeBlocks(frames)}});
}

void TVXKM9ControllerConnection::received(const QString &op, const QVariantMap &message)
{
    // Messages that come before an exported object is set are dropped, not kept for later.
    if (!m_exported)
        return;
    if (op == QLatin1String(KeyStripProtocol::CountDidChange)) {
        if (const auto count = number(message, KeyStripProtocol::CountField))
            m_exported->countDidChange(*count);
    } else if (op == QLatin1String(KeyStripProtocol::KeyPressed)) {
        // number() has already refused negative values, so the cast to unsigned keeps the value.
        if (const auto key = number(message, KeyStripProtocol::KeyNumberField))
            m_exported->keyPressed(quint64(*key));
    }
}
