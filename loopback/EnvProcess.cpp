#include "EnvProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// Outside any namespace, as Q_INIT_RESOURCE requires: the templates are compiled into this static library.
static void initLoopbackResources()
{
    Q_INIT_RESOURCE(loopback);
}

namespace EnvProcess {

ChildProcess::ChildProcess()
{
    connect(this, &QProcess::started, this, [this] { m_group = processId(); });
}

void ChildProcess::setupChildProcess()
{
    // A group of its own, so that stop() reaches the workers a server forks as well.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

quint16 freePort(bool udpToo)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        if (!udpToo)
            return port;
        QUdpSocket udp;
        if (udp.bind(QHostAddress(QHostAddress::LocalHost), port))
            return port;
    }
    return 0;
}

namespace {

std::function<void(quint16)> &portPickedHook()
{
    static std::function<void(quint16)> hook;
    return hook;
}

// One socket of a table of /proc/net: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid
// timeout inode ...", addresses as the kernel holds them (hexadecimal words of network-order bytes), ports in hex.
struct SocketEntry {
    QByteArray address;
    quint16 port = 0;
    int state = 0;
    quint64 inode = 0;
};

constexpr int TcpListen = 0x0A;

QList<SocketEntry> socketTable(const char *name)
{
    QList<SocketEntry> entries;
    QFile table(QStringLiteral("/proc/net/") + QString::fromLatin1(name));
    if (!table.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() != 2)
            continue;
        entries.append({local[0], quint16(local[1].toUInt(nullptr, 16)), fields[3].toInt(nullptr, 16), fields[9].toULongLong()});
    }
    return entries;
}

// A 32-bit word of an address as the tables print it.
QByteArray word(quint32 networkOrder)
{
    return QByteArray::number(networkOrder, 16).rightJustified(8, '0').toUpper();
}

// The local addresses whose sockets take a port on 127.0.0.1 too: 127.0.0.1 itself and the wildcard, as IPv4 and as
// IPv6 (mapped, and ::).
const QSet<QByteArray> &loopbackAddresses()
{
    static const QSet<QByteArray> addresses = [] {
        const QByteArray loopback = word(htonl(INADDR_LOOPBACK));
        const QByteArray any = word(0);
        const QByteArray mapped = any + any + word(htonl(0xffff));
        return QSet<QByteArray>{loopback, any, mapped + loopback, mapped + any, any + any + any + any};
    }();
    return addresses;
}

// The processes of a process group, by their /proc folder names.
QStringList groupProcesses(qint64 group)
{
    QStringList members;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        bool numeric = false;
        process.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid pgrp ...: comm may hold blanks, so count from its closing parenthesis.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 3 && fields[2].toLongLong() == group)
            members.append(process);
    }
    return members;
}

// The inodes of the sockets a process holds open.
QSet<quint64> processSockets(const QString &process)
{
    QSet<quint64> inodes;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(process);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
        const int open = target.indexOf(QLatin1String("socket:["));
        if (open >= 0)
            inodes.insert(target.mid(open + 8).chopped(1).toULongLong());
    }
    return inodes;
}

// The inodes of the sockets the processes of a process group hold open. A server starting up forks workers that
// take over its sockets while its own copies are closed: a worker forked after the list of processes was read holds
// a socket that no process read still held. So the list is read again until it names no process of the group that
// was not read. (A process read before gains a socket only when another passes it one, as no listening socket is.)
QSet<quint64> groupSockets(qint64 group)
{
    QSet<quint64> inodes;
    QSet<QString> read;
    for (bool grown = true; grown;) {
        grown = false;
        for (const QString &process : groupProcesses(group)) {
            if (read.contains(process))
                continue;
            read.insert(process);
            grown = true;
            inodes += processSockets(process);
        }
    }
    return inodes;
}

QList<quint16> pickPorts(const QList<ServerPort> &ports)
{
    QList<quint16> numbers;
    for (const ServerPort &port : ports)
        numbers.append(port.number);
    for (int i = 0; i < ports.size(); ++i) {
        if (ports[i].number)
            continue;
        quint16 picked = 0;
        do
            picked = freePort(ports[i].udpToo);
        while (picked && numbers.contains(picked));
        numbers[i] = picked;
        if (picked && portPickedHook())
            portPickedHook()(picked);
    }
    return numbers;
}

// Whether the log, from offset on, holds text.
bool logSays(const QString &path, qint64 offset, const QByteArray &text)
{
    QFile log(path);
    if (text.isEmpty() || !log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return false;
    return log.readAll().contains(text);
}

enum class Listening { Yes, PortTaken, FixedPortTaken, Failed };

// Waits until the process's group holds every port of numbers, another process holds one, or the server fails.
Listening waitForPorts(QProcess &process, const QList<quint16> &numbers, const QList<ServerPort> &ports, const QString &logPath,
                       qint64 logOffset, const QByteArray &refusal, int timeoutMs, QString *reason)
{
    const auto *child = dynamic_cast<const ChildProcess *>(&process);
    const qint64 group = child && child->group() > 0 ? child->group() : process.processId();
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool all = true;
        for (int i = 0; i < numbers.size(); ++i) {
            for (const bool udp : {false, true}) {
                if (udp && !ports[i].udpToo)
                    continue;
                const PortHolder holder = portHolder(numbers[i], udp, group);
                if (holder == PortHolder::Other) {
                    *reason = QStringLiteral("another process holds %1 port %2")
                                  .arg(udp ? QLatin1String("UDP") : QLatin1String("TCP"))
                                  .arg(numbers[i]);
                    return ports[i].number ? Listening::FixedPortTaken : Listening::PortTaken;
                }
                all = all && holder == PortHolder::Group;
            }
        }
        const bool running = process.state() == QProcess::Running;
        if (all && running)
            return Listening::Yes;
        if (logSays(logPath, logOffset, refusal)) {
            *reason = QStringLiteral("it could not bind one of its ports");
            return Listening::PortTaken;
        }
        if (!running) {
            *reason = QStringLiteral("it ended (exit %1)").arg(process.exitCode());
            return Listening::Failed;
        }
        if (deadline.hasExpired()) {
            *reason = QStringLiteral("it did not listen on its ports in time");
            return Listening::Failed;
        }
        // Also notices the server's end.
        process.waitForFinished(20);
    }
}

} // namespace

