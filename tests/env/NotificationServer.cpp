/*
 * Answers D-Bus notification calls and keeps two kinds of record: logs of what clients sent, and a
 * map by id of what is on screen now. Notify fills both, while the calls that close a notification
 * take it out of the map and emit the closing signal just when it was there, so one notification
 * is not reported closed twice. start must succeed before clients can reach the object by its
 * service name.
 */
#include "NotificationServer.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUuid>

namespace {

constexpr const char *Service = "org.freedesktop.Notifications";
constexpr const char *Path = "/org/freedesktop/Notifications";

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, the bytes.
QImage imageOfHint(const QVariant &hint)
{
    // A missing hint arrives as an invalid variant and gives a null image here.
    if (!hint.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = hint.value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bitsPerSample = 0, channels = 0;
    bool alpha = false;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> stride >> alpha >> bitsPerSample >> channels >> bytes;
    argument.endStructure();
    // A 10x2 picture with alpha needs 4 channels, a stride of at least 40 and, at that stride, at
    // least 80 bytes. The byte count is computed in 64 bits so that stride times height cannot
    // overflow an int.
    if (width <= 0 || height <= 0 || bitsPerSample != 8 || channels != (alpha ? 4 : 3) || stride < width * channels ||
        bytes.size() < qint64(stride) * height)
        return {};
    const QImage view(reinterpret_cast<const uchar *>(bytes.constData()), width, height, stride,
                      alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // The view borrows the memory of bytes, which ends with this function, so a deep copy is
    // returned.
    return view.copy();
}

} // namespace

QStringList NotificationServer::Notification::actionKeys() const
{
    QStringList keys;
    // Keys sit at the even positions: "open", "Open", "later", "Later" gives "open", "later".
    for (int i = 0; i < actions.size(); i += 2)
        keys.append(actions[i]);
    return keys;
}

// Qt finds connections by name, so the random suffix keeps several servers in one process on
// separate connections.
NotificationServer::NotificationServer(const QStringList &capabilities, QObject *parent)
    : QObject(parent), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-server-") +
                                                                                            QUuid::createUuid().toString())),
      m_capabilities(capabilities)
{
}

NotificationServer::~NotificationServer()
{
    m_bus.unregisterObject(QString::fromLatin1(Path));
    m_bus.unregisterService(QString::fromLatin1(Service));
    QDBusConnection::disconnectFromBus(m_bus.name());
}

bool NotificationServer::start()
{
    if (!m_bus.isConnected())
        return false;
    // The object is registered before the name is taken, so a client that sees the service appear
    // finds the object there.
    if (!m_bus.registerObject(QString::fromLatin1(Path), this, QDBusConnection::ExportAllSlots))
        return false;
    return m_bus.registerService(QString::fromLatin1(Service));
}

QList<NotificationServer::Notification> NotificationServer::shown() const
{
    return m_shown.values();
}

// Empties the logs only: the notifications on screen, the id counter and the pending refusals
// stay.
void NotificationServer::clear()
{
    m_received.clear();
    m_closed.clear();
}

QStringList NotificationServer::GetCapabilities()
{
    return m_capabilities;
}

QString NotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Tolvanex tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

uint NotificationServer::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                                const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    // A refused call uses up one refusal and leaves no record. The 0 returned is not sent, since
    // Qt ignores the return value after sendErrorReply.
    if (m_refusals > 0) {
        --m_refusals;
        sendErrorReply(QDBusError::Failed, QStringLiteral("Refused by the test."));
        return 0;
    }
    Notification n;
    // A replacement keeps its id only while that notification is on screen. With 1 and 2 shown and
    // 3 next, replacesId 2 gives 2, but replacesId 7 gives 3 and moves the counter to 4.
    n.id = replacesId != 0 && m_shown.contains(replacesId) ? replacesId : m_nextId++;
    n.replacesId = replacesId;
    n.appName = appName;
    n.summary = summary;
    n.body = body;
    n.actions = m_capabilities.contains(QLatin1String("actions")) ? actions : QStringList();
    n.hints = hints;
    n.image = imageOfHint(hints.value(QStringLiteral("image-data")));
    m_received.append(n);
    m_shown.insert(n.id, n);
    return n.id;
}

void NotificationServer::CloseNotification(uint id)
{
    // Logged even for an unknown id; the signal, with reason 3 for a close by the client, needs
    // one that was on screen.
    m_closed.append(id);
    if (m_shown.remove(id))
        emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
}

void NotificationServer::invokeAction(uint id, const QString &actionKey)
{
    // The action goes out before the close, so the client hears of it while it still knows the
    // notification.
    emitSignal(QStringLiteral("ActionInvoked"), {id, actionKey});
    // A click closes the notification, as servers do.
    if (m_shown.remove(id))
        emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

void NotificationServer::reply(uint id, const QString &text)
{
    emitSignal(QStringLiteral("NotificationReplied"), {id, text});
    if (m_shown.remove(id))
        emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

void NotificationServer::dismiss(uint id)
{
    if (m_shown.remove(id))
        emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

// The C++ types of the arguments decide the D-Bus signature, which is why callers pass ids and
// reasons as unsigned values such as 3u.
void NotificationServer::emitSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(Path), QString::fromLatin1(Service), name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}
