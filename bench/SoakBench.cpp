// A soak of the program Tolvanex with its softphone registered: cycles of an XMPP server restart and of a
// disconnect and connect from the tray. Reports the time back to state 2 after each (median, max) beside the first
// login of the same run, and the program's resident memory after cycles 1, 10 and the last, each beside its target.
//   soak_bench [cycles]   (20 by default)
#include "BenchLoopback.h"
#include "BenchProgram.h"
#include "BenchRounds.h"
#include "BenchSoftphone.h"
#include "KamailioServer.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "TrayStandIn.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr double ReconnectTimerSeconds = 30;    // the connection manager's reconnect timer
// Added to the first login for the restart's median target: with a first login of 1.2 s, the
// median has to be at most 11.2 s.
constexpr double LibraryFirstRetrySeconds = 10; // the XMPP library's first re-open of a lost stream
const QString User = QStringLiteral("2001");
const QString Password = QStringLiteral("secret-2001");
const QString PbxPassword = QStringLiteral("secret-pbx");

// The telephone server's RPC endpoint, handing out the loopback registrar to the softphone.
std::unique_ptr<PbxSimulator> startSimulator(const ProsodyServer &server, const KamailioServer &registrar,
                                             const QString &sipPassword)
{
    // Null on failure, the half-started simulator being destroyed on return; main() tests for null
    // both at launch and after each restart.
    auto sim = std::make_unique<PbxSimulator>();
    if (!BenchSoftphone::startSimulator(*sim, server, PbxPassword, registrar, sipPassword))
        return nullptr;
    return sim;
}

// Prints the figure with its target; true when the median meets it.
bool report(const char *what, const std::vector<double> &seconds, double targetMedian, const char *targetText)
{
    // The verdict rests on the median alone. The maximum is printed beside it and needs at least
    // one figure in seconds, which the minimum of ten cycles ensures.
    const double median = BenchRounds::median(seconds);
    const bool met = median <= targetMedian;
    std::printf("%s: median %.3f s, max %.3f s over %zu cycles; target: median within %s (%.1f s): %s\n", what, median,
                *std::max_element(seconds.begin(), seconds.end()), seconds.size(), targetText, targetMedian,
                met ? "met" : "MISSED");
    return met;
}

} // namespace

using BenchLoopback::spinUntil;

