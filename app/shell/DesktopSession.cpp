#include "DesktopSession.h"

#include "Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
}

bool SingleInstance::claim(const QStringList &arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        TVX_LOG_WARNING("No session bus: cannot check for a running instance.");
        return true;
    }
    const auto reply =
        bus.interface()->registerService(QString::fromLatin1(ServiceName), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        bus.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportScriptableSlots);
        return true;
    }
    TVX_LOG_DEBUG("Client is already running.");
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ServiceName), QString::fromLatin1(ObjectPath),
                                                       QString::fromLatin1(ServiceName), QStringLiteral("HandleArguments"));
    call << arguments;
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        TVX_LOG_WARNING("Handing the arguments to the running instance failed: {}", answer.errorMessage());
    return false;
}

void SingleInstance::HandleArguments(const QStringList &arguments)
{
    emit argumentsReceived(arguments);
}

QString SingleInstance::scriptErrorName(int errorNumber)
{
    return QStringLiteral("%1.Error.Script%2").arg(QString::fromLatin1(ServiceName)).arg(-errorNumber);
}

QVariantMap SingleInstance::GetCallState(const QString &callID)
{
    return getCallState(callID);
}

QVariantMap SingleInstance::GetCallState(const QDBusVariant &callID)
{
    return getCallState(callID.variant());
}

// The answer goes out once the server has answered; the bus call waits for it.
QVariantMap SingleInstance::getCallState(const QVariant &callID)
{
    if (!calledFromDBus())
        return {};
    if (!m_callStateCommand) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("Calls are not available."));
        return {};
    }
    setDelayedReply(true);
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    const int error = m_callStateCommand(callID, [request, bus](const std::optional<QVariantMap> &record) mutable {
        bus.send(request.createReply(QVariant(record.value_or(QVariantMap()))));
    });
    if (error != 0)
        bus.send(request.createErrorReply(scriptErrorName(error), QStringLiteral("Script error %1").arg(error)));
    return {};
}

SessionMonitor::SessionMonitor(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        TVX_LOG_INFO("No system bus: sleep and session switching are not followed.");
        return;
    }
    const QString login1 = QStringLiteral("org.freedesktop.login1");
    bus.connect(login1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    bus.connect(login1, QStringLiteral("/org/freedesktop/login1/session/auto"), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this, SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    const QString session = QStringLiteral("org.freedesktop.login1.Session");
    bus.connect(login1, QStringLiteral("/org/freedesktop/login1/session/auto"), session, QStringLiteral("Lock"), this,
                SLOT(sessionLocked()));
    bus.connect(login1, QStringLiteral("/org/freedesktop/login1/session/auto"), session, QStringLiteral("Unlock"), this,
                SLOT(sessionUnlocked()));
}

void SessionMonitor::prepareForSleep(bool start)
{
    emit powerChanged(start);
}

void SessionMonitor::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface == QLatin1String("org.freedesktop.login1.Session") && changed.contains(QStringLiteral("Active")))
        emit sessionActiveChanged(changed.value(QStringLiteral("Active")).toBool());
}
