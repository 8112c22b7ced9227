#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <vector>

// Shared pieces of the benchmarks that run the program Tolvanex itself against the loopback servers.
namespace BenchProgram {

// Runs this benchmark again inside a private session bus with an unlocked keyring of its own (tests/env/with-keyring),
// where the account's password is kept as a user's would be. Returns in that second run only; false when it could
// not start it.
bool runInPrivateKeyring(int argc, char **argv);

// A process's resident memory in MiB; -1 when it cannot be read.
double rssMiB(qint64 pid);
// The processor time a process used so far, every thread's, ended ones included, in seconds (clock ticks).
double cpuSeconds(qint64 pid);

// What the kernel counted for each live thread of a process so far, by thread ID.
struct ThreadCounts {
    QString name;
    qint64 cpuNs = 0;   // on a processor
    qint64 waitNs = 0;  // ready to run, waiting for a processor: the machine's load, not the thread's work
    qint64 wakeups = 0; // voluntary context switches: how often it slept and woke, whatever the load
};
QMap<qint64, ThreadCounts> threadCounts(qint64 pid);

// What the threads of one name did between two counts, per second of the period.
struct ThreadUse {
    double cpuPercent = 0;  // of a core
    double waitPercent = 0; // of a core
    double wakeupsPerSecond = 0;
};
QMap<QString, ThreadUse> threadUse(const QMap<qint64, ThreadCounts> &before, const QMap<qint64, ThreadCounts> &after,
                                   double seconds);
// The sum over every thread.
ThreadUse total(const QMap<QString, ThreadUse> &byName);
// Prints what, then each thread name's use, the busiest first, those that did anything at all:
//   "  logged in, by thread (% of a core on it / waiting for one, wake-ups per second): main 0.21 / 0.02, 12.0; ..."
void printThreadUse(const char *what, const QMap<QString, ThreadUse> &byName);

// Writes certificates to file (PEM), for the program to trust through TOLVANEX_CA_CERTIFICATES.
bool writeCertificates(const QString &file, const QList<QSslCertificate> &certificates);

// A program home with the test account's settings (AutoLogin, no splash screen, no first-launch question, the
// softphone on when asked, else as registered) and the account's password in the keychain; false when the keychain
// refused it.
bool prepareHome(const QString &home, const QString &user, const QString &password, quint16 port, bool softphone = false);

// One Tolvanex process with its own home, trusting the certificates in caFile; what it writes to standard output and
// error is collected (its log at debug level, unless started as a user starts it).
class Program {
public:
    enum class Log { Debug, AsUser };
    // program: the executable to start; this build's Tolvanex when empty. Log::AsUser: at the program's default log
    // level, which writes nothing to standard error. wrapper: a command that starts the program (perf, strace, ...), the
    // program's path appended to it; none when empty.
    Program(const QString &home, const QString &caFile, const QMap<QString, QString> &environment = {},
            const QString &program = {}, Log logLevel = Log::Debug, const QStringList &wrapper = {});
    ~Program();

    // Waits until the log shows text after offset; false after timeoutMs.
    bool waitForLog(const char *text, int offset = 0, int timeoutMs = 120000) const;
    void quit();

    QProcess process;
    QByteArray log;
};

} // namespace BenchProgram
