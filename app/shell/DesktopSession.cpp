/*
 * Links the program to D-Bus in two ways. One class owns a name on the session bus so that a later
 * instance can pass on its arguments, and it also serves script commands there; the other turns
 * login manager signals from the system bus into Qt signals. The script methods all go through
 * run(), which gives the command a reply function and a way to register a cleanup. An answer may
 * come during the call or later, and a caller that leaves while waiting has its cleanup run.
 */
#include "DesktopSession.h"

#include "Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPointer>

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
}

// True means this process goes on as the one instance; false means another one owns the name and
// was sent the arguments, even if that call failed.
bool SingleInstance::claim(const QStringList &arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        TVX_LOG_WARNING("No session bus: cannot check for a running instance.");
        return true;
    }
    // Without queueing, a second instance learns at once that the name is taken, instead of
    // waiting to inherit it.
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
    // Waits at most 10 seconds, so a running instance that hangs can't hold this one for ever.
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        TVX_LOG_WARNING("Handing the arguments to the running instance failed: {}", answer.errorMessage());
    return false;
}

void SingleInstance::HandleArguments(const QStringList &arguments)
{
    // The caller is answered first: what the arguments start (a question to the user) must not hold it up.
    QMetaObject::invokeMethod(
        this, [this, arguments] { emit argumentsReceived(arguments); }, Qt::QueuedConnection);
}

QString SingleInstance::scriptErrorName(int errorNumber)
{
    // The sign is turned because a bus error name can't contain a minus: error -5 ends in
    // "Script5".
    return QStringLiteral("%1.Error.Script%2").arg(QString::fromLatin1(ServiceName)).arg(-errorNumber);
}

QString SingleInstance::scriptErrorMessage(int errorNumber)
{
    const QString message = QStringLiteral("Script error %1").arg(errorNumber);
    switch (errorNumber) {
    case ScriptErrorMissing:
        return message + QStringLiteral(": an argument is missing or of the wrong kind");
    case ScriptErrorUnusable:
        return message + QStringLiteral(": an argument cannot be used");
    case ScriptErrorTooManyWaiting:
        return message + QStringLiteral(": too many calls are waiting for their answer already");
    default:
        return message;
    }
}

// The last argument of run() is both the answer for want of a better one and the pattern for the
// type a reply must have, here a map.
QVariantMap SingleInstance::GetCallState(const QString &callID)
{
    return run("GetCallState", callID, {}, QVariant(QVariantMap())).value<QVariantMap>();
}

// For callers that wrap the ID in a variant; it is unwrapped so the command sees the same value as
// from the overload above.
QVariantMap SingleInstance::GetCallState(const QDBusVariant &callID)
{
    return run("GetCallState", callID.variant(), {}, QVariant(QVariantMap())).value<QVariantMap>();
}

QString SingleInstance::PlaceCall(const QString &number)
{
    return run("PlaceCall", number, {}, QVariant(QString())).value<QString>();
}

QString SingleInstance::PlaceCall(const QString &number, const QString &phoneID)
{
    // The number stays the direct parameter, while the phone travels by name among the arguments.
    return run("PlaceCall", number, {{QStringLiteral("phoneID"), phoneID}}, QVariant(QString())).value<QString>();
}

QString SingleInstance::PlaceCall(const QDBusVariant &number, const QVariantMap &arguments)
{
    return run("PlaceCall", number.variant(), arguments, QVariant(QString())).value<QString>();
}

bool SingleInstance::HangupCall(const QString &callID)
{
    return run("HangupCall", callID, {}, QVariant(false)).toBool();
}

bool SingleInstance::HangupCall(const QDBusVariant &callID)
{
    return run("HangupCall", callID.variant(), {}, QVariant(false)).toBool();
}

QStringList SingleInstance::GetCallIDs()
{
    return run("GetCallIDs", {}, {}, QVariant(QStringList())).value<QStringList>();
}

QStringList SingleInstance::GetPhoneIDs()
{
    return run("GetPhoneIDs", {}, {}, QVariant(QStringList())).value<QStringList>();
}

QVariantMap SingleInstance::GetFaxState(const QString &faxID)
{
    return run("GetFaxState", faxID, {}, QVariant(QVariantMap())).value<QVariantMap>();
}

QVariantMap SingleInstance::GetFaxState(const QDBusVariant &faxID)
{
    return run("GetFaxState", faxID.variant(), {}, QVariant(QVariantMap())).value<QVariantMap>();
}

QString SingleInstance::SendFax(const QString &faxNumber, const QString &faxFile)
{
    // Both values travel by name; the direct parameter stays invalid.
    return run("SendFax", {}, {{QStringLiteral("faxNumber"), faxNumber}, {QStringLiteral("faxFile"), faxFile}},
               QVariant(QString()))
        .value<QString>();
}

QString SingleInstance::SendFax(const QVariantMap &arguments)
{
    return run("SendFax", {}, arguments, QVariant(QString())).value<QString>();
}

// One bus call a command answers: in the call (a command that answers at once), or later through the request kept.
struct SingleInstance::Answer {
    // True only while the command itself is running; it decides whether a reply is returned or
    // sent as a message.
    bool inCall = true;
    // Set by the first outcome, be it a reply, an error or the caller leaving; later ones are
    // dropped.
    bool answered = false;
    QVariant reply;
    // Kept so a reply can still be made once the bus method has returned.
    QDBusMessage request;
    QDBusConnection bus{QString()};
    QString caller; // the caller's unique bus name
    // The command's own cleanup, run only if the caller leaves before its answer.
    std::function<void()> forget;
};

