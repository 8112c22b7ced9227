// Cold start of the program Tolvanex on a virtual X display, at its default log level as a user starts it, beside the bare stack
// it is built on (bench/BareStack.cpp: Qt Widgets with one window, the SIP engine registering its account over TLS, the XMPP
// client logging in over TLS), started in turn with it in the same run against the same loopback servers (XMPP with the PBX
// simulator, the registrar). Each side starts twice a round. A first start ends at its first window: the display's map notice
// is awaited on the display's own connection and the process killed as it comes, then reaped by a parent of its own
// (startup_bench --reap) whose wait4() counts every thread's processor time, user and kernel, to the microsecond. It gives the
// time to the first window mapped, the same less the time the main thread waited for a processor (what the machine's load
// adds), and the processor time until then. A second start runs on: the time to the XMPP stream logged in, and the resident
// memory once both are logged in and registered and have idled; then the program's time to connection state 2 (its RPC login
// as well), and to its softphone's registration beside the bare stack's. Each figure is the median of the rounds beside its
// target, the verdict on the median of the rounds' own ratios. The logins and registrations are told by the servers (the XMPP
// server's log, the simulator, the registrar's log), the same way for both sides. Runs itself inside a private session bus
// with its own keyring, where the account's password is kept as a user's would be.
//   startup_bench [ROUNDS] [ANOTHER-PROGRAM]   (15 rounds; another build's Tolvanex is started in turn as a third side)
// To see what each side does until its first window: STARTUP_BENCH_WRAPPER, a command that starts each side (its words
// split at spaces, %o replaced by a file of that start in the folder STARTUP_BENCH_OUTPUT, named after the side and the
// start), e.g. "perf stat -x , -o %o -e instructions:u,instructions:k,task-clock" or "strace -f -c -o %o". Only the starts
// that end at the first window are made then, and their processor time is the command's and its program's together.
// STARTUP_BENCH_AT_WINDOW, a command run before the kill (%p replaced by the process's ID), e.g. "callgrind_control -d %p"
// under valgrind.
#include "BenchLoopback.h"
#include "BenchProgram.h"
#include "BenchRounds.h"
#include "BenchSoftphone.h"
#include "KamailioServer.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const QString User = QStringLiteral("2001");
const QString Password = QStringLiteral("secret-2001");
const QString PbxPassword = QStringLiteral("secret-pbx");
const QString SipPassword = QStringLiteral("startup-softphone");
constexpr int IdleMs = 3000;
constexpr double WindowTarget = 1.3;         // the program's first window, at most this times the bare stack's
constexpr double WindowCpuTarget = 1.2;      // its processor time to that window, at most this times the bare stack's
constexpr double LoginTarget = 1.5;          // its XMPP login, at most this times the bare stack's
constexpr double RssTarget = 1.5;            // its memory at rest, at most this times the bare stack's
constexpr double ConnectedTargetSeconds = 1; // the program's connection state 2

using BenchLoopback::rest;
using BenchLoopback::spinUntil;
using BenchRounds::msSince;

// The time a process's main thread has waited for a processor so far, in seconds (the kernel's scheduler statistics);
// 0 where they cannot be read.
double mainThreadWaitSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    const QList<QByteArray> fields = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split(' ') : QList<QByteArray>();
    return fields.size() >= 2 ? fields[1].toLongLong() / 1e9 : 0;
}

// The processes whose top-level window the display has mapped, from its own notices (no window manager runs).
class MapWatch {
public:
    explicit MapWatch(const QString &display) : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
        // A window may go between its notice and reading its process.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        if (m_display) {
            XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
            XSync(m_display, False);
        }
    }
    ~MapWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    bool isOpen() const { return m_display; }
    // Waits up to ms for the display to say something.
    void await(int ms)
    {
        if (XPending(m_display))
            return;
        pollfd watch{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&watch, 1, ms);
    }
    // Reads what the display said so far; the process, pid or one it started, whose window has been mapped; 0 when none.
    qint64 mapped(qint64 pid)
    {
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(m_display, event.xmap.window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                                   &data) == Success &&
                data) {
                if (items == 1 && format == 32)
                    m_mapped.insert(qint64(*reinterpret_cast<unsigned long *>(data)));
                XFree(data);
            }
        }
        for (const qint64 mapped : std::as_const(m_mapped))
            for (qint64 p = mapped; p > 1; p = parentOf(p))
                if (p == pid)
                    return mapped;
        return 0;
    }

private:
    static qint64 parentOf(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() : 0;
    }

    Display *m_display;
    QSet<qint64> m_mapped;
};

