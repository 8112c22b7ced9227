/*
 * Runs the program as a child process against a prepared home and reads from /proc what it costs.
 * A benchmark first gets itself into the private keyring, so that the password prepareHome()
 * stores and the child that inherits the environment meet in the same one. Certificates and home
 * must be written before a Program is made, as its constructor starts the process. Thread figures
 * need two threadCounts() snapshots, which threadUse() turns into rates by name.
 */
#include "BenchProgram.h"

#include "BenchLoopback.h"
#include "Credentials.h"
#include "Keychain.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace BenchProgram {

bool runInPrivateKeyring(int argc, char **argv)
{
    // The variable marks the second run; without it each run would start the wrapper again.
    if (!qEnvironmentVariableIsEmpty("TOLVANEX_BENCH_KEYRING"))
        return true;
    setenv("TOLVANEX_BENCH_KEYRING", "1", 1);
    const QByteArray wrapper = QByteArray(TOLVANEX_SOURCE_DIR) + "/tests/env/with-keyring";
    std::vector<char *> args{const_cast<char *>(wrapper.constData())};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    // Replaces this process, so the lines after it run only when that failed. A call "bench 5"
    // becomes "with-keyring bench 5", and the list must end in a null pointer.
    execv(wrapper.constData(), args.data());
    std::perror("with-keyring");
    return false;
}

double rssMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

