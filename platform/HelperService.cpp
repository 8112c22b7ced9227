/*
 * Runs both ends of a local link between a program and a helper process started on demand. On the
 * program's side, a send without a link queues its message and begins connecting; the first failed
 * connection starts the executable, and later ones are retried on a timer until a link flushes the
 * queue or a failure clears it. On the service's side, a lock file admits one instance, and the
 * process quits once its clients are gone or none came in time. Calls are matched to answers by a
 * number the service copies back.
 */
#include "HelperService.h"

#include "LocalMessageChannel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <syslog.h>

namespace {

const QString Op = QStringLiteral("op");
const QString RequestID = QStringLiteral("requestID");
const QString ReplyOp = QStringLiteral("reply");

constexpr int FirstRetryMs = 20;
constexpr int LongestRetryMs = 250;
// How far up from the program's folder the build tree's folders are looked for.
constexpr int BuildTreeLevels = 4;

// The failure last said of each service (main thread): a failure is said when it is new, not on every send that meets
// it again, until the service is reached.
QHash<QString, QString> &saidFailures()
{
    static QHash<QString, QString> said;
    return said;
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

// --- HelperServiceConnection ---

HelperServiceConnection::HelperServiceConnection(const QString &serviceName, const QString &executable, QObject *parent)
    : QObject(parent), m_serviceName(serviceName), m_executable(executable)
{
    // Each failed attempt arms the timer with its own delay, so it must not repeat by itself.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &HelperServiceConnection::attempt);
}

HelperServiceConnection::~HelperServiceConnection()
{
    if (m_channel) {
        // Cut off first, so that close() cannot run the handlers of an object being destroyed.
        // Pending reply handlers are not called here; invalidate() does that.
        m_channel->disconnect(this);
        m_channel->close();
    }
}

QString HelperServiceConnection::socketPath(const QString &serviceName)
{
    // A slash would let the name point outside the runtime folder. The empty path makes attempt()
    // fail.
    if (serviceName.isEmpty() || serviceName.contains(QLatin1Char('/')))
        return {};
    const QString dir = LocalMessageServer::runtimeDirectory();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + serviceName;
}

QString HelperServiceConnection::executablePath(const QString &executable)
{
    if (executable.isEmpty() || executable.contains(QLatin1Char('/')))
        return {};
    const QString servicesDir = qEnvironmentVariable(ServicesDirVariable);
    // When the variable is set it decides alone: a program missing from that folder is not looked
    // for elsewhere.
    if (!servicesDir.isEmpty()) {
        const QString path = QDir(servicesDir).filePath(executable);
        return isExecutableFile(path) ? path : QString();
    }
    const QString programDir = QCoreApplication::applicationDirPath();
    if (programDir.isEmpty())
        return {};
    const QString beside = QDir(programDir).filePath(executable);
    if (isExecutableFile(beside))
        return beside;
    // A test or tool run from the build tree: the services sit beside the program in app/shell.
    QDir dir(programDir);
    // cdUp() comes before each look, so the search begins at the parent: from /w/build/tests/unit
    // the first two folders tried are /w/build/tests/app/shell and /w/build/app/shell.
    for (int level = 0; level < BuildTreeLevels && dir.cdUp(); ++level) {
        const QString path = dir.filePath(QStringLiteral("app/shell/") + executable);
        if (isExecutableFile(path))
            return path;
    }
    return {};
}

void HelperServiceConnection::resume()
{
    // Connecting also covers the wait for the retry timer, so sends made while the service starts
    // only add to the queue and do not open a second channel.
    if (m_invalidated || m_state != State::Idle)
        return;
    m_started = false;
    attempt();
}

bool HelperServiceConnection::isConnected() const
{
    return m_state == State::Connected && m_channel && m_channel->isConnected();
}

void HelperServiceConnection::send(const QString &op, const QVariantMap &args)
{
    if (m_invalidated)
        return;
    QVariantMap message = args;
    // Inserted after the copy, so an "op" among the arguments is overwritten.
    message.insert(Op, op);
    if (isConnected()) {
        m_channel->send(message);
        return;
    }
    // Queued before resume(), because attempt() can fail at once and fail() must then find this
    // message in the queue to clear it.
    enqueue(message);
    resume();
}

void HelperServiceConnection::call(const QString &op, const QVariantMap &args, ReplyHandler reply)
{
    if (m_invalidated) {
        // Answered from the event loop, not inside call(); with this object as context, the answer
        // is dropped if the connection is deleted first.
        if (reply)
            QMetaObject::invokeMethod(
                this, [reply] { reply({}); }, Qt::QueuedConnection);
        return;
    }
    const qint64 id = m_nextRequestID++;
    // Stored before sending, since a connection that fails at once answers the pending replies
    // while send() is still running.
    if (reply)
        m_pending.insert(id, std::move(reply));
    QVariantMap message = args;
    message.insert(RequestID, id);
    send(op, message);
}

void HelperServiceConnection::invalidate()
{
    if (m_invalidated)
        return;
    // Set before the pending replies are answered, so a handler that uses the connection again
    // finds it ended: its sends are ignored and its calls get an empty map later.
    m_invalidated = true;
    m_retry.stop();
    m_queue.clear();
    m_state = State::Idle;
    if (m_channel) {
        // Without this, close() could reach the disconnected handler and report an interruption.
        // That handler no longer runs, so the channel's deletion is scheduled here.
        m_channel->disconnect(this);
        m_channel->close();
        m_channel->deleteLater();
        m_channel = nullptr;
    }
    answerPending();
}

void HelperServiceConnection::enqueue(const QVariantMap &message)
{
    // With 256 messages waiting, the next one pushes out the oldest, so the queue stays at 256.
    if (m_queue.size() >= MaxQueuedMessages) {
        qWarning("Helper service %s: too many messages waiting for the link; the oldest is dropped.", qPrintable(m_serviceName));
        m_queue.removeFirst();
    }
    m_queue.append(message);
}

void HelperServiceConnection::attempt()
{
    if (m_invalidated)
        return;
    const QString path = socketPath(m_serviceName);
    if (path.isEmpty()) {
        fail(QStringLiteral("no private runtime folder"));
        return;
    }
    m_state = State::Connecting;
    m_wasUp = false;
    auto *channel = LocalMessageChannel::connectTo(path, this);
    m_channel = channel;
    // Each handler compares its own channel with the current one, so a late signal from a replaced
    // channel is ignored. The disconnected handler still schedules that old channel's deletion.
    connect(channel, &LocalMessageChannel::connected, this, [this, channel] {
        if (m_channel == channel)
            linkUp();
    });
    connect(channel, &LocalMessageChannel::messageReceived, this, [this, channel](const QVariantMap &message) {
        if (m_channel == channel)
            handleMessage(message);
    });
    connect(channel, &LocalMessageChannel::disconnected, this, [this, channel] {
        channel->deleteLater();
        if (m_channel != channel)
            return;
        // Cleared before the calls below, because a reply handler or listener they reach may open
        // a new channel, which must not be overwritten.
        m_channel = nullptr;
        // A channel that never connected counts as a failed attempt and may start the service; one
        // that did connect is reported as interrupted.
        if (m_wasUp)
            linkDown();
        else
            attemptFailed();
    });
}

void HelperServiceConnection::attemptFailed()
{
    // The executable is started once per round of attempts; m_started is reset by resume(),
    // linkUp() and fail().
    if (!m_started) {
        const QString program = executablePath(m_executable);
        if (program.isEmpty()) {
            fail(QStringLiteral("no executable %1").arg(m_executable));
            return;
        }
        QProcess process;
        process.setProgram(program);
        // Keeps the detached service from sharing the program's standard input.
        process.setStandardInputFile(QProcess::nullDevice());
        if (!process.startDetached()) {
            fail(QStringLiteral("%1 could not be started").arg(program));
            return;
        }
        m_started = true;
        m_deadline = now() + StartDeadlineMs;
        m_retryMs = FirstRetryMs;
    } else if (now() >= m_deadline) {
        fail(QStringLiteral("the service did not listen in time"));
        return;
    } else {
        // The waits double from 20 ms up to the cap: 20, 40, 80, 160, then 250 instead of 320.
        m_retryMs = qMin(m_retryMs * 2, LongestRetryMs);
    }
    m_state = State::Connecting;
    m_retry.start(m_retryMs);
}

void HelperServiceConnection::linkUp()
{
    saidFailures().remove(m_serviceName);
    m_state = State::Connected;
    m_wasUp = true;
    m_started = false;
    // Taken out first, so the list being walked cannot change under the loop. The messages go out
    // in the order they were queued, ahead of what listeners of connected() send.
    const QList<QVariantMap> queue = std::exchange(m_queue, {});
    for (const QVariantMap &message : queue)
        m_channel->send(message);
    emit connected();
}

void HelperServiceConnection::linkDown()
{
    // Must come before the handlers run: one that sends again needs to find Idle, or resume()
    // would return without reconnecting.
    m_state = State::Idle;
    answerPending();
    emit interrupted();
}

void HelperServiceConnection::fail(const QString &why)
{
    // The lookup inserts an empty string for a new service, so its first failure differs from it
    // and is logged.
    QString &said = saidFailures()[m_serviceName];
    if (said != why) {
        qWarning("Helper service %s cannot be reached: %s.", qPrintable(m_serviceName), qPrintable(why));
        said = why;
    }
    m_state = State::Idle;
    m_started = false;
    m_retry.stop();
    // State and queue are reset before the handlers and listeners run, so a new round they start,
    // with its messages, is not wiped.
    m_queue.clear();
    answerPending();
    emit failed();
}

void HelperServiceConnection::answerPending()
{
    // Swapped out first, so a handler may make a new call: it lands in the fresh table and is not
    // answered in this pass. The hash gives the answers no particular order.
    const QHash<qint64, ReplyHandler> pending = std::exchange(m_pending, {});
    for (const ReplyHandler &reply : pending)
        reply({});
}

void HelperServiceConnection::handleMessage(const QVariantMap &message)
{
    const QString op = message.value(Op).toString();
    if (op == ReplyOp) {
        bool ok = false;
        const qint64 id = message.value(RequestID).toLongLong(&ok);
        if (!ok)
            return;
        // take() removes the entry before the handler runs, so a second reply with the same
        // number, like one with an unknown number, finds an empty handler and is ignored.
        const ReplyHandler reply = m_pending.take(id);
        if (reply)
            reply(message);
        return;
    }
    emit messageReceived(op, message);
}

// --- HelperServiceHost ---

HelperServiceHost::HelperServiceHost(const QString &serviceName, QObject *parent)
    : QObject(parent), m_serviceName(serviceName), m_server(new LocalMessageServer(this))
{
    connect(m_server, &LocalMessageServer::newChannel, this, &HelperServiceHost::accept);
    connect(m_server, &LocalMessageServer::peerRefused, this,
            [](uint uid) { qWarning("A client of user %u was refused.", uid); });
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &HelperServiceHost::quitSoon);
}

HelperServiceHost::~HelperServiceHost() = default;

bool HelperServiceHost::listen()
{
    const QString dir = LocalMessageServer::runtimeDirectory();
    if (dir.isEmpty() || m_serviceName.isEmpty() || m_serviceName.contains(QLatin1Char('/')))
        return false;
    m_lock = std::make_unique<QLockFile>(dir + QLatin1Char('/') + m_serviceName + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0); // stale only when its process is gone
    // Taken before the socket, so a second instance gives up without touching the first one's.
    // Zero means it does not wait.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    if (!m_server->listen(m_serviceName)) {
        m_lock.reset();
        return false;
    }
    // Covers only the time before the first client: accept() stops the timer, and later the last
    // disconnect quits directly.
    m_idle.start(m_idleQuitMs);
    return true;
}

