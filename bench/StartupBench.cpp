// Cold start of the program Tolvanex to connection state 2 against the loopback server and the PBX simulator,
// and its resident memory once idle. Runs itself inside a private session bus with its own keyring, where the
// account's password is kept as a user's would be. Given another build's program, it starts both in turn and
// compares their start.
#include "BenchLoopback.h"
#include "BenchProgram.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "StreamLoginRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Measured here for the peer desktop client started to its idle window.
constexpr double PeerStartSeconds = 2.06;
constexpr double PeerRssMiB = 253;

} // namespace

using BenchLoopback::spinUntil;
using BenchProgram::median;

int main(int argc, char **argv)
{
    if (!BenchProgram::runInPrivateKeyring(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    // startup_bench [RUNS] [BASELINE-PROGRAM]: a baseline program is started in turn with this build's.
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 5;
    const QString baseline = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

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
    BenchProgram::writeCertificates(ca, server.certificates());
    // Each run starts this build's program and then, when one is given, the baseline's, so both see the same load.
    struct Side {
        QString program;
        std::vector<double> starts, rss;
    };
    std::vector<Side> sides{{QString(), {}, {}}};
    if (!baseline.isEmpty())
        sides.push_back({baseline, {}, {}});
    for (int run = 0; run < runs; ++run) {
        for (size_t s = 0; s < sides.size(); ++s) {
            Side &side = sides[s];
            const QString home = work.filePath(QStringLiteral("home%1-%2").arg(run).arg(s));
            if (!BenchProgram::prepareHome(home, user, password, server.ports().c2s)) {
                std::fprintf(stderr, "no keychain\n");
                return 1;
            }
            QElapsedTimer t;
            t.start();
            BenchProgram::Program program(home, ca, {}, side.program);
            if (!program.waitForLog("TVXConnectionStateConnected")) {
                std::fprintf(stderr, "no login:\n%s\n", program.log.constData());
                return 1;
            }
            side.starts.push_back(t.nsecsElapsed() / 1e9);
            spinUntil([] { return false; }, 3000); // idle
            side.rss.push_back(BenchProgram::rssMiB(program.process.processId()));
            program.quit();
        }
    }
    const std::vector<double> &starts = sides[0].starts;
    const double start = median(starts), memory = median(sides[0].rss);
    std::printf("Tolvanex cold start to state 2: median %.3f s over %d runs (min %.3f, max %.3f)\n", start, runs,
                *std::min_element(starts.begin(), starts.end()), *std::max_element(starts.begin(), starts.end()));
    std::printf("Tolvanex idle RSS: median %.1f MiB\n", memory);
    std::printf("peer client (measured before): %.2f s to its idle window, %.0f MiB RSS\n", PeerStartSeconds, PeerRssMiB);
    std::printf("targets: start under 1 s: %s; idle RSS at most half of the peer's (%.1f MiB): %s\n",
                start < 1.0 ? "met" : "MISSED", PeerRssMiB / 2, memory <= PeerRssMiB / 2 ? "met" : "MISSED");
    if (sides.size() > 1) {
        const double base = median(sides[1].starts);
        std::printf("baseline %s in the same runs: median %.3f s, idle RSS %.1f MiB -> start %.1f %% of the "
                    "baseline's (target: within 5 %%): %s\n",
                    qPrintable(baseline), base, median(sides[1].rss), 100 * start / base,
                    start <= 1.05 * base ? "met" : "MISSED");
    }
    return 0;
}
