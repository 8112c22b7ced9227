/*
 * Answers Secret Service calls on a private bus from one virtual object, and counts the moments at
 * which a person would have to answer. start() launches dbus-daemon, reads the address it prints,
 * connects under m_connectionName, registers the object and takes the service name. From then on a
 * call under the service path arrives in handleMessage(), which records it, picks a reply by
 * member name and defaultCollection, and sends it; promptReply() builds the replies that carry a
 * prompt path.
 */
#include "SecretServiceStandIn.h"

#include "TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QUuid>

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.secrets");
const QString ServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString DefaultPath = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString PromptPrefix = QStringLiteral("/org/freedesktop/secrets/prompt/");

} // namespace

SecretServiceStandIn::SecretServiceStandIn() : m_connectionName(QUuid::createUuid().toString(QUuid::Id128))
{
}

SecretServiceStandIn::~SecretServiceStandIn()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon) {
        m_daemon->kill();
        m_daemon->waitForFinished(5000);
    }
}

bool SecretServiceStandIn::start(QString *error)
{
    m_daemon = std::make_unique<QProcess>();
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + TestSupport::sourceDir() + QStringLiteral("/tests/env/session-bus.conf"),
                     QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    const QDeadlineTimer deadline(20000);
    // Ends on a full line, on the deadline or when the daemon is not running, which includes a
    // failed launch.
    while (!m_daemon->canReadLine() && !deadline.hasExpired() && m_daemon->state() != QProcess::NotRunning)
        m_daemon->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
    if (m_address.isEmpty()) {
        *error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_daemon->readAllStandardError());
        return false;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    // The object is registered before the name is taken, so a client that sees the name finds
    // something to answer it. SubPath brings calls on the collection and prompt paths here too.
    if (!bus.isConnected() || !bus.registerVirtualObject(ServicePath, this, QDBusConnection::SubPath) || !setRunning(true)) {
        *error = QStringLiteral("cannot serve on ") + m_address + QLatin1Char(' ') + bus.lastError().message();
        return false;
    }
    return true;
}

bool SecretServiceStandIn::setRunning(bool running)
{
    QDBusConnection bus(m_connectionName);
    if (!running)
        return bus.interface()->unregisterService(ServiceName);
    return bus.interface()->registerService(ServiceName).value() == QDBusConnectionInterface::ServiceRegistered;
}

void SecretServiceStandIn::clear()
{
    // m_nextPrompt keeps counting, so a prompt path from before clear() is not handed out again.
    m_prompts = 0;
    m_calls.clear();
}

QString SecretServiceStandIn::introspect(const QString &) const
{
    return {};
}

QDBusMessage SecretServiceStandIn::promptReply(const QDBusMessage &message, const QVariant &first)
{
    // Counts the prompt when it is handed out; a later Prompt call on it counts again, so
    // CreateCollection followed by Prompt makes prompts() 2. The paths end in 1, 2 and so on.
    ++m_prompts;
    return message.createReply(
        QVariantList{first, QVariant::fromValue(QDBusObjectPath(PromptPrefix + QString::number(m_nextPrompt++)))});
}

bool SecretServiceStandIn::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString member = message.member();
    m_calls.append(message.interface() + QLatin1Char('.') + member);
    const QVariantList args = message.arguments();
    QDBusMessage reply;
    if (member == QLatin1String("OpenSession")) {
        reply = message.createReply(QVariantList{QVariant::fromValue(QDBusVariant(QString())),
                                                 QVariant::fromValue(QDBusObjectPath(ServicePath + "/session/1"))});
    } else if (member == QLatin1String("ReadAlias")) {
        // The path / is how the Secret Service says that no collection has this alias.
        const bool known = args.value(0).toString() == QLatin1String("default") && defaultCollection != DefaultCollection::None;
        reply = message.createReply(QVariant::fromValue(QDBusObjectPath(known ? DefaultPath : QStringLiteral("/"))));
    } else if (member == QLatin1String("Get") && message.path() == DefaultPath && defaultCollection != DefaultCollection::None &&
               args.value(1).toString() == QLatin1String("Locked")) {
        reply = message.createReply(QVariant::fromValue(QDBusVariant(defaultCollection == DefaultCollection::Locked)));
    } else if (member == QLatin1String("CreateCollection")) {
        reply = promptReply(message, QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))));
    } else if (member == QLatin1String("Unlock")) {
        reply = promptReply(message, QVariant::fromValue(QList<QDBusObjectPath>()));
    } else if (member == QLatin1String("Prompt")) {
        // The dialog is up and nobody answers it.
        ++m_prompts;
        reply = message.createReply();
    } else if (member == QLatin1String("SearchItems")) {
        reply = message.createReply(
            QVariantList{QVariant::fromValue(QList<QDBusObjectPath>()), QVariant::fromValue(QList<QDBusObjectPath>())});
    } else {
        // An error reply lets the client go on at once instead of waiting for its call to time
        // out. Get for anything but the default collection's Locked ends here too.
        reply = message.createErrorReply(QDBusError::NotSupported, QStringLiteral("not in the stand-in: ") + member);
    }
    connection.send(reply);
    return true;
}