// A server's log, read on as it grows.
class GrowingLog {
public:
    explicit GrowingLog(const QString &path) : m_file(path) {}
    // From here on: what was written so far is passed over.
    void skipWritten()
    {
        readOn();
        m_from = m_text.size();
    }
    // Whether text was written since skipWritten().
    bool contains(const QByteArray &text)
    {
        readOn();
        return m_text.indexOf(text, m_from) >= 0;
    }

private:
    void readOn()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return;
        m_text += m_file.readAll();
    }
    QFile m_file;
    QByteArray m_text;
    int m_from = 0;
};

// How the servers tell that a side's XMPP stream logged in (the XMPP server's line) and that its softphone account
// is registered (the registrar's line once the binding is stored): the same for both sides, whatever each logs.
struct Marks {
    QByteArray loggedIn;
    QByteArray registered;
};

constexpr const char *ReapArgument = "--reap";

// startup_bench --reap FILE PROGRAM [ARGUMENT...]: runs PROGRAM as a child, then writes to FILE the processor time it used
// until it ended, every thread's, user and kernel, in microseconds, as wait4() counts it (what it reaped of its own
// children included).
int reap(char **argv)
{
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        // Not left running should the bench go.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1)
            _exit(1);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return 1;
    const auto us = [](const timeval &t) { return qint64(t.tv_sec) * 1000000 + t.tv_usec; };
    FILE *out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "%lld\n", static_cast<long long>(us(usage.ru_utime) + us(usage.ru_stime)));
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], ReapArgument) == 0)
        return reap(argv);
    if (!BenchProgram::runInPrivateKeyring(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    const QString another = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    ProsodyServer server;
    KamailioServer registrar;
    XvfbServer display;
    if (!BenchSoftphone::startServers(server, BenchSoftphone::accounts(User, Password, PbxPassword), registrar, User, SipPassword,
                                      display, QSize(1280, 800)))
        return 1;
    PbxSimulator sim;
    if (!BenchSoftphone::startSimulator(sim, server, PbxPassword, registrar, SipPassword)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    MapWatch windows(display.displayName());
    if (!windows.isOpen()) {
        std::fprintf(stderr, "the display cannot be reached\n");
        return 1;
    }
    QTemporaryDir work;
    const QString ca = work.filePath(QStringLiteral("ca.pem"));
    BenchProgram::writeCertificates(ca, server.certificates() + QSslCertificate::fromPath(registrar.certificatePath()));
    const QMap<QString, QString> onDisplay{{QStringLiteral("DISPLAY"), display.displayName()},
                                           {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}};
    QMap<QString, QString> programEnvironment = onDisplay;
    programEnvironment.insert(QStringLiteral("TOLVANEX_SOUND_FILES"), work.filePath(QStringLiteral("sound")));
    programEnvironment.insert(QStringLiteral("TOLVANEX_PROVSCOUT_INTERFACES"), QString());
    QMap<QString, QString> baselineEnvironment = BenchSoftphone::bareStackEnvironment(server, registrar, SipPassword);
    baselineEnvironment.insert(onDisplay);
    const auto marksOf = [](const QString &user) {
        return Marks{"Authenticated as " + user.toUtf8() + "@localhost", "Registered user=" + user.toUtf8() + "-soft "};
    };
    const Marks program = marksOf(User);
    const Marks bare = marksOf(BenchSoftphone::bareStackUser());
    GrowingLog serverLog(server.logPath());
    GrowingLog registrarLog(registrar.outputPath());
    // The program's login to the telephone server, as the simulator receives it (the bare stack has none).
    QElapsedTimer *rpcClock = nullptr;
    double rpcLoginMs = -1;
    QObject::connect(&sim, &PbxSimulator::requestReceived, [&](const QString &method) {
        if (rpcClock && rpcLoginMs < 0 && method.endsWith(QLatin1String(".connection.login")))
            rpcLoginMs = msSince(*rpcClock);
    });
    // Each side started through a command, up to its first window only.
    const QString wrapper = qEnvironmentVariable("STARTUP_BENCH_WRAPPER");
    const QString wrapperOutput = qEnvironmentVariable("STARTUP_BENCH_OUTPUT", work.path());
    const QString atWindow = qEnvironmentVariable("STARTUP_BENCH_AT_WINDOW");
    const bool toWindow = !wrapper.isEmpty();
    if (toWindow && !QDir().mkpath(wrapperOutput)) {
        std::fprintf(stderr, "no folder %s\n", qPrintable(wrapperOutput));
        return 1;
    }
    int started = 0;
    bool failed = false;
    const auto fail = [&](const BenchRounds::Side &side, const char *what, const BenchProgram::Program &process) {
        std::fprintf(stderr, "%s: %s:\n%s\n", side.name().c_str(), what, process.log.right(20000).constData());
        failed = true;
    };
    // A fresh home for one start; empty when the keychain refused the password.
    const auto newHome = [&] {
        const QString home = work.filePath(QStringLiteral("home-%1").arg(started++));
        if (BenchProgram::prepareHome(home, User, Password, server.ports().c2s, true))
            return home;
        std::fprintf(stderr, "no keychain\n");
        failed = true;
        return QString();
    };
    // One start of executable ended at its first window, through its own reaper (and the command asked for, if any): the
    // time to the window, the main thread's wait for a processor until then, and the processor time of every thread.
    const auto toFirstWindow = [&](BenchRounds::Side &side, const QString &executable,
                                   const QMap<QString, QString> &environment) {
        const QString home = failed ? QString() : newHome();
        if (home.isEmpty())
            return;
        const QString name = QStringLiteral("%1-%2")
                                 .arg(QFileInfo(QString::fromStdString(side.name())).fileName(), QString::number(started))
                                 .replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString cpuFile = work.filePath(name + QStringLiteral(".cpu"));
        QStringList command{QCoreApplication::applicationFilePath(), QString::fromLatin1(ReapArgument), cpuFile};
        const QString output = QDir(wrapperOutput).filePath(name);
        for (const QString &word : wrapper.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            command.append(QString(word).replace(QLatin1String("%o"), output));
        QElapsedTimer clock;
        clock.start();
        BenchProgram::Program process(home, ca, environment, executable, BenchProgram::Program::Log::AsUser, command);
        const qint64 pid = process.process.processId();
        double windowMs = -1, windowWait = 0;
        // Awaits the map notice on the display's connection, so that the start is ended as its window shows.
        const qint64 deadlineMs = toWindow ? 600000 : 60000; // a command such as valgrind slows the start many times
        while (windowMs < 0 && process.process.state() != QProcess::NotRunning && clock.elapsed() < deadlineMs) {
            windows.await(20);
            if (const qint64 mapped = windows.mapped(pid)) {
                windowMs = msSince(clock);
                windowWait = mainThreadWaitSeconds(mapped);
                if (!atWindow.isEmpty()) {
                    QStringList words = atWindow.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    for (QString &word : words)
                        word.replace(QLatin1String("%p"), QString::number(mapped));
                    QProcess::execute(words.takeFirst(), words);
                }
                ::kill(pid_t(mapped), SIGKILL);
            }
            QCoreApplication::processEvents();
        }
        // The reaper (and a command) write their figures as the program ends.
        if (windowMs < 0 || !spinUntil([&] { return process.process.state() == QProcess::NotRunning; }, 60000))
            return fail(side, "no window", process);
        QFile cpu(cpuFile);
        const QByteArray us = cpu.open(QIODevice::ReadOnly) ? cpu.readAll().trimmed() : QByteArray();
        if (us.isEmpty())
            return fail(side, "no processor time from its reaper", process);
        side.add("window", windowMs / 1000);
        side.add("window own", windowMs / 1000 - windowWait);
        side.add("window cpu", us.toLongLong() / 1e6);
    };
    // One start of executable that runs on: the login, the registration, then its memory at rest.
    const auto runOn = [&](BenchRounds::Side &side, const QString &executable, const QMap<QString, QString> &environment,
                           const Marks &marks, bool rpcLogin) {
        const QString home = failed ? QString() : newHome();
        if (home.isEmpty())
            return;
        serverLog.skipWritten();
        registrarLog.skipWritten();
        QElapsedTimer clock;
        clock.start();
        rpcLoginMs = -1;
        rpcClock = rpcLogin ? &clock : nullptr;
        BenchProgram::Program process(home, ca, environment, executable, BenchProgram::Program::Log::AsUser);
        const qint64 pid = process.process.processId();
        double loginMs = -1, registeredMs = -1;
        const bool done = spinUntil(
            [&] {
                if (loginMs < 0 && serverLog.contains(marks.loggedIn))
                    loginMs = msSince(clock);
                if (registeredMs < 0 && registrarLog.contains(marks.registered))
                    registeredMs = msSince(clock);
                return (loginMs >= 0 && (!rpcLogin || rpcLoginMs >= 0) && registeredMs >= 0) ||
                       process.process.state() == QProcess::NotRunning;
            },
            60000);
        rpcClock = nullptr;
        const double connectedMs = rpcLogin ? rpcLoginMs : loginMs;
        if (!done || loginMs < 0 || connectedMs < 0 || registeredMs < 0)
            return fail(side, "no login or registration", process);
        rest(IdleMs);
        side.add("login", loginMs / 1000);
        side.add("connected", connectedMs / 1000);
        side.add("registered", registeredMs / 1000);
        side.add("rss", BenchProgram::rssMiB(pid));
        process.quit();
    };
    const auto start = [&](BenchRounds::Side &side, const QString &executable, const QMap<QString, QString> &environment,
                           const Marks &marks, bool rpcLogin) {
        toFirstWindow(side, executable, environment);
        if (!toWindow)
            runOn(side, executable, environment, marks, rpcLogin);
    };
    BenchRounds::Side ours("Tolvanex",
                           [&](BenchRounds::Side &side) { start(side, QString(), programEnvironment, program, true); });
    BenchRounds::Side baseline("bare stack", [&](BenchRounds::Side &side) {
        start(side, BenchSoftphone::bareStackProgram(), baselineEnvironment, bare, false);
    });
    BenchRounds::Side other(another.toStdString(),
                            [&](BenchRounds::Side &side) { start(side, another, programEnvironment, program, true); });
    std::vector<BenchRounds::Side *> sides{&ours, &baseline};
    if (!another.isEmpty())
        sides.push_back(&other);

    BenchRounds::printLoad("at the start");
    BenchRounds::alternate(sides, rounds);
    if (failed)
        return 1;
    std::printf("startup_bench: cold start on a virtual X display, %d rounds, the sides in turn (medians):\n", rounds);
    std::printf("  Tolvanex: the program as a user starts it, at its default log level, with a saved account it logs in to "
                "(XMPP, its RPC login at the simulator, its softphone's registration); bare stack: Qt Widgets with one "
                "window, the SIP engine registering its account, the XMPP client logging in\n");
    std::printf("  the first window: each side's start ended at its display's map notice, killed and reaped by a parent "
                "whose wait4() counts every thread's processor time, user and kernel, to the microsecond%s\n",
                toWindow ? "" : "; the rest: a second start of each side that runs on");
    BenchRounds::printPairedRatio("to the first window mapped", ours, baseline, "window", WindowTarget,
                                  BenchRounds::Better::Lower, "s");
    BenchRounds::printPairedRatio("the same less the main thread's wait for a processor", ours, baseline, "window own",
                                  WindowTarget, BenchRounds::Better::Lower, "s");
    BenchRounds::printPairedRatio("processor time to the first window mapped, every thread's", ours, baseline, "window cpu",
                                  WindowCpuTarget, BenchRounds::Better::Lower, "s");
    if (!another.isEmpty()) {
        BenchRounds::printPairedRatio("the other build's processor time to the first window mapped", other, baseline,
                                      "window cpu", WindowCpuTarget, BenchRounds::Better::Lower, "s");
        BenchRounds::printComparison("this build's processor time to the first window beside the other build's", ours, other,
                                     "window cpu", "s");
    }
    if (toWindow) {
        std::printf("  each start ended at its first window, started through: %s (its output in %s)\n", qPrintable(wrapper),
                    qPrintable(wrapperOutput));
        BenchRounds::printLoad("at the end");
        return 0;
    }
    BenchRounds::printRatio("resident memory at rest, logged in and registered", ours, baseline, "rss", RssTarget,
                            BenchRounds::Better::Lower, "MiB");
    BenchRounds::printRatio("to the XMPP stream logged in", ours, baseline, "login", LoginTarget, BenchRounds::Better::Lower,
                            "s");
    const double connected = ours.median("connected");
    std::printf("  Tolvanex to its RPC login at the simulator (which the bare stack has not): %.3f s (target: "
                "under %.0f s): %s\n",
                connected, ConnectedTargetSeconds, connected < ConnectedTargetSeconds ? "met" : "MISSED");
    std::printf("  softphone registered (the program's account comes with its RPC login): Tolvanex %.3f s, the bare stack "
                "%.3f s\n",
                ours.median("registered"), baseline.median("registered"));
    if (!another.isEmpty()) {
        BenchRounds::printRatio("this build's first window beside the other build's", ours, other, "window", 1.05,
                                BenchRounds::Better::Lower, "s");
        BenchRounds::printRatio("this build's memory beside the other build's", ours, other, "rss", 1.05,
                                BenchRounds::Better::Lower, "MiB");
    }
    BenchRounds::printLoad("at the end");
    return 0;
}