// The answer goes out once the server has answered; the bus call waits for it (a command that answers at once
// is answered as a plain method is).
QVariant SingleInstance::run(const char *name, const QVariant &directParameter, const QVariantMap &arguments,
                             const QVariant &none)
{
    // A direct call from within the program has no bus message to answer.
    if (!calledFromDBus())
        return none;
    const Command command = m_commands ? m_commands(QString::fromLatin1(name)) : Command();
    if (!command) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("%1 is not available.").arg(QString::fromLatin1(name)));
        return none;
    }
    // Arguments of another type inside a{sv} arrive unread; they count as not text.
    QVariantMap plain = arguments;
    // Takes off one layer of wrapping: a phoneID that arrives as a variant holding "12" becomes
    // the plain text "12".
    for (auto it = plain.begin(); it != plain.end(); ++it)
        if (it.value().userType() == qMetaTypeId<QDBusVariant>())
            it.value() = it.value().value<QDBusVariant>().variant();
    // Shared with the two functions given to the command, which may keep them long after this
    // method has returned.
    auto answer = std::make_shared<Answer>();
    answer->request = message();
    answer->bus = connection();
    answer->caller = message().service();
    // A late reply may come after this object is gone. It can still be sent, since the answer
    // holds its own connection.
    const QPointer<SingleInstance> self(this);
    const int error = command(
        directParameter, plain,
        [self, answer, none](const QVariant &reply) {
            if (answer->answered)
                return;
            answer->answered = true;
            // A reply of the wrong type is replaced by the empty one, so the caller gets the type
            // the method declares: a number given to PlaceCall goes out as an empty string.
            const QVariant value = reply.isValid() && reply.userType() == none.userType() ? reply : none;
            if (self && answer->forget)
                self->unwatch(*answer);
            if (answer->inCall)
                answer->reply = value;
            else
                answer->bus.send(answer->request.createReply(value));
        },
        [self, answer](std::function<void()> forget) {
            // One cleanup is accepted for each call, and none once the answer is out, as there is
            // nothing left to give up.
            if (!self || answer->answered || answer->forget || !forget)
                return;
            answer->forget = std::move(forget);
            self->watchCaller(answer);
        });
    // From here on a reply has to be sent as its own message.
    answer->inCall = false;
    // An error code counts only if the command hasn't replied already. Marking the answer first
    // makes any later reply a no-op.
    if (error != 0 && !answer->answered) {
        answer->answered = true;
        if (answer->forget)
            unwatch(*answer);
        sendErrorReply(scriptErrorName(error), scriptErrorMessage(error));
        return none;
    }
    if (answer->answered)
        return answer->reply;
    // Stops Qt from sending the value returned below; the reply function sends the real one later.
    setDelayedReply(true);
    return none;
}

void SingleInstance::watchCaller(const std::shared_ptr<Answer> &answer)
{
    if (answer->caller.isEmpty())
        return;
    // One watcher serves all callers and is made when the first one has to wait.
    if (!m_callers) {
        m_callers = new QDBusServiceWatcher(this);
        m_callers->setConnection(answer->bus);
        m_callers->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(m_callers, &QDBusServiceWatcher::serviceUnregistered, this, &SingleInstance::callerLeft);
    }
    // A caller may have several calls waiting; its name is added to the watcher once, and each
    // call gets its own entry in m_watched.
    if (!m_watched.contains(answer->caller))
        m_callers->addWatchedService(answer->caller);
    m_watched.insert(answer->caller, answer);
    // Gone before the watch began: nobody will tell.
    if (!answer->bus.interface()->isServiceRegistered(answer->caller))
        callerLeft(answer->caller);
}

// Drops the entry of this answer, along with entries of the same caller whose answers no longer
// exist. The name stays watched as long as another of its calls is waiting.
void SingleInstance::unwatch(const Answer &answer)
{
    for (auto it = m_watched.find(answer.caller); it != m_watched.end() && it.key() == answer.caller;) {
        const std::shared_ptr<Answer> watched = it->lock();
        it = (!watched || watched.get() == &answer) ? m_watched.erase(it) : std::next(it);
    }
    if (m_callers && !m_watched.contains(answer.caller))
        m_callers->removeWatchedService(answer.caller);
}

void SingleInstance::callerLeft(const QString &caller)
{
    // The entries are copied and removed before any cleanup runs, so a cleanup that leads back
    // into this class doesn't disturb the loop.
    const QList<std::weak_ptr<Answer>> left = m_watched.values(caller);
    m_watched.remove(caller);
    if (m_callers)
        m_callers->removeWatchedService(caller);
    for (const std::weak_ptr<Answer> &weak : left) {
        const std::shared_ptr<Answer> answer = weak.lock();
        if (!answer || answer->answered)
            continue;
        TVX_LOG_INFO("The caller {} left before its answer: its call is forgotten.", caller);
        // Set before the cleanup, so a reply it may trigger goes nowhere.
        answer->answered = true;
        // Not empty here, because run() stores the cleanup before it starts the watch.
        const std::function<void()> forget = std::move(answer->forget);
        forget();
    }
}

// Without a system bus the object still exists but emits nothing.
SessionMonitor::SessionMonitor(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        TVX_LOG_INFO("No system bus: sleep and session switching are not followed.");
        return;
    }
    const QString login1 = QStringLiteral("org.freedesktop.login1");
    // These connections are made by name, so each slot's parameters must fit the signal's: one
    // boolean here, and an interface name, a map and a list for the property changes.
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
    // True just before the machine sleeps, false after it has woken.
    emit powerChanged(start);
}

void SessionMonitor::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    // The signal also reports other properties, so anything without a new value for Active is
    // passed over. A map with Active set to false emits false, as when the user switches to
    // another session.
    if (interface == QLatin1String("org.freedesktop.login1.Session") && changed.contains(QStringLiteral("Active")))
        emit sessionActiveChanged(changed.value(QStringLiteral("Active")).toBool());
}