int main(int argc, char **argv)
{
    // Comes before the application object and the servers; prepareHome() below needs a keychain to
    // put the password in.
    if (!BenchProgram::runInPrivateKeyring(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    // At least ten cycles, so that the memory figure after cycle 10 exists: "5" gives 10, and so
    // does a word, which atoi() reads as 0.
    const int cycles = argc > 1 ? std::max(10, atoi(argv[1])) : 20;

    const QList<ProsodyServer::Account> accounts = BenchSoftphone::accounts(User, Password, PbxPassword);
    ProsodyServer server;
    KamailioServer registrar;
    XvfbServer display;
    QString error;
    const QString sipPassword = QStringLiteral("soak-softphone");
    if (!BenchSoftphone::startServers(server, accounts, registrar, User, sipPassword, display, QSize(640, 480)))
        return 1;
    std::unique_ptr<PbxSimulator> sim = startSimulator(server, registrar, sipPassword);
    TrayStandIn tray(display.displayName());
    // A 24 pixel square at the left edge, centred on the 480 pixel high display: 480 / 2 - 12 =
    // 228.
    if (!sim || !tray.start(QRect(0, 240 - 12, 24, 24))) {
        std::fprintf(stderr, "the simulator or the tray did not start\n");
        return 1;
    }

    // Declared before the program, so it is destroyed after it and the home folder outlasts the
    // process that uses it.
    QTemporaryDir work;
    const QString ca = work.filePath(QStringLiteral("ca.pem"));
    const QString home = work.filePath(QStringLiteral("home"));
    // One file holds the certificates of both servers, as the program speaks to the XMPP server
    // and to the registrar.
    BenchProgram::writeCertificates(ca, server.certificates() + QSslCertificate::fromPath(registrar.certificatePath()));
    if (!BenchProgram::prepareHome(home, User, Password, server.ports().c2s, true)) {
        std::fprintf(stderr, "no keychain\n");
        return 1;
    }
    // Started before the process is, so the first login includes the program's launch.
    QElapsedTimer clock;
    clock.start();
    BenchProgram::Program program(home, ca,
                                  {{QStringLiteral("DISPLAY"), display.displayName()},
                                   {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                   {QStringLiteral("TOLVANEX_SOUND_FILES"), work.filePath(QStringLiteral("sound"))}});
    // Prints the log from offset from, so only the failing step's part is shown (0 for the whole),
    // and returns the exit code for main() to hand on.
    const auto fail = [&](const char *what, int from) {
        std::fprintf(stderr, "%s\n%s\n", what, program.log.mid(from).constData());
        // A program that ended is the failure's cause, not the probe.
        if (program.process.state() == QProcess::NotRunning)
            std::fprintf(stderr, "the program ended: %s, exit code %d\n",
                         program.process.exitStatus() == QProcess::CrashExit ? "crashed" : "exited", program.process.exitCode());
        return 1;
    };
    if (!program.waitForLog("TVXConnectionStateConnected"))
        return fail("no login", 0);
    // Taken before the waits for the registration and the tray icon, which therefore do not count.
    // Every target for the time back builds on this figure.
    const double firstLogin = clock.nsecsElapsed() / 1e9;
    if (!program.waitForLog("onRegistration status: 2 code: 200") ||
        !spinUntil([&] { return tray.dockedCount() == 1 && tray.iconMapped(); }))
        return fail("no softphone or no tray icon", 0);

    // The same menu item disconnects and connects, depending on the state. The mark is taken
    // before the click, so a menu shown earlier in the log cannot pass for this one.
    const auto chooseConnect = [&] {
        const int mark = program.log.size();
        return tray.chooseFirstMenuItem([&] { return program.log.indexOf("Status menu shown.", mark) >= 0; }) &&
               program.waitForLog("Status menu item onConnect chosen.", mark);
    };
    std::vector<double> restarts, reconnects;
    std::map<int, double> rss;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        // The XMPP server restarts; timed from when it and the telephone server serve again.
        int mark = program.log.size();
        // Kept for the new start: the account saved in the program's home names the c2s port, so
        // the server has to come back on it.
        const ProsodyPorts ports = server.ports();
        sim.reset();
        server.stop();
        // The loss has to be logged before the servers return. The Connected line awaited below
        // from the same mark then belongs to a new login.
        if (!program.waitForLog("TVXConnectionStateNone", mark))
            return fail("the restart went unnoticed", mark);
        // The simulator is started only once the XMPP server is up, since it is set up against it.
        if (!server.start(accounts, &error, ports) || !(sim = startSimulator(server, registrar, sipPassword)))
            return fail("the servers did not come back", mark);
        clock.restart();
        if (!program.waitForLog("TVXConnectionStateConnected", mark))
            return fail("not back after the restart", mark);
        restarts.push_back(clock.nsecsElapsed() / 1e9);

        // Disconnect and connect from the tray; timed from the choice of Connect.
        mark = program.log.size();
        if (!chooseConnect() || !program.waitForLog("TVXConnectionStateNone", mark))
            return fail("the tray did not disconnect", mark);
        // A fresh mark after the disconnect; the clock starts before the menu is opened, so the
        // time includes the tray's part.
        mark = program.log.size();
        clock.restart();
        if (!chooseConnect() || !program.waitForLog("TVXConnectionStateConnected", mark))
            return fail("not back after the tray's connect", mark);
        reconnects.push_back(clock.nsecsElapsed() / 1e9);
        // Outside the timing, but awaited so that each cycle ends, and its memory is read, with
        // the softphone registered.
        if (!program.waitForLog("onRegistration status: 2 code: 200", mark))
            return fail("the softphone did not register again", mark);

        // The condition is never true, so this runs for its full 1000 ms.
        spinUntil([] { return false; }, 1000); // settle
        if (cycle == 1 || cycle == 10 || cycle == cycles)
            rss[cycle] = BenchProgram::rssMiB(program.process.processId());
        std::printf("cycle %d: back after the restart in %.3f s, after the tray's connect in %.3f s\n", cycle, restarts.back(),
                    reconnects.back());
        std::fflush(stdout);
    }
    program.quit();

    std::printf("first login at launch: %.3f s\n", firstLogin);
    // With a first login of 1.2 s: 2 * 1.2 + 30 = 32.4 s. It serves as the tray's median target
    // and, below, as the bound for the slowest cycle of both kinds.
    const double limit = 2 * firstLogin + ReconnectTimerSeconds;
    report("back in state 2 after an XMPP server restart", restarts, LibraryFirstRetrySeconds + firstLogin,
           "the library's first retry plus the first login");
    report("back in state 2 after the tray's disconnect and connect", reconnects, limit,
           "2x the first login plus the reconnect timer");
    for (const auto &[cycle, mib] : rss)
        std::printf("RSS after cycle %d: %.1f MiB\n", cycle, mib);
    const double slowest =
        std::max(*std::max_element(restarts.begin(), restarts.end()), *std::max_element(reconnects.begin(), reconnects.end()));
    // The map is ordered by cycle, so this is the last figure against cycle 1's: 80 MiB growing to
    // 83 gives 0.0375, printed as +3.8 % and met. Shrinking gives a negative figure, which also
    // meets the target.
    const double growth = rss.rbegin()->second / rss.begin()->second - 1;
    std::printf("slowest: %.3f s; target: every cycle back within 2x the first login plus the reconnect timer (%.1f s): %s\n",
                slowest, limit, slowest <= limit ? "met" : "MISSED");
    std::printf("RSS growth cycle 1 to %d: %+.1f %%; target: within 5 %%: %s\n", cycles, growth * 100,
                growth <= 0.05 ? "met" : "MISSED");
    // A missed target is only printed; the exit code is 1 just for a run that could not be
    // completed.
    return 0;
}
