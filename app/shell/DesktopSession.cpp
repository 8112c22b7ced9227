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
    run("GetCallState", callID, {}, QVariant(QVariantMap()));
    return {};
}

QVariantMap SingleInstance::GetCallState(const QDBusVariant &callID)
{
    run("GetCallState", callID.variant(), {}, QVariant(QVariantMap()));
    return {};
}

QString SingleInstance::PlaceCall(const QString &number)
{
    run("PlaceCall", number, {}, QVariant(QString()));
    return {};
}

QString SingleInstance::PlaceCall(const QString &number, const QString &phoneID)
{
    run("PlaceCall", number, {{QStringLiteral("phoneID"), phoneID}}, QVariant(QString()));
    return {};
}

QString SingleInstance::PlaceCall(const QDBusVariant &number, const QVariantMap &arguments)
{
    run("PlaceCall", number.variant(), arguments, QVariant(QString()));
    return {};
}

bool SingleInstance::HangupCall(const QString &callID)
{
    run("HangupCall", callID, {}, QVariant(false));
    return false;
}

bool SingleInstance::HangupCall(const QDBusVariant &callID)
{
    run("HangupCall", callID.variant(), {}, QVariant(false));
    return false;
}

QStringList SingleInstance::GetCallIDs()
{
    run("GetCallIDs", {}, {}, QVariant(QStringList()));
    return {};
}

QStringList SingleInstance::GetPhoneIDs()
{
    run("GetPhoneIDs", {}, {}, QVariant(QStringList()));
    return {};
}

QVariantMap SingleInstance::GetFaxState(const QString &faxID)
{
    run("GetFaxState", faxID, {}, QVariant(QVariantMap()));
    return {};
}

QVariantMap SingleInstance::GetFaxState(const QDBusVariant &faxID)
{
    run("GetFaxState", faxID.variant(), {}, QVariant(QVariantMap()));
    return {};
}

QString SingleInstance::SendFax(const QString &faxNumber, const QString &faxFile)
{
    run("SendFax", {}, {{QStringLiteral("faxNumber"), faxNumber}, {QStringLiteral("faxFile"), faxFile}}, QVariant(QString()));
    return {};
}

QString SingleInstance::SendFax(const QVariantMap &arguments)
{
    run("SendFax", {}, arguments, QVariant(QString()));
    return {};
}

// The answer goes out once the server has answered; the bus call waits for it.
void SingleInstance::run(const char *name, const QVariant &directParameter, const QVariantMap &arguments, const QVariant &none)
{
    if (!calledFromDBus())
        return;
    const Command command = m_commands ? m_commands(QString::fromLatin1(name)) : Command();
    if (!command) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("%1 is not available.").arg(QString::fromLatin1(name)));
        return;
    }
    setDelayedReply(true);
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    // Arguments of another type inside a{sv} arrive unread; they count as not text.
    QVariantMap plain;
    for (auto it = arguments.begin(); it != arguments.end(); ++it)
        plain.insert(it.key(), it.value().userType() == qMetaTypeId<QDBusVariant>() ? it.value().value<QDBusVariant>().variant()
                                                                                    : it.value());
    auto answered = std::make_shared<bool>(false);
    const int error = command(directParameter, plain, [request, bus, none, answered](const QVariant &reply) mutable {
        if (*answered)
            return;
        *answered = true;
        bus.send(request.createReply(reply.isValid() && reply.userType() == none.userType() ? reply : none));
    });
    if (error != 0 && !*answered) {
        *answered = true;
        bus.send(request.createErrorReply(scriptErrorName(error), QStringLiteral("Script error %1").arg(error)));
    }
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
