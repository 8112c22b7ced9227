#pragma once

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

// The one running instance on the session bus: the first process registers the service; a later one hands its
// arguments to it and quits. Without a session bus every process runs on its own (logged).
// The same object answers scripts: GetCallState(s) -> a{sv} (a call ID given as a variant is taken too, so that a
// value of another type gets the script error rather than the bus's own).
class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvanex.Client")
public:
    static constexpr const char *ServiceName = "com.tolvanex.Client";
    static constexpr const char *ObjectPath = "/com/tolvanex/Client";

    explicit SingleInstance(QObject *parent = nullptr);

    // True when this process is the one instance (or no session bus is there). Otherwise hands arguments to the
    // running instance and answers false.
    bool claim(const QStringList &arguments);

    // The get-call-state command: a script error number at once, or 0 and the record (or none) later.
    using CallStateCommand =
        std::function<int(const QVariant &callID, std::function<void(const std::optional<QVariantMap> &)> resume)>;
    void setCallStateCommand(CallStateCommand command) { m_callStateCommand = std::move(command); }
    // The bus error name of a script error number.
    static QString scriptErrorName(int errorNumber);

public slots:
    Q_SCRIPTABLE void HandleArguments(const QStringList &arguments);
    Q_SCRIPTABLE QVariantMap GetCallState(const QString &callID);
    Q_SCRIPTABLE QVariantMap GetCallState(const QDBusVariant &callID);

signals:
    void argumentsReceived(const QStringList &arguments);

private:
    QVariantMap getCallState(const QVariant &callID);

    CallStateCommand m_callStateCommand;
};

// Sleep, wake and session switching, from logind on the system bus.
class SessionMonitor : public QObject {
    Q_OBJECT
public:
    explicit SessionMonitor(QObject *parent = nullptr);

signals:
    void powerChanged(bool willSleep);
    void sessionActiveChanged(bool active);
    // logind locked or unlocked the session's screen.
    void screenLockChanged(bool locked);

private slots:
    void prepareForSleep(bool start);
    void sessionLocked() { emit screenLockChanged(true); }
    void sessionUnlocked() { emit screenLockChanged(false); }
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
};
