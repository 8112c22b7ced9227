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

// The upper median of values.
double median(std::vector<double> values);
// A process's resident memory in MiB; -1 when it cannot be read.
double rssMiB(qint64 pid);
// The processor time a process used so far, every thread's, ended ones included, in seconds (clock ticks).
double cpuSeconds(qint64 pid);

// Writes certificates to file (PEM), for the program to trust through TOLVANEX_CA_CERTIFICATES.
bool writeCertificates(const QString &file, const QList<QSslCertificate> &certificates);

// A program home with the test account's settings (AutoLogin, no splash screen, no first-launch question, the
// softphone on when asked, else as registered) and the account's password in the keychain; false when the keychain
// refused it.
bool prepareHome(const QString &home, const QString &user, const QString &password, quint16 port, bool softphone = false);

// One Tolvanex process with its own home, trusting the certificates in caFile; its log (debug level) is collected.
class Program {
public:
    // program: the executable to start; this build's Tolvanex when empty.
    Program(const QString &home, const QString &caFile, const QMap<QString, QString> &environment = {},
            const QString &program = {});
    ~Program();

    // Waits until the log shows text after offset; false after timeoutMs.
    bool waitForLog(const char *text, int offset = 0, int timeoutMs = 120000) const;
    void quit();

    QProcess process;
    QByteArray log;
};

} // namespace BenchProgram
