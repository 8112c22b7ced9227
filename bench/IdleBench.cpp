// The whole program at rest: Tolvanex (this build) logged in to the loopback servers (XMPP with the telephone
// server's RPC side, its REST side, the registrar with the softphone registered), first with no window open, then with
// every window opened once through what a user has (the tray menu's items, the function-key search shortcut and the
// keys window's Edit button), each time followed by an idle period; then every window is closed as a window manager
// closes it. Reports, as medians of the runs and each beside its target: resident memory before and after the idle
// period and after closing the windows, with the part the program holds (anonymous and shared memory: heap, stacks,
// window pixels) apart from the clean pages of mapped files, and the open windows' pixels by their sizes; the CPU used over the
// idle period, and the wake-ups per second (voluntary context switches of all the program's threads, which do not depend on the
// machine's load); and, so that a reader can tell the program's own cost from the machine's, each thread's time on a processor,
// its time waiting for one and its wake-ups, by name, the load average, and the CPU of the bare stack the program is built on
// (bench/BareStack.cpp), at rest beside it in the same periods. Each run also names the mappings whose resident memory grew most
// with the windows open and after closing them (the heap, each library's touched code pages, fonts, plug-ins).
//   idle_bench [runs] [idle seconds]   (3 runs of 60 s by default)
#include "BenchLoopback.h"
#include "BenchProgram.h"
#include "BenchRounds.h"
#include "BenchSoftphone.h"
#include "KamailioServer.h"
#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TrayStandIn.h"
#include "XvfbServer.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

const QString User = QStringLiteral("2001");
const QString Password = QStringLiteral("secret-2001");
const QString PbxPassword = QStringLiteral("secret-pbx");

constexpr double IdleCpuTargetPercent = 0.5;
constexpr double OpenedGrowthTargetMiB = 15;
constexpr double OpenedRssTargetMiB = 100;
// What stays held (anonymous and shared memory) once every window is closed, over what logged in held.
constexpr double ClosedHeldTargetMiB = 5;
// What opening every window adds to what the program holds, beyond the open windows' own pixels.
constexpr double OpenedHeldBeyondPixelsTargetMiB = 5;
constexpr const char *OpenedHeldBeyondPixelsTargetReason =
    "the windows' widgets and models and Qt's caches of what they draw; the pixels are the windows' sizes, which the "
    "user sets, and the resident totals above also count library pages that no window holds";
constexpr const char *ClosedHeldTargetReason =
    "a closed window stays hidden for reopening with its widgets and models, and Qt's pixmap, icon and font caches keep "
    "what the windows drew; the window pixels and the heap's free pages go back";

using BenchLoopback::spinUntil;

QByteArray readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Resident memory by kind, in MiB, from /proc/<pid>/smaps.
struct RssKinds {
    double windowPixels = 0;            // the windows' backing stores, shared with the X server
    double anonymous = 0;               // heap, thread stacks and other private memory
    double files = 0;                   // libraries, fonts and other mapped files
    QMap<QByteArray, double> byMapping; // by file name, or [heap], [anon], [stack] ...
};

RssKinds rssKinds(qint64 pid)
{
    RssKinds kinds;
    double *kind = &kinds.files;
    QByteArray mapping;
    for (const QByteArray &line : readProc(QStringLiteral("/proc/%1/smaps").arg(pid)).split('\n')) {
        const int space = line.indexOf(' ');
        if (space > 0 && line.at(space - 1) != ':') { // a mapping's first line: range, rights, offset, device, inode, name
            const QList<QByteArray> fields = line.simplified().split(' ');
            const QByteArray name = fields.size() > 5 ? fields.at(5) : QByteArray();
            mapping = name.isEmpty() ? QByteArray("[anon]") : name.mid(name.lastIndexOf('/') + 1);
            if (name.startsWith("/memfd:xorg") || name.startsWith("/SYSV"))
                kind = &kinds.windowPixels;
            else if (name.isEmpty() || name.startsWith('[') || fields.value(4) == "0")
                kind = &kinds.anonymous;
            else
                kind = &kinds.files;
        } else if (line.startsWith("Rss:")) {
            const double mib = line.mid(4).trimmed().split(' ').first().toDouble() / 1024.0;
            *kind += mib;
            kinds.byMapping[mapping] += mib;
        }
    }
    return kinds;
}