void setPortPickedHook(std::function<void(quint16)> hook)
{
    portPickedHook() = std::move(hook);
}

PortHolder portHolder(quint16 port, bool udp, qint64 group)
{
    QList<SocketEntry> entries;
    // An array, not an initializer list: the list chosen by ?: would outlive the array behind it.
    const std::array<const char *, 2> tables =
        udp ? std::array<const char *, 2>{"udp", "udp6"} : std::array<const char *, 2>{"tcp", "tcp6"};
    for (const char *table : tables)
        entries += socketTable(table);
    QList<SocketEntry> onPort;
    for (const SocketEntry &entry : std::as_const(entries)) {
        // Of TCP only a listener holds the port. A client's connection to it has the port as its end too, and a
        // server may hand such a connection from the process that accepted it to a worker: on the way no process
        // holds it. (Inode 0: no process holds it, as a connection in TIME_WAIT.)
        if (entry.port == port && entry.inode != 0 && (udp || entry.state == TcpListen) &&
            loopbackAddresses().contains(entry.address))
            onPort.append(entry);
    }
    if (onPort.isEmpty())
        return PortHolder::Nobody;
    // Read after the tables: every socket they list was open before.
    const QSet<quint64> own = groupSockets(group);
    for (const SocketEntry &entry : std::as_const(onPort)) {
        if (!own.contains(entry.inode))
            return PortHolder::Other;
    }
    return PortHolder::Group;
}

bool startOnOwnPorts(QList<ServerPort> &ports, const ServerLaunch &launch, const std::function<void()> &stop,
                     const ServerLog &log, int timeoutMs, QString *error)
{
    const bool picked = std::any_of(ports.begin(), ports.end(), [](const ServerPort &port) { return port.number == 0; });
    // Each new pick races the other processes of the machine again; a few picks in a row all taken is no chance.
    const int attempts = picked ? 8 : 1;
    QString reason;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QList<quint16> numbers = pickPorts(ports);
        if (numbers.contains(0)) {
            reason = QStringLiteral("no free port");
            break;
        }
        const qint64 logOffset = log.startsAfresh ? 0 : QFileInfo(log.path).size();
        QString launchError;
        QProcess *process = launch(numbers, &launchError);
        if (!process) {
            stop();
            if (error)
                *error = launchError;
            return false;
        }
        const Listening listening = waitForPorts(*process, numbers, ports, log.path, logOffset, log.refusal, timeoutMs, &reason);
        if (listening == Listening::Yes) {
            for (int i = 0; i < ports.size(); ++i)
                ports[i].number = numbers[i];
            return true;
        }
        stop();
        if (listening != Listening::PortTaken)
            break;
    }
    if (error)
        *error = reason;
    return false;
}

QString tail(const QString &path, int bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    if (f.size() > bytes)
        f.seek(f.size() - bytes);
    return QString::fromUtf8(f.readAll());
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning) {
        // Workers that outlived their server.
        const auto *child = dynamic_cast<const ChildProcess *>(&process);
        if (child && child->group() > 0)
            ::kill(-pid_t(child->group()), SIGKILL);
        return;
    }
    const pid_t pid = pid_t(process.processId());
    const bool group = pid > 0 && ::getpgid(pid) == pid;
    const auto signal = [&](int number) { group ? ::kill(-pid, number) : ::kill(pid, number); };
    signal(SIGTERM);
    if (!process.waitForFinished(5000)) {
        signal(SIGKILL);
        process.waitForFinished(2000);
    }
    // Workers that outlived their server.
    if (group)
        ::kill(-pid, SIGKILL);
}

bool makeCertificate(const QString &certificate, const QString &key, const QString &altNames, QString *error)
{
    if (QFile::exists(certificate))
        return true;
    QDir().mkpath(QFileInfo(certificate).absolutePath());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + altNames, QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    return true;
}

QString templatePath(const QString &name)
{
    static const bool initialised = (initLoopbackResources(), true);
    Q_UNUSED(initialised);
    return QStringLiteral(":/loopback/") + name;
}

QString serverFolder(const QString &folder, const QString &name, std::unique_ptr<QTemporaryDir> *temporary)
{
    if (folder.isEmpty()) {
        *temporary = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tolvanex-%1-XXXXXX").arg(name)));
        return (*temporary)->path();
    }
    const QString path = QDir(folder).absolutePath();
    QDir().mkpath(path);
    return path;
}

} // namespace EnvProcess
