#pragma once

#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMultiHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// The one running instance on the session bus: the first process registers the service; a later one hands its
// arguments to it and quits. Without a session bus every process runs on its own (logged).
// The same object answers scripts: the commands registered on the program's context by method name, each in a
// plain form and, where it takes arguments, a form of variants (so that a value of another type gets the script
// error rather than the bus's own). Every answer is delayed until the server has answered; "none" is the empty
// value of the method's type. Errors are "com.tolvanex.Client.Error.Script1700" (argument missing or not text),
// "...Script1703" (text, but unusable) and "...Script108" (too many calls wait for their answer already), each with
// a message that says so.
//   GetCallState(s|v callID) -> a{sv}
//   PlaceCall(s number) / (s number, s phoneID) / (v number, a{sv} {"phoneID": s}) -> s the server's answer
//   HangupCall(s|v callID) -> b
//   GetCallIDs() -> as, GetPhoneIDs() -> as
//   GetFaxState(s|v faxID) -> a{sv}
//   SendFax(s faxNumber, s faxFile) / (a{sv} {"faxNumber": s, "faxFile": s, "timeout": seconds}) -> s the fax's
//   final state
// SendFax answers only when the fax has ended, which takes longer than the bus's default 25 s reply time-out: a
// script gives the call a time-out of its own (gdbus call --timeout, QDBusInterface::setTimeout) and names it in the
// call ("timeout"), as the bus tells the program nothing of it. The fax waits that long (25 s when the call names
// none) and is then answered without a state. A caller that leaves the bus before its answer is watched for: what
// the command keeps for the call is forgotten then.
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

    // A command by its method name: a script error number at once, or 0 and the reply later (an invalid value:
    // none). A command that keeps the call waiting may hand whenCallerLeaves what forgets the call; it runs once
    // (on the main thread) if the caller leaves the bus before the reply.
    using WhenCallerLeaves = std::function<void(std::function<void()> forget)>;
    using Command = std::function<int(const QVariant &directParameter, const QVariantMap &arguments,
                                      std::function<void(const QVariant &reply)> resume, WhenCallerLeaves whenCallerLeaves)>;
    using CommandLookup = std::function<Command(const QString &name)>;
    void setCommands(CommandLookup commands) { m_commands = std::move(commands); }
    // The script error numbers of the commands: an argument missing or not text, text but unusable, no room for
    // one more call waiting for its answer.
    static constexpr int ScriptErrorMissing = -1700;
    static constexpr int ScriptErrorUnusable = -1703;
    static constexpr int ScriptErrorTooManyWaiting = -108;
    // The bus error name of a script error number, and its message (the number and what it means).
    static QString scriptErrorName(int errorNumber);
    static QString scriptErrorMessage(int errorNumber);

public slots:
    Q_SCRIPTABLE void HandleArguments(const QStringList &arguments);
    Q_SCRIPTABLE QVariantMap GetCallState(const QString &callID);
    Q_SCRIPTABLE QVariantMap GetCallState(const QDBusVariant &callID);
    Q_SCRIPTABLE QString PlaceCall(const QString &number);
    Q_SCRIPTABLE QString PlaceCall(const QString &number, const QString &phoneID);
    Q_SCRIPTABLE QString PlaceCall(const QDBusVariant &number, const QVariantMap &arguments);
    Q_SCRIPTABLE bool HangupCall(const QString &callID);
    Q_SCRIPTABLE bool HangupCall(const QDBusVariant &callID);
    Q_SCRIPTABLE QStringList GetCallIDs();
    Q_SCRIPTABLE QStringList GetPhoneIDs();
    Q_SCRIPTABLE QVariantMap GetFaxState(const QString &faxID);
    Q_SCRIPTABLE QVariantMap GetFaxState(const QDBusVariant &faxID);
    Q_SCRIPTABLE QString SendFax(const QString &faxNumber, const QString &faxFile);
    Q_SCRIPTABLE QString SendFax(const QVariantMap &arguments);

signals:
    void argumentsReceived(const QStringList &arguments);

private:
    // Runs the command of that name: its answer when it answers at once, else none and a delayed reply; none is
    // the reply when the command answers none.
    QVariant run(const char *name, const QVariant &directParameter, const QVariantMap &arguments, const QVariant &none);
    // A call not answered yet whose command asked to hear of its caller leaving: watched until its reply goes.
    struct Answer;
    void watchCaller(const std::shared_ptr<Answer> &answer);
    void unwatch(const Answer &answer);
    void callerLeft(const QString &caller);

    CommandLookup m_commands;
    QDBusServiceWatcher *m_callers = nullptr;
    QMultiHash<QString, std::weak_ptr<Answer>> m_watched;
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