// Resident memory by what holds it, in MiB, from /proc/<pid>/status: what the process holds itself (heap, stacks,
// window pixels shared with the X server) apart from the clean pages of mapped files, which the kernel may drop and
// other processes share.
struct Resident {
    double anonymous = 0; // RssAnon
    double files = 0;     // RssFile
    double shared = 0;    // RssShmem: the windows' backing stores
    double held() const { return anonymous + shared; }
};

Resident resident(qint64 pid)
{
    Resident r;
    for (const QByteArray &line : readProc(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        const auto kib = [&] { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble() / 1024.0; };
        if (line.startsWith("RssAnon:"))
            r.anonymous = kib();
        else if (line.startsWith("RssFile:"))
            r.files = kib();
        else if (line.startsWith("RssShmem:"))
            r.shared = kib();
    }
    return r;
}

// What one idle period cost the program, and the bare stack beside it in the same period.
struct Idle {
    double rssBefore = 0;
    double rssAfter = 0;
    RssKinds kindsAfter;
    Resident residentAfter;
    double cpuPercent = 0; // every thread's, ended ones included
    double wakeupsPerSecond = 0;
    QMap<QString, BenchProgram::ThreadUse> threads; // by name
    double stackCpuPercent = 0;
    QMap<QString, BenchProgram::ThreadUse> stackThreads;
    QString load; // at the end of the period
};

Idle idleFor(qint64 pid, qint64 stackPid, int seconds)
{
    Idle idle;
    idle.rssBefore = BenchProgram::rssMiB(pid);
    const double cpuBefore = BenchProgram::cpuSeconds(pid), stackCpuBefore = BenchProgram::cpuSeconds(stackPid);
    const auto threadsBefore = BenchProgram::threadCounts(pid), stackThreadsBefore = BenchProgram::threadCounts(stackPid);
    QElapsedTimer clock;
    clock.start();
    BenchLoopback::rest(seconds * 1000);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    idle.threads = BenchProgram::threadUse(threadsBefore, BenchProgram::threadCounts(pid), elapsed);
    idle.stackThreads = BenchProgram::threadUse(stackThreadsBefore, BenchProgram::threadCounts(stackPid), elapsed);
    idle.cpuPercent = 100 * (BenchProgram::cpuSeconds(pid) - cpuBefore) / elapsed;
    idle.stackCpuPercent = 100 * (BenchProgram::cpuSeconds(stackPid) - stackCpuBefore) / elapsed;
    idle.wakeupsPerSecond = BenchProgram::total(idle.threads).wakeupsPerSecond;
    idle.rssAfter = BenchProgram::rssMiB(pid);
    idle.kindsAfter = rssKinds(pid);
    idle.residentAfter = resident(pid);
    idle.load = BenchRounds::load();
    return idle;
}

// The program's top-level windows on the X display: what is shown, and closing them as a window manager does.
class ProgramWindows {
public:
    explicit ProgramWindows(const QString &display) : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
        // A window may close between listing it and reading it: such an error is no reason to stop.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~ProgramWindows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

    // The shown managed (not override-redirect) top-level windows of process pid.
    QSet<unsigned long> shown(qint64 pid) const
    {
        QSet<unsigned long> windows;
        if (!m_display)
            return windows;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return windows;
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable || a.override_redirect)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                                   &data) == Success &&
                data) {
                if (items == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long *>(data)) == pid)
                    windows.insert(children[i]);
                XFree(data);
            }
        }
        if (children)
            XFree(children);
        return windows;
    }

    // The top-level window that has the keyboard focus; 0 when none has it.
    unsigned long focused() const
    {
        if (!m_display)
            return 0;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        const Window root = DefaultRootWindow(m_display);
        while (focus != None && focus != PointerRoot && focus != root) {
            Window top = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, focus, &top, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root)
                return focus;
            focus = parent;
        }
        return 0;
    }

    // The pixels of the windows' backing stores: width × height × 4 bytes each, in MiB.
    double pixelsMiB(const QSet<unsigned long> &windows) const
    {
        double bytes = 0;
        for (const unsigned long window : windows) {
            XWindowAttributes a{};
            if (m_display && XGetWindowAttributes(m_display, window, &a))
                bytes += double(a.width) * a.height * 4;
        }
        return bytes / (1024.0 * 1024.0);
    }

    // Asks each window to close (WM_DELETE_WINDOW), as a window manager's close button does.
    void close(const QSet<unsigned long> &windows) const
    {
        const Atom protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        for (const unsigned long window : windows) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(m_display, window, False, NoEventMask, &event);
        }
        XSync(m_display, False);
    }

