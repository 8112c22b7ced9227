/*
 * Turns call and fax events into process runs, one per script found at construction. An event
 * record becomes an Invocation, with short text arguments for simple scripts and a JSON line for
 * those that want the whole record, and executeScripts starts each path with it. The runs are
 * asynchronous: signal handlers attached to each QProcess feed its input, enforce the time limit
 * and clean up. The m_running counter spans events, so slow scripts from earlier events use up
 * places for later ones.
 */
#include "TVXRunUserAppleScriptTasks.h"

#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "Paths.h"
#include "ScriptValueConverter.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

namespace {

QString trueOrFalse(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

QByteArray json(const QVariantMap &record)
{
    // Compact output has no line breaks of its own, so the added newline lets a script read the
    // whole record as a single line.
    return QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

TVXRunUserAppleScriptTasks::TVXRunUserAppleScriptTasks(XMPPYXPModule *module, const QString &scriptsDirectory, QObject *parent)
    : QObject(parent), m_module(module)
{
    // The parameter hides the static method of the same name, hence the qualified call.
    m_scriptPaths =
        collectScripts(scriptsDirectory.isEmpty() ? TVXRunUserAppleScriptTasks::scriptsDirectory() : scriptsDirectory);
    // The class has two delegate bases; the cast settles which base pointer is passed, and the
    // destructor uses the same cast so that the pointers match.
    if (m_module)
        m_module->addDelegate(static_cast<YXPCallEventsDelegate *>(this), DispatchQueue::main());
}

TVXRunUserAppleScriptTasks::~TVXRunUserAppleScriptTasks()
{
    // The QPointer is null if the module was destroyed first, and then there is nothing to
    // unregister from.
    if (m_module)
        m_module->removeDelegate(static_cast<YXPCallEventsDelegate *>(this));
}

QString TVXRunUserAppleScriptTasks::scriptsDirectory()
{
    return Paths::dataDir() + QStringLiteral("/MonitorScripts");
}

QStringList TVXRunUserAppleScriptTasks::collectScripts(const QString &directory)
{
    const QFileInfo folder(directory);
    if (!folder.exists() || !folder.isDir())
        return {};
    QDir dir(directory);
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    // The order by name fixes the order in which scripts are started, and also which ones are kept
    // when the folder holds more than MaxScripts.
    dir.setSorting(QDir::Name);
    QStringList scripts;
    for (const QFileInfo &entry : dir.entryInfoList()) {
        if (entry.fileName().startsWith(QLatin1Char('.')) || entry.isSymLink() || !entry.isFile())
            continue;
        if (!entry.isExecutable()) {
            TVX_LOG_DEBUG("Not a script (not executable): {}", entry.fileName());
            continue;
        }
        // Tested after the skips above, so only usable scripts count: 64 of them pass silently,
        // and a 65th ends the search with a log entry.
        if (scripts.size() == MaxScripts) {
            TVX_LOG_ERROR("More than {} scripts in {}: the rest is left out.", MaxScripts, directory);
            break;
        }
        scripts.append(entry.absoluteFilePath());
    }
    return scripts;
}

TVXRunUserAppleScriptTasks::Invocation TVXRunUserAppleScriptTasks::callInvocation(const QVariantMap &call)
{
    const QVariant caller = call.value(YXPCallKeyCaller);
    // Only a real boolean false makes the call incoming; a missing value or one of another type
    // counts as outgoing.
    const bool incoming = caller.userType() == QMetaType::Bool && !caller.toBool();
    // Picks the other party's number: the caller's for an incoming call, the called one otherwise.
    // Anything but text leaves "from" empty, yet the argument is still passed, so the later ones
    // keep their positions.
    const QVariant number = call.value(incoming ? YXPCallKeyCallerNumber : YXPCallKeyCalledNumber);
    const QString from = number.userType() == QMetaType::QString ? number.toString() : QString();
    // 0 means still being set up, 1 connected, 2 over. A record without a state counts as over,
    // while a state not listed below stays at 1.
    int connected = 1;
    const QVariant state = call.value(YXPCallKeyState);
    if (!state.isValid() || state.toString() == YXPCallStateHangup)
        connected = 2;
    else if (QStringList{YXPCallStateIncoming, YXPCallStateOutgoing, YXPCallStateRinging, YXPCallStateRingback}.contains(
                 state.toString()))
        connected = 0;
    const QString handler = QString::fromLatin1(CallHandler);
    QVariantMap record{
        {QStringLiteral("handler"), handler},
        {QStringLiteral("from"), from},
        {QStringLiteral("connected"), connected},
        {QStringLiteral("incoming"), incoming},
        {QStringLiteral("YXPConnectionState"), ScriptValueConverter::record(call, ScriptValueConverter::Origin::Server)}};
    // An incoming call from 123 in the ringing state gives the arguments
    // YXPCommunicationCallService, 123, 0, true. The JSON carries the same values with their own
    // types, a number and a boolean.
    return {{handler, from, QString::number(connected), trueOrFalse(incoming)}, json(record)};
}

TVXRunUserAppleScriptTasks::Invocation TVXRunUserAppleScriptTasks::faxInvocation(const QVariantMap &fax)
{
    const QString state = fax.value(YXPFaxKeyState).toString();
    // Just these two states count as finished; any other one, busy or no answer included, is
    // passed on as false.
    const bool finished = state == YXPFaxStateSent || state == YXPFaxStateFailed;
    const QString handler = QString::fromLatin1(FaxHandler);
    QVariantMap record{{QStringLiteral("handler"), handler},
                       {QStringLiteral("finished"), finished},
                       {QStringLiteral("YXPFaxState"), ScriptValueConverter::record(fax, ScriptValueConverter::Origin::Server)}};
    return {{handler, trueOrFalse(finished)}, json(record)};
}

void TVXRunUserAppleScriptTasks::receiveCallState(const QVariantMap &call)
{
    executeScripts(callInvocation(call));
}

void TVXRunUserAppleScriptTasks::receiveFaxState(const QVariantMap &fax)
{
    executeScripts(faxInvocation(fax));
}

void TVXRunUserAppleScriptTasks::executeScripts(const Invocation &invocation)
{
    for (const QString &path : std::as_const(m_scriptPaths)) {
        // With 126 scripts running and five to start, two start and three are dropped. The loop
        // goes on instead of stopping so that each dropped script is logged.
        if (m_running >= MaxRunning) {
            TVX_LOG_ERROR("Error executing script: {} scripts are still running; {} is not started.", m_running, path);
            continue;
        }
        auto *process = new QProcess(this);
        process->setProgram(path);
        process->setArguments(invocation.arguments);
        process->setWorkingDirectory(QFileInfo(path).absolutePath());
        // Output goes to the null device because nothing here reads it; otherwise QProcess would
        // collect it in memory.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // Counted before the start; the count is taken back in one of two places, the failed-start
        // handler or the finished handler, since a process that never started emits no finished
        // signal.
        ++m_running;
        // As a child of the process the timer goes away with it, so a limit cannot fire for a run
        // already cleaned up.
        auto *limit = new QTimer(process);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, process, [process, path, site = TVX_LOG_SITE] {
            site.logError("Error executing script: {} ran longer than {} ms and is stopped.", path, RunTimeLimitMs);
            // Killing only triggers the end: the finished handler then runs with a crash status,
            // lowers the count and reports -1.
            process->kill();
        });
        // The invocation is a reference to the event's temporary, gone by the time the started
        // signal arrives, so the handler needs its own copy.
        const QByteArray input = invocation.input;
        connect(process, &QProcess::started, process, [process, input, limit] {
            limit->start(RunTimeLimitMs);
            process->write(input);
            // Closes the channel once the pending data is written. Without it, a script that reads
            // standard input to its end would wait until the time limit.
            process->closeWriteChannel();
        });
        connect(process, &QProcess::errorOccurred, process,
                [this, process, path, site = TVX_LOG_SITE](QProcess::ProcessError error) {
                    if (error != QProcess::FailedToStart)
                        return; // a crash or kill also ends in finished
                    // The script could not be made into a process: no run, so no "executing" failure.
                    site.logError("Error creating user apple script task: {}: {}", path, process->errorString());
                    --m_running;
                    emit scriptFinished(path, -1);
                    process->deleteLater();
                });
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                [this, process, path, site = TVX_LOG_SITE](int exitCode, QProcess::ExitStatus status) {
                    if (status != QProcess::NormalExit || exitCode != 0)
                        site.logDebug("Error executing script: {} ended with {}", path, exitCode);
                    --m_running;
                    emit scriptFinished(path, status == QProcess::NormalExit ? exitCode : -1);
                    // Deferred because this code runs inside a signal of the very process being
                    // deleted.
                    process->deleteLater();
                });
        process->start(QIODevice::ReadWrite);
    }
}
