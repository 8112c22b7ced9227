// Cold start of the program Tolvanex to connection state 2 against the loopback server and the PBX simulator,
// and its resident memory once idle. Runs itself inside a private session bus with its own keyring, where the
// account's password is kept as a user's would be.
#include "BenchLoopback.h"
#include "Credentials.h"
#include "Keychain.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "StreamLoginRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Measured here for the peer desktop client started to its idle window.
constexpr double PeerStartSeconds = 2.06;
constexpr double PeerRssMiB = 253;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

} // namespace

using BenchLoopback::spinUntil;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TOLVANEX_BENCH_KEYRING")) {
        setenv("TOLVANEX_BENCH_KEYRING", "1", 1);
        const QByteArray wrapper = QByteArray(TOLVANEX_SOURCE_DIR) + "/tests/env/with-keyring";
        std::vector<char *> args{const_cast<char *>(wrapper.constData())};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(wrapper.constData(), args.data());
        std::perror("with-keyring");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 5;

    const QString user = QStringLiteral("2001");
    const QString password = QStringLiteral("secret-2001");
    ProsodyServer server;
    QString error;
    if (!server.start({{QString::fromLatin1(PbxSimulator::User), QStringLiteral("secret-pbx")},
                       {user, StreamLoginRules::obscuredPassword(user, password)}},
                      &error)) {
        std::fprintf(stderr, "Prosody did not start: %s\n", qPrintable(error));
        return 1;
    }
    PbxSimulator sim;
    if (!sim.start(PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(), QStringLiteral("secret-pbx")))) {
        std::fprintf(stderr, "the simulator did not log in\n");
        return 1;
    }
    QTemporaryDir work;
    const QString ca = work.filePath(QStringLiteral("ca.pem"));
    {
        QFile pem(ca);
        pem.open(QIODevice::WriteOnly);
        for (const QSslCertificate &certificate : server.certificates())
            pem.write(certificate.toPem());
    }
    const QString account = user + QStringLiteral("@localhost");
    if (Keychain::writePassword(QString::fromLatin1(Credentials::KeychainService), account, password) != Keychain::Status::Ok) {
        std::fprintf(stderr, "no keychain\n");
        return 1;
    }

    std::vector<double> starts, rss;
    for (int run = 0; run < runs; ++run) {
        const QString home = work.filePath(QStringLiteral("home%1").arg(run));
        QDir().mkpath(home + QStringLiteral("/config"));
        {
            Settings settings(home + QStringLiteral("/config/tolvanex.conf"));
            settings.setValue(SettingsKeys::UserName, user);
            settings.setValue(SettingsKeys::ServerName, QStringLiteral("localhost"));
            settings.setValue(SettingsKeys::ServerPort, server.ports().c2s);
            settings.setValue(SettingsKeys::AutoLogin, true);
            settings.setValue(SettingsKeys::AutoStart, false);
            settings.setValue(SettingsKeys::SplashScreen, false);
            settings.sync();
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVANEX_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TOLVANEX_LOG_LEVEL"), QStringLiteral("debug"));
        env.insert(QStringLiteral("TOLVANEX_CA_CERTIFICATES"), ca);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        QObject::connect(&program, &QProcess::readyRead, [&] { log += program.readAll(); });
        QElapsedTimer t;
        t.start();
        program.start(QStringLiteral(TOLVANEX_PROGRAM), QStringList());
        if (!spinUntil([&] { return log.contains("TVXConnectionStateConnected"); })) {
            std::fprintf(stderr, "no login:\n%s\n", log.constData());
            return 1;
        }
        starts.push_back(t.nsecsElapsed() / 1e9);
        spinUntil([] { return false; }, 3000); // idle
        rss.push_back(rssMiB(program.processId()));
        program.terminate();
        spinUntil([&] { return program.state() == QProcess::NotRunning; });
    }
    const double start = median(starts), memory = median(rss);
    std::printf("Tolvanex cold start to state 2: median %.3f s over %d runs (min %.3f, max %.3f)\n", start, runs,
                *std::min_element(starts.begin(), starts.end()), *std::max_element(starts.begin(), starts.end()));
    std::printf("Tolvanex idle RSS: median %.1f MiB\n", memory);
    std::printf("peer client (measured before): %.2f s to its idle window, %.0f MiB RSS\n", PeerStartSeconds, PeerRssMiB);
    std::printf("targets: start under 1 s: %s; idle RSS at most half of the peer's (%.1f MiB): %s\n",
                start < 1.0 ? "met" : "MISSED", PeerRssMiB / 2, memory <= PeerRssMiB / 2 ? "met" : "MISSED");
    return 0;
}