private:
    Display *m_display;
};

// Opens the tray icon's menu and walks it with the arrow key to the item named name (its object name), then chooses
// it; false when the menu did not open or has no such item.
bool chooseMenuItem(BenchProgram::Program &program, TrayStandIn &tray, const QByteArray &name)
{
    const int mark = program.log.size();
    if (!tray.openMenu([&] { return program.log.indexOf("Status menu shown.", mark) >= 0; }))
        return false;
    const QByteArray prefix = "Status menu item ";
    for (int step = 0; step < 60; ++step) {
        const int before = program.log.size();
        tray.tapKey(XK_Down);
        if (!spinUntil([&] { return program.log.indexOf(" highlighted.", before) >= 0; }, 10000))
            break;
        const int at = program.log.indexOf(prefix, before) + prefix.size();
        if (program.log.mid(at, program.log.indexOf(" highlighted.", at) - at) != name)
            continue;
        tray.tapKey(XK_Return);
        return program.waitForLog(QByteArray(prefix + name + " chosen.").constData(), before, 10000);
    }
    tray.tapKey(XK_Escape);
    return false;
}

struct Run {
    Idle loggedIn; // logged in, no window
    Idle opened;   // every window opened once
    double rssClosed = 0;
    RssKinds kindsClosed;
    Resident residentClosed;
    double openPixels = 0; // width × height × 4 of the windows open
    int windowsShown = 0;
    QStringList missing;
};

// The home of a run: the account, the function-key search on F10, no window at launch.
bool prepareHome(const QString &home, quint16 port)
{
    if (!BenchProgram::prepareHome(home, User, Password, port, true))
        return false;
    Settings settings(home + QStringLiteral("/config/tolvanex.conf"));
    settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, false);
    settings.setValue(SettingsKeys::FunctionKeySearchShortcut, SettingsKeys::archiveShortcut({Qt::Key_F10, 0}));
    settings.sync();
    return true;
}

void printKinds(const char *what, const RssKinds &kinds)
{
    std::printf("  %s, RSS by kind: window pixels %.1f MiB, heap and other anonymous memory %.1f MiB, libraries and files "
                "%.1f MiB\n",
                what, kinds.windowPixels, kinds.anonymous, kinds.files);
}

void printResident(const char *what, const Resident &r)
{
    std::printf("  %s, RSS by holder: anonymous %.1f MiB + shared %.1f MiB = held %.1f MiB; file pages %.1f MiB\n", what,
                r.anonymous, r.shared, r.held(), r.files);
}

// The mappings whose resident memory grew most from one moment to another.
void printGrowth(const char *what, const RssKinds &from, const RssKinds &to)
{
    QList<QPair<double, QByteArray>> grown;
    for (auto it = to.byMapping.begin(); it != to.byMapping.end(); ++it)
        grown.append({it.value() - from.byMapping.value(it.key()), it.key()});
    std::sort(grown.begin(), grown.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::printf("  %s, grown most, by mapping:", what);
    for (int i = 0; i < grown.size() && i < 12 && grown.at(i).first >= 0.05; ++i)
        std::printf(" %s %+.2f MiB;", grown.at(i).second.constData(), grown.at(i).first);
    std::printf("\n");
}

void printPeriod(const char *what, const Idle &idle)
{
    std::printf("  %s: %.2f %% CPU, %.1f wake-ups/s; the bare stack in the same period %.2f %% CPU; %s\n", what, idle.cpuPercent,
                idle.wakeupsPerSecond, idle.stackCpuPercent, qPrintable(idle.load));
    BenchProgram::printThreadUse(qPrintable(QStringLiteral("Tolvanex, %1").arg(QString::fromLatin1(what))), idle.threads);
    BenchProgram::printThreadUse(qPrintable(QStringLiteral("bare stack, %1").arg(QString::fromLatin1(what))), idle.stackThreads);
}

} // namespace

