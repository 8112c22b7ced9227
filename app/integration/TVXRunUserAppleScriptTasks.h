#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "YXPDelegates.h"

class XMPPYXPModule;

// Runs the user's own scripts on every call and fax event of the server. The scripts are the executable regular
// files directly in one folder of the user's (Paths::dataDir() + "/MonitorScripts": no subfolders, no hidden
// entries, no links), found once at creation. Each event starts every script side by side with QProcess, never
// through a shell; the event's data goes only as arguments and as one JSON record on standard input:
//
//   call:  <script> YXPCommunicationCallService <from> <connected 0|1|2> <incoming true|false>
//          stdin {"handler", "from", "connected", "incoming", "YXPConnectionState": the call record}
//   fax:   <script> YXPCommunicationFaxService <finished true|false>
//          stdin {"handler", "finished", "YXPFaxState": the fax record}
//
// Records are converted by ScriptValueConverter (server origin; dates as milliseconds). Running scripts are
// bounded (events beyond it are dropped, logged) and a script that runs longer than a minute is killed.
//
// Main thread: the RPC module delivers its events on the main queue.
class TVXRunUserAppleScriptTasks : public QObject, public YXPCallEventsDelegate, public YXPFaxEventsDelegate {
    Q_OBJECT
public:
    static constexpr const char *CallHandler = "YXPCommunicationCallService";
    static constexpr const char *FaxHandler = "YXPCommunicationFaxService";
    static constexpr int MaxScripts = 64;
    static constexpr int MaxRunning = 128;
    static constexpr int RunTimeLimitMs = 60000;

    // The folder of the scripts: the default one when empty.
    explicit TVXRunUserAppleScriptTasks(XMPPYXPModule *module, const QString &scriptsDirectory = {}, QObject *parent = nullptr);
    ~TVXRunUserAppleScriptTasks() override;

    static QString scriptsDirectory();
    QStringList scriptPaths() const { return m_scriptPaths; }
    int runningCount() const { return m_running; }

    void receiveCallState(const QVariantMap &call) override;
    void receiveFaxState(const QVariantMap &fax) override;

    // What a script gets for an event: its arguments after the program, and its standard input.
    struct Invocation {
        QStringList arguments;
        QByteArray input;
    };
    static Invocation callInvocation(const QVariantMap &call);
    static Invocation faxInvocation(const QVariantMap &fax);

    // The scripts of a folder, as creation finds them.
    static QStringList collectScripts(const QString &directory);

signals:
    // One script run ended (tests and benchmarks wait on it).
    void scriptFinished(const QString &path, int exitCode);

private:
    void executeScripts(const Invocation &invocation);

    QStringList m_scriptPaths;
    QPointer<XMPPYXPModule> m_module;
    int m_running = 0;
};