namespace {

// Empty when the file cannot be read, as when a thread ended meanwhile; the callers then keep
// their zero counts.
QByteArray readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

double cpuSeconds(qint64 pid)
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process name stands in parentheses and may itself hold spaces or a ')', so the split
    // begins after the last one. Field 0 is then the state, and 11 and 12 are the user and system
    // ticks: 150 and 50 at 100 ticks per second make 2 seconds.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QMap<qint64, ThreadCounts> threadCounts(qint64 pid)
{
    QMap<qint64, ThreadCounts> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = tasks + QLatin1Char('/') + tid + QLatin1Char('/');
        ThreadCounts c;
        c.name = QString::fromUtf8(readProc(task + QStringLiteral("comm")).trimmed());
        const QList<QByteArray> schedstat = readProc(task + QStringLiteral("schedstat")).trimmed().split(' ');
        if (schedstat.size() >= 2) {
            c.cpuNs = schedstat[0].toLongLong();
            c.waitNs = schedstat[1].toLongLong();
        }
        for (const QByteArray &line : readProc(task + QStringLiteral("status")).split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                c.wakeups = line.mid(24).trimmed().toLongLong();
        threads.insert(tid.toLongLong(), c);
    }
    return threads;
}

QMap<QString, ThreadUse> threadUse(const QMap<qint64, ThreadCounts> &before, const QMap<qint64, ThreadCounts> &after,
                                   double seconds)
{
    QMap<QString, ThreadUse> byName;
    if (seconds <= 0)
        return byName;
    // Goes by the later count, so a thread that ended within the period adds nothing. Threads
    // sharing a name are summed and can pass 100 percent together. 500,000,000 ns more over 10
    // seconds are 5 percent.
    for (auto it = after.begin(); it != after.end(); ++it) {
        const ThreadCounts start = before.value(it.key()); // zero for a thread started in the period
        ThreadUse &use = byName[it->name];
        use.cpuPercent += 100 * double(it->cpuNs - start.cpuNs) / 1e9 / seconds;
        use.waitPercent += 100 * double(it->waitNs - start.waitNs) / 1e9 / seconds;
        use.wakeupsPerSecond += double(it->wakeups - start.wakeups) / seconds;
    }
    return byName;
}

ThreadUse total(const QMap<QString, ThreadUse> &byName)
{
    ThreadUse sum;
    for (const ThreadUse &use : byName) {
        sum.cpuPercent += use.cpuPercent;
        sum.waitPercent += use.waitPercent;
        sum.wakeupsPerSecond += use.wakeupsPerSecond;
    }
    return sum;
}

void printThreadUse(const char *what, const QMap<QString, ThreadUse> &byName)
{
    QList<QPair<QString, ThreadUse>> busy;
    for (auto it = byName.begin(); it != byName.end(); ++it)
        if (it->cpuPercent >= 0.005 || it->wakeupsPerSecond >= 0.05)
            busy.append({it.key(), it.value()});
    std::sort(busy.begin(), busy.end(), [](const auto &a, const auto &b) { return a.second.cpuPercent > b.second.cpuPercent; });
    std::printf("  %s, by thread (%% of a core on it / waiting for one, wake-ups per second):", what);
    for (const auto &[name, use] : busy)
        std::printf(" %s %.3f / %.3f, %.1f;", qPrintable(name), use.cpuPercent, use.waitPercent, use.wakeupsPerSecond);
    std::printf("\n");
    std::fflush(stdout);
}

bool writeCertificates(const QString &file, const QList<QSslCertificate> &certificates)
{
    QFile pem(file);
    if (!pem.open(QIODevice::WriteOnly))
        return false;
    for (const QSslCertificate &certificate : certificates)
        pem.write(certificate.toPem());
    return true;
}

bool prepareHome(const QString &home, const QString &user, const QString &password, quint16 port, bool softphone)
{
    QDir().mkpath(home + QStringLiteral("/config"));
    Settings settings(home + QStringLiteral("/config/tolvanex.conf"));
    settings.setValue(SettingsKeys::UserName, user);
    settings.setValue(SettingsKeys::ServerName, QStringLiteral("localhost"));
    settings.setValue(SettingsKeys::ServerPort, port);
    settings.setValue(SettingsKeys::AutoLogin, true);
    settings.setValue(SettingsKeys::AutoStart, false);
    settings.setValue(SettingsKeys::SplashScreen, false);
    // Written only when asked for, so that otherwise the program's own default holds.
    if (softphone)
        settings.setValue(SettingsKeys::SIPEnabled, true);
    settings.sync();
    // The entry is named after the user and the server name set above, as in "alice@localhost".
    return Keychain::writePassword(QString::fromLatin1(Credentials::KeychainService), user + QStringLiteral("@localhost"),
                                   password) == Keychain::Status::Ok;
}

Program::Program(const QString &home, const QString &caFile, const QMap<QString, QString> &environment, const QString &program,
                 Log logLevel, const QStringList &wrapper)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANEX_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (logLevel == Log::Debug)
        env.insert(QStringLiteral("TOLVANEX_LOG_LEVEL"), QStringLiteral("debug"));
    else
        env.remove(QStringLiteral("TOLVANEX_LOG_LEVEL"));
    env.insert(QStringLiteral("TOLVANEX_CA_CERTIFICATES"), caFile);
    // Inserted last, so a caller's values replace those set above.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Output arrives only while this thread's event loop runs or it waits on process, so log does
    // not grow in between.
    QObject::connect(&process, &QProcess::readyRead, [this] { log += process.readAll(); });
    const QString executable = program.isEmpty() ? QStringLiteral(TOLVANEX_PROGRAM) : program;
    if (wrapper.isEmpty())
        process.start(executable, QStringList());
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{executable});
}

Program::~Program()
{
    // Ended before the members go: log is destroyed ahead of process, whose output handler appends
    // to it.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

bool Program::waitForLog(const char *text, int offset, int timeoutMs) const
{
    // Passing the log's size from before an action as offset keeps an earlier occurrence of text
    // from counting.
    return BenchLoopback::spinUntil([&] { return log.indexOf(text, offset) >= 0; }, timeoutMs);
}

void Program::quit()
{
    // Asks the program to end and gives it up to 30 seconds; one still running after that is left
    // to the destructor, which kills it.
    process.terminate();
    BenchLoopback::spinUntil([&] { return process.state() == QProcess::NotRunning; }, 30000);
}

} // namespace BenchProgram