int main(int argc, char **argv)
{
    if (!BenchProgram::runInPrivateKeyring(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int idleSeconds = argc > 2 ? std::max(5, atoi(argv[2])) : 60;

    ProsodyServer server;
    KamailioServer registrar;
    XvfbServer display;
    QString error;
    const QString sipPassword = QStringLiteral("idle-softphone");
    if (!BenchSoftphone::startServers(server, BenchSoftphone::accounts(User, Password, PbxPassword), registrar, User, sipPassword,
                                      display, QSize(1280, 800)))
        return 1;
    PbxSimulator sim;
    if (!BenchSoftphone::startSimulator(sim, server, PbxPassword, registrar, sipPassword)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }

    // At rest: the sample's ringing key would animate its lamp, and then the screen does change.
    for (QVariant &key : sim.model().functionKeys) {
        QVariantMap fields = key.toMap();
        if (fields.value(YXPFunctionKeyKeyState) == YXPFunctionKeyStateFlashy) {
            fields.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateInactive);
            key = fields;
        }
    }

    // The telephone server's REST side, the same user as on the RPC side.
    QTemporaryDir work;
    PbxRestModel restModel;
    restModel.share(&sim);
    PbxRestServer rest(&restModel);
    QString restCertificate, restKey;
    restModel.adoptSharedUser(User, sim.model());
    restModel.passwords.insert(User, Password);
    if (!PbxRestServer::makeCertificate(work.filePath(QStringLiteral("rest")), &restCertificate, &restKey, &error) ||
        !rest.start({QStringLiteral("127.0.0.1"), 0, restCertificate, restKey}, &error)) {
        std::fprintf(stderr, "the REST side did not start: %s\n", qPrintable(error));
        return 1;
    }
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSPort, rest.port());
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSActive, true);

    TrayStandIn tray(display.displayName());
    if (!tray.start(QRect(0, 800 - 24, 24, 24))) {
        std::fprintf(stderr, "the tray did not start\n");
        return 1;
    }
    ProgramWindows windows(display.displayName());
    const QString ca = work.filePath(QStringLiteral("ca.pem"));
    BenchProgram::writeCertificates(ca, server.certificates() + QSslCertificate::fromPath(registrar.certificatePath()) +
                                            QSslCertificate::fromPath(restCertificate));

    // What the tray menu opens, by item; the key editor follows through the keys window.
    const QList<QByteArray> items{"openQuickAccessBarWindow", "openFunctionKeysWindow", "openChatWindow",
                                  "openChatHistoryWindow",    "openCallListWindow",     "openVoicemailListWindow",
                                  "openFaxListWindow",        "openRedirectWindow",     "openMobrixWindow",
                                  "openConferencesWindow",    "openAddressBookWindow",  "openNewCallWindow",
                                  "openPreferences"};

    // The bare stack, at rest beside the program through every period: the same stack at the same idle pace, logged in
    // and registered, doing nothing else, on the same machine at the same moments.
    const QString stackHome = work.filePath(QStringLiteral("bare-stack"));
    QMap<QString, QString> stackEnvironment = BenchSoftphone::bareStackEnvironment(server, registrar, sipPassword);
    stackEnvironment.insert(QStringLiteral("DISPLAY"), display.displayName());
    stackEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    BenchProgram::Program stack(stackHome, ca, stackEnvironment, BenchSoftphone::bareStackProgram());
    if (!stack.waitForLog(BenchSoftphone::BareStackLoggedIn) || !stack.waitForLog(BenchSoftphone::BareStackRegistered)) {
        std::fprintf(stderr, "the bare stack did not log in or register\n%s\n", stack.log.constData());
        return 1;
    }
    const qint64 stackPid = stack.process.processId();

    BenchRounds::printLoad("at the start");
    std::vector<Run> results;
    for (int r = 0; r < runs; ++r) {
        const QString home = work.filePath(QStringLiteral("home-%1").arg(r));
        if (!prepareHome(home, server.ports().c2s)) {
            std::fprintf(stderr, "no keychain\n");
            return 1;
        }
        BenchProgram::Program program(home, ca,
                                      {{QStringLiteral("DISPLAY"), display.displayName()},
                                       {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                       {QStringLiteral("TOLVANEX_SOUND_FILES"), work.filePath(QStringLiteral("sound"))},
                                       {QStringLiteral("TOLVANEX_PROVSCOUT_INTERFACES"), QString()}});
        const auto fail = [&](const char *what) {
            std::fprintf(stderr, "%s\n%s\n", what, program.log.right(20000).constData());
            return 1;
        };
        const qint64 pid = program.process.processId();
        if (!program.waitForLog("TVXConnectionStateConnected") || !program.waitForLog("onRegistration status: 2 code: 200") ||
            !program.waitForLog("functionKeys: [") || !program.waitForLog("Grabbed the shortcut") ||
            !spinUntil([&] { return tray.dockedCount() > r && tray.iconMapped(); }))
            return fail("no login, softphone, keys, shortcut or tray icon");
        BenchLoopback::rest(5000); // what follows the login settles
        Run run;
        run.loggedIn = idleFor(pid, stackPid, idleSeconds);

        // Every window, once.
        QSet<unsigned long> keysWindow; // what the keys item showed
        QSet<unsigned long> lastOpened; // what the last item showed
        for (const QByteArray &item : items) {
            const QSet<unsigned long> before = windows.shown(pid);
            if (!chooseMenuItem(program, tray, item) ||
                !spinUntil([&] { return !(windows.shown(pid) - before).isEmpty(); }, 20000)) {
                run.missing.append(QString::fromLatin1(item));
                continue;
            }
            lastOpened = windows.shown(pid) - before;
            if (item == "openFunctionKeysWindow")
                keysWindow = lastOpened;
        }
        {
            // The program gives a window the keyboard once it has seen it mapped, which can come after the search
            // below gave the keyboard to the keys window, and the Tab and space would then go to that window: the
            // last window opened has the keyboard first.
            spinUntil([&] { return lastOpened.contains(windows.focused()); }, 10000);
            const unsigned long focusBefore = windows.focused();
            const int mark = program.log.size();
            tray.tapKey(XK_F10);
            // Then the keys window has it (when the menu did not show it, the search opens it: then it is the
            // window that takes the keyboard).
            const auto keysFocused = [&] {
                const unsigned long focus = windows.focused();
                return keysWindow.isEmpty() ? focus != focusBefore && windows.shown(pid).contains(focus)
                                            : keysWindow.contains(focus);
            };
            const bool keys = program.waitForLog("The function-keys window shows with its search field focused.", mark, 20000) &&
                              spinUntil(keysFocused, 20000);
            const QSet<unsigned long> before = windows.shown(pid);
            // From the search field to the Edit button beside it.
            if (keys) {
                tray.tapKey(XK_Tab);
                tray.tapKey(XK_space);
            }
            if (!keys || !program.waitForLog("Function-key editor loaded", mark, 20000) ||
                !spinUntil([&] { return !(windows.shown(pid) - before).isEmpty(); }, 20000))
                run.missing.append(QStringLiteral("function-key editor"));
        }
        run.windowsShown = int(windows.shown(pid).size());
        BenchLoopback::rest(5000); // the windows' data arrives
        run.opened = idleFor(pid, stackPid, idleSeconds);
        run.openPixels = windows.pixelsMiB(windows.shown(pid));

        // Every window closed.
        for (int round = 0; round < 5 && !windows.shown(pid).isEmpty(); ++round) {
            windows.close(windows.shown(pid));
            spinUntil([&] { return windows.shown(pid).isEmpty(); }, 5000);
        }
        BenchLoopback::rest(5000);
        run.rssClosed = BenchProgram::rssMiB(pid);
        run.kindsClosed = rssKinds(pid);
        run.residentClosed = resident(pid);
        program.quit();

        std::printf("run %d: logged in %.1f MiB, %.2f %% CPU, %.1f wake-ups/s; %d windows shown%s%s; then %.1f MiB -> %.1f MiB, "
                    "%.2f %% CPU, %.1f wake-ups/s; closed %.1f MiB\n",
                    r + 1, run.loggedIn.rssAfter, run.loggedIn.cpuPercent, run.loggedIn.wakeupsPerSecond, run.windowsShown,
                    run.missing.isEmpty() ? "" : ", not shown: ", qPrintable(run.missing.join(QStringLiteral(", "))),
                    run.opened.rssBefore, run.opened.rssAfter, run.opened.cpuPercent, run.opened.wakeupsPerSecond, run.rssClosed);
        printPeriod("logged in", run.loggedIn);
        printPeriod("every window", run.opened);
        printKinds("logged in", run.loggedIn.kindsAfter);
        printKinds("every window", run.opened.kindsAfter);
        printKinds("every window closed", run.kindsClosed);
        printResident("logged in", run.loggedIn.residentAfter);
        printResident("every window", run.opened.residentAfter);
        std::printf("    the open windows' pixels (width × height × 4): %.1f MiB\n", run.openPixels);
        printResident("every window closed", run.residentClosed);
        printGrowth("every window against logged in", run.loggedIn.kindsAfter, run.opened.kindsAfter);
        printGrowth("every window closed against logged in", run.loggedIn.kindsAfter, run.kindsClosed);
        std::fflush(stdout);
        results.push_back(run);
    }

    const auto med = [&](double (*field)(const Run &)) {
        std::vector<double> values;
        for (const Run &run : results)
            values.push_back(field(run));
        return BenchRounds::median(values);
    };
    const double bareRss = med([](const Run &r) { return r.loggedIn.rssAfter; });
    const double openedRss = med([](const Run &r) { return r.opened.rssBefore; });
    const double openedRssAfter = med([](const Run &r) { return r.opened.rssAfter; });
    const double closedRss = med([](const Run &r) { return r.rssClosed; });
    const double bareCpu = med([](const Run &r) { return r.loggedIn.cpuPercent; });
    const double openedCpu = med([](const Run &r) { return r.opened.cpuPercent; });
    const double bareWakeups = med([](const Run &r) { return r.loggedIn.wakeupsPerSecond; });
    const double openedWakeups = med([](const Run &r) { return r.opened.wakeupsPerSecond; });
    const double growth = med([](const Run &r) { return r.opened.rssAfter - r.loggedIn.rssAfter; });
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    const auto grown = [&](double RssKinds::*kind) {
        std::vector<double> values;
        for (const Run &run : results)
            values.push_back(run.opened.kindsAfter.*kind - run.loggedIn.kindsAfter.*kind);
        return BenchRounds::median(values);
    };
    const double bareHeld = med([](const Run &r) { return r.loggedIn.residentAfter.held(); });
    const double openedHeld = med([](const Run &r) { return r.opened.residentAfter.held(); });
    const double heldGrowth = med([](const Run &r) { return r.opened.residentAfter.held() - r.loggedIn.residentAfter.held(); });
    const double closedHeldGrowth = med([](const Run &r) { return r.residentClosed.held() - r.loggedIn.residentAfter.held(); });

    std::printf("medians of %zu runs, %d s idle each, Release figures only:\n", results.size(), idleSeconds);
    std::printf("RSS logged in, no window: %.1f MiB before, %.1f MiB after the idle period\n",
                med([](const Run &r) { return r.loggedIn.rssBefore; }), bareRss);
    std::printf("  of which held (anonymous + shared memory) %.1f MiB, clean file pages %.1f MiB\n", bareHeld,
                med([](const Run &r) { return r.loggedIn.residentAfter.files; }));
    std::printf("RSS every window opened once: %.1f MiB before, %.1f MiB after the idle period; target: at most %.0f MiB: %s\n",
                openedRss, openedRssAfter, OpenedRssTargetMiB, verdict(openedRssAfter <= OpenedRssTargetMiB));
    std::printf("  of which held (anonymous + shared memory) %.1f MiB, clean file pages %.1f MiB\n", openedHeld,
                med([](const Run &r) { return r.opened.residentAfter.files; }));
    std::printf("RSS added by opening every window: %+.1f MiB; target: at most %.0f MiB: %s\n", growth, OpenedGrowthTargetMiB,
                verdict(growth <= OpenedGrowthTargetMiB));
    std::printf("  of which window pixels %+.1f MiB, heap and other anonymous memory %+.1f MiB, libraries and files %+.1f MiB\n",
                grown(&RssKinds::windowPixels), grown(&RssKinds::anonymous), grown(&RssKinds::files));
    std::printf("  held (anonymous + shared memory) %+.1f MiB, of which the open windows' pixels (width × height × 4) %.1f "
                "MiB; clean file pages %+.1f MiB (libraries and fonts touched the first time: the kernel may drop them, "
                "other processes share them)\n",
                heldGrowth, med([](const Run &r) { return r.openPixels; }),
                med([](const Run &r) { return r.opened.residentAfter.files - r.loggedIn.residentAfter.files; }));
    const double heldBeyondPixels =
        med([](const Run &r) { return r.opened.residentAfter.held() - r.loggedIn.residentAfter.held() - r.openPixels; });
    std::printf("held added by opening every window beyond the open windows' pixels: %+.1f MiB; target: at most %+.0f MiB "
                "(%s): %s\n",
                heldBeyondPixels, OpenedHeldBeyondPixelsTargetMiB, OpenedHeldBeyondPixelsTargetReason,
                verdict(heldBeyondPixels <= OpenedHeldBeyondPixelsTargetMiB));
    std::printf("RSS after closing every window: %.1f MiB (logged in, no window: %.1f MiB; gave back %.1f of the %.1f MiB "
                "opening added)\n",
                closedRss, bareRss, openedRssAfter - closedRss, growth);
    std::printf("held (anonymous + shared memory) after closing every window: %+.1f MiB against logged in (gave back %.1f "
                "of the %.1f MiB opening added; file pages, %+.1f MiB, not counted: no window holds them); target: at most "
                "%+.0f MiB (%s): %s\n",
                closedHeldGrowth, heldGrowth - closedHeldGrowth, heldGrowth,
                med([](const Run &r) { return r.residentClosed.files - r.loggedIn.residentAfter.files; }), ClosedHeldTargetMiB,
                ClosedHeldTargetReason, verdict(closedHeldGrowth <= ClosedHeldTargetMiB));
    std::printf("CPU idle, no window: %.2f %% of a core; every window: %.2f %%; target: at most %.1f %%: %s\n", bareCpu,
                openedCpu, IdleCpuTargetPercent, verdict(openedCpu <= IdleCpuTargetPercent));
    std::printf("  the bare stack at rest in the same periods (the same stack at the same idle pace, doing nothing else): "
                "%.2f %% with the program logged in, %.2f %% with its windows open\n",
                med([](const Run &r) { return r.loggedIn.stackCpuPercent; }),
                med([](const Run &r) { return r.opened.stackCpuPercent; }));
    std::printf("wake-ups per second idle, no window: %.1f; every window: %.1f; target: no more with the windows open "
                "than without: %s\n",
                bareWakeups, openedWakeups, verdict(openedWakeups <= bareWakeups * 1.1 + 0.5));
    // Each thread's median over the runs.
    const auto threads = [&](const char *what, QMap<QString, BenchProgram::ThreadUse> Idle::*field, Idle Run::*period) {
        QMap<QString, std::vector<BenchProgram::ThreadUse>> byName;
        for (const Run &run : results)
            for (auto it = (run.*period.*field).begin(); it != (run.*period.*field).end(); ++it)
                byName[it.key()].push_back(it.value());
        QMap<QString, BenchProgram::ThreadUse> medians;
        for (auto it = byName.begin(); it != byName.end(); ++it) {
            std::vector<double> cpu, wait, wakeups;
            for (const BenchProgram::ThreadUse &use : it.value()) {
                cpu.push_back(use.cpuPercent);
                wait.push_back(use.waitPercent);
                wakeups.push_back(use.wakeupsPerSecond);
            }
            // Runs without the thread count as zero.
            cpu.resize(results.size());
            wait.resize(results.size());
            wakeups.resize(results.size());
            medians[it.key()] = {BenchRounds::median(cpu), BenchRounds::median(wait), BenchRounds::median(wakeups)};
        }
        BenchProgram::printThreadUse(what, medians);
    };
    threads("Tolvanex, logged in, no window", &Idle::threads, &Run::loggedIn);
    threads("Tolvanex, every window", &Idle::threads, &Run::opened);
    threads("bare stack, beside the program logged in", &Idle::stackThreads, &Run::loggedIn);
    threads("bare stack, beside the program's windows", &Idle::stackThreads, &Run::opened);
    BenchRounds::printLoad("at the end");
    return 0;
}