void HelperServiceHost::reply(LocalMessageChannel *channel, const QVariantMap &request, const QVariantMap &answer)
{
    if (!channel)
        return;
    QVariantMap message = answer;
    // Both keys are inserted after the copy, so the answer cannot replace them. The caller drops a
    // reply whose number is not readable as an integer.
    message.insert(Op, ReplyOp);
    message.insert(RequestID, request.value(RequestID));
    channel->send(message);
}

void HelperServiceHost::accept(LocalMessageChannel *channel)
{
    m_idle.stop();
    // As a child of the host, the channel is not deleted along with the server in quitSoon().
    channel->setParent(this);
    m_clients.append(channel);
    connect(channel, &LocalMessageChannel::disconnected, this, [this, channel] {
        m_clients.removeAll(channel);
        // A channel deleted elsewhere leaves a null pointer in the list, which would keep it from
        // becoming empty and the process from quitting.
        m_clients.removeAll(nullptr);
        channel->deleteLater();
        if (m_clients.isEmpty())
            quitSoon();
    });
    emit clientConnected(channel);
}

void HelperServiceHost::quitSoon()
{
    // Stop taking clients first, so the next client starts a fresh instance rather than reaching this one.
    delete m_server;
    m_server = nullptr;
    // Released after the server is gone, so an instance that gets the lock does not meet this one
    // still listening.
    m_lock.reset();
    emit lastClientGone();
    // Queued, so the current handler and the listeners of lastClientGone() finish before the event
    // loop is told to end.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// --- system log ---

namespace {

// The text is passed as an argument to "%s", so percent signs in a message are not read as format
// directives.
void systemLogMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    int priority = LOG_INFO;
    switch (type) {
    case QtDebugMsg:
        priority = LOG_DEBUG;
        break;
    case QtInfoMsg:
        priority = LOG_INFO;
        break;
    case QtWarningMsg:
        priority = LOG_WARNING;
        break;
    case QtCriticalMsg:
        priority = LOG_ERR;
        break;
    case QtFatalMsg:
        priority = LOG_CRIT;
        break;
    }
    ::syslog(priority, "%s", message.toUtf8().constData());
}

} // namespace

void installSystemLogMessageHandler()
{
    // openlog keeps the pointer: the ident lives as long as the process.
    static QByteArray ident;
    // Called before the application object exists, this uses the fallback name.
    const QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    ident = (name.isEmpty() ? QStringLiteral("tolvanex-service") : name).toUtf8();
    ::openlog(ident.constData(), LOG_PID, LOG_USER);
    qInstallMessageHandler(systemLogMessage);
}
