// Latency of the call window: a ringing call's event from the PBX simulator over the loopback XMPP server, through
// the RPC module and the call model, until the call manager window has painted, on a virtual X server; beside a bare
// QWidget shown and painted on the same event in the same run. Median of 20 (the first, which makes the window,
// counted apart, after the display's first window); target within 2x the bare window and under 100 ms.
// Then a burst: 20 ringing calls sent at once until all 20 call windows have painted, beside the single call's
// median 20 times over (target within 2x), with the main thread's lateness meanwhile, read from a 5 ms timer
// (target under 50 ms throughout); five rounds, each with a pool of windows made afresh, their median reported.
#include "BenchLoopback.h"
#include "CallConstants.h"
#include "CallController.h"
#include "CallEggViewController.h"
#include "CallEggsViewController.h"
#include "CallManagerWindowsController.h"
#include "CallViewController.h"
#include "NotificationCenter.h"
#include "PbxSimulator.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXCallManagerWindowController.h"
#include "TVXTheme.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmppClient.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <numeric>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace BenchLoopback;

namespace {

const QString EventMethod = QStringLiteral("yxp.v30.events.call.receiveCallState");
constexpr int Runs = 20;

// Xvfb on a display number it picks; its process ID, or -1. A server that does not take a client (another one took
// its number first) is replaced.
pid_t startXvfb(QString *display)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (FILE *quiet = freopen("/dev/null", "w", stderr); !quiet)
                _exit(126);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24", nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        const ssize_t got = pid > 0 ? read(fds[0], buffer, sizeof buffer - 1) : -1;
        close(fds[0]);
        if (pid < 0)
            return -1;
        const QByteArray name = ":" + QByteArray(buffer).trimmed();
        if (got > 0) {
            if (Display *x = XOpenDisplay(name.constData())) {
                XCloseDisplay(x);
                *display = QString::fromLatin1(name);
                return pid;
            }
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return -1;
}

// Notes when a widget has painted.
class PaintWatch : public QObject {
public:
    qint64 paintedAt = -1;
    const QElapsedTimer *clock = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paintedAt < 0) {
            // After the widget's own painting.
            const bool handled = watched->event(event);
            paintedAt = clock->nsecsElapsed();
            return handled;
        }
        return false;
    }
};

class IdleSoftPhone : public NoSoftphone {};

// Notes which call windows have painted (anything inside them), application-wide, and when each window's native
// window was made, when it was shown and when it first painted, for the burst's breakdown.
class PanelPaints : public QObject {
public:
    QSet<const QWidget *> painted;
    const QElapsedTimer *clock = nullptr;
    struct Times {
        qint64 made = -1, shown = -1, painted = -1;
    };
    QHash<const QWidget *, Times> times;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Paint && type != QEvent::WinIdChange && type != QEvent::Show) || !watched->isWidgetType())
            return false;
        const QWidget *window = static_cast<QWidget *>(watched)->window();
        if (!qobject_cast<const TVXCallManagerPanel *>(window))
            return false;
        Times &t = times[window];
        const qint64 now = clock->nsecsElapsed();
        if (type == QEvent::Paint) {
            painted.insert(window);
            if (t.painted < 0)
                t.painted = now;
        } else if (watched == window) {
            qint64 &at = type == QEvent::Show ? t.shown : t.made;
            if (at < 0)
                at = now;
        }
        return false;
    }
};

// The main thread's worst lateness on a periodic timer.
class Lateness : public QObject {
public:
    static constexpr int PeriodMs = 5;
    Lateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            worstMs = std::max(worstMs, (now - m_last) / 1e6 - PeriodMs);
            m_last = now;
        });
    }
    void start()
    {
        worstMs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start(PeriodMs);
    }
    void stop() { m_timer.stop(); }
    double worstMs = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QString display;
    const pid_t xvfb = startXvfb(&display);
    if (xvfb < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    qputenv("TOLVANEX_HOME", home.path().toLocal8Bit());
    int result = 1;
    {
        // Widgets draw without OpenGL, as in the program (app/shell/main.cpp): no GL visual is chosen per window.
        QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
        QApplication app(argc, argv);
        TVXRegisterThemeImages();
        TVXApplyTheme();
        ProsodyServer server;
        if (startServerForSimulator(server)) {
            PbxSimulator sim;
            QXmppClient client;
            if (XMPPYXPModule *module = startSimulatorAndModule(server, sim, client)) {
                const QString to = client.configuration().jid();
                IdleSoftPhone softphone;
                CallController calls(module, &softphone);
                ServiceRegistry::setCallController(&calls);
                Settings settings(home.filePath(QStringLiteral("bench.conf")));
                SettingsKeys::setupUserDefaults(&settings);
                auto windows = std::make_unique<CallManagerWindowsController>(&settings);

                QElapsedTimer clock;
                PaintWatch bareWatch, windowWatch;
                bareWatch.clock = windowWatch.clock = &clock;
                QWidget bare;
                bare.resize(360, 110);
                bare.installEventFilter(&bareWatch);
                QObject owner;
                // When the burst's last call reached the call model (the burst's calls come one stanza after another).
                qint64 burstArrivedAt = -1;
                bool inBurst = false;
                NotificationCenter::defaultCenter()->addObserver(
                    &owner, CallControllerCallsDidChangeNotification, [&](const Notification &) {
                        if (!calls.calls().isEmpty() && !bare.isVisible())
                            bare.show();
                        if (inBurst && burstArrivedAt < 0 && calls.calls().size() >= 20)
                            burstArrivedAt = clock.nsecsElapsed();
                    });
                // The program has shown windows before its first call (the tray menu at least): the display's
                // first window, with its fonts and connection set up, is not the call window's cost.
                {
                    PaintWatch warmWatch;
                    warmWatch.clock = &clock;
                    clock.start();
                    QWidget warm;
                    warm.resize(100, 100);
                    warm.installEventFilter(&warmWatch);
                    warm.show();
                    spinUntil([&] { return warmWatch.paintedAt >= 0; }, 20000);
                }
                std::vector<double> windowMs, bareMs;
                double firstWindowMs = 0, firstBareMs = 0;
                for (int run = 0; run <= Runs; ++run) {
                    PbxCall call;
                    call.id = QStringLiteral("call-%1").arg(run);
                    call.state = YXPCallStateRinging;
                    call.phoneID = sim.model().primaryPhoneID;
                    call.callerNumber = QStringLiteral("+4930987654");
                    call.callerName = QStringLiteral("Jordan Lee");
                    call.calledNumber = sim.model().ownNumber();
                    call.calledName = sim.model().userName();
                    call.userIsCaller = false;
                    call.timestamp = QDateTime::currentDateTimeUtc();
                    bareWatch.paintedAt = windowWatch.paintedAt = -1;
                    // The call's tile in the window of the first position: made by the first run, reused by the others.
                    const auto tile = [&]() -> QWidget * {
                        return windows->windowControllers()
                            .at(0)
                            ->contentViewController()
                            ->callEggsViewController()
                            ->primaryCallEggViewController();
                    };
                    if (!windows->windowControllers().isEmpty())
                        tile()->installEventFilter(&windowWatch);
                    clock.start();
                    sim.sendEvent(to, EventMethod, call.toRecord());
                    if (windows->windowControllers().isEmpty() &&
                        !spinUntil([&] { return !windows->windowControllers().isEmpty(); }, 20000))
                        break;
                    tile()->installEventFilter(&windowWatch);
                    if (!spinUntil([&] { return bareWatch.paintedAt >= 0 && windowWatch.paintedAt >= 0; }, 20000)) {
                        std::fprintf(stderr, "run %d: nothing painted\n", run);
                        break;
                    }
                    if (run == 0) {
                        firstWindowMs = windowWatch.paintedAt / 1e6;
                        firstBareMs = bareWatch.paintedAt / 1e6;
                    } else {
                        windowMs.push_back(windowWatch.paintedAt / 1e6);
                        bareMs.push_back(bareWatch.paintedAt / 1e6);
                    }
                    // The call ends unanswered: its window goes (missed calls close), and the bare one too.
                    call.state = YXPCallStateHangup;
                    sim.sendEvent(to, EventMethod, call.toRecord());
                    spinUntil([&] { return !windows->windowControllers().at(0)->window()->isVisible(); }, 20000);
                    bare.hide();
                }
                // The burst: every call rings at once.
                constexpr int Burst = 20;
                // Rounds of the burst, each with windows made afresh as at the first: a new pool whose first
                // position has shown one call and whose spare windows are made, after half a second of quiet. One
                // round on a loaded machine is one sample of the scheduler; the median of the rounds is reported.
                constexpr int BurstRounds = 5;
                struct Round {
                    double ms = -1, latenessMs = 0, idleLatenessMs = 0, arrivedMs = -1;
                    QHash<const QWidget *, PanelPaints::Times> times;
                };
                std::vector<Round> rounds;
                const auto ring = [&](const QString &id, int i) {
                    PbxCall call;
                    call.id = id;
                    call.state = YXPCallStateRinging;
                    call.phoneID = sim.model().primaryPhoneID;
                    call.callerNumber = QStringLiteral("+493098765%1").arg(i, 2, 10, QLatin1Char('0'));
                    call.callerName = QStringLiteral("Caller %1").arg(i);
                    call.calledNumber = sim.model().ownNumber();
                    call.calledName = sim.model().userName();
                    call.userIsCaller = false;
                    call.timestamp = QDateTime::currentDateTimeUtc();
                    return call;
                };
                // The ended calls stay in the call model; their windows close (missed calls close).
                const auto allClosed = [&] {
                    const auto controllers = windows->windowControllers();
                    return std::none_of(controllers.cbegin(), controllers.cend(),
                                        [](TVXCallManagerWindowController *c) { return c->window()->isVisible(); });
                };
                for (int r = 0; r < BurstRounds && int(windowMs.size()) == Runs; ++r) {
                    if (r > 0) {
                        windows = std::make_unique<CallManagerWindowsController>(&settings);
                        PbxCall first = ring(QStringLiteral("first-%1").arg(r), 99);
                        sim.sendEvent(to, EventMethod, first.toRecord());
                        if (!spinUntil(
                                [&] {
                                    return !windows->windowControllers().isEmpty() &&
                                           windows->windowControllers().at(0)->window()->isVisible();
                                },
                                20000))
                            break;
                        first.state = YXPCallStateHangup;
                        sim.sendEvent(to, EventMethod, first.toRecord());
                        spinUntil(allClosed, 20000);
                        bare.hide();
                    }
                    if (!spinUntil([&] { return windows->spareWindowCount() == CallManagerWindowsController::SpareWindows; },
                                   20000))
                        break;
                    Round round;
                    Lateness lateness;
                    lateness.start();
                    QElapsedTimer idle;
                    idle.start();
                    spinUntil([&] { return idle.elapsed() >= 500; }, 2000);
                    round.idleLatenessMs = lateness.worstMs;
                    PanelPaints paints;
                    paints.clock = &clock;
                    app.installEventFilter(&paints);
                    const QString prefix = QStringLiteral("burst%1-").arg(r);
                    QList<PbxCall> burst;
                    for (int i = 0; i < Burst; ++i)
                        burst.append(ring(prefix + QString::number(i), i));
                    burstArrivedAt = -1;
                    lateness.start();
                    inBurst = true;
                    clock.start();
                    for (const PbxCall &call : burst)
                        sim.sendEvent(to, EventMethod, call.toRecord());
                    const auto allPainted = [&] {
                        const auto controllers = windows->windowControllers();
                        if (controllers.size() < Burst)
                            return false;
                        for (int i = 0; i < Burst; ++i) {
                            const TVXCallManagerPanel *panel = controllers.at(i)->window();
                            const auto call = controllers.at(i)->call();
                            if (!panel->isVisible() || !paints.painted.contains(panel) || !call ||
                                !CallProtocol(*call).id().startsWith(prefix))
                                return false;
                        }
                        return true;
                    };
                    const bool painted = spinUntil(allPainted, 60000);
                    round.ms = clock.nsecsElapsed() / 1e6;
                    round.latenessMs = lateness.worstMs;
                    round.arrivedMs = burstArrivedAt / 1e6;
                    lateness.stop();
                    round.times = paints.times;
                    inBurst = false;
                    app.removeEventFilter(&paints);
                    for (PbxCall &call : burst) {
                        call.state = YXPCallStateHangup;
                        sim.sendEvent(to, EventMethod, call.toRecord());
                    }
                    spinUntil(allClosed, 20000);
                    bare.hide();
                    if (!painted)
                        break;
                    rounds.push_back(round);
                }
                // The round of the median time stands for the burst.
                double burstMs = -1, idleLatenessMs = 0, burstLatenessMs = 0;
                QHash<const QWidget *, PanelPaints::Times> burstTimes;
                std::vector<double> roundMs, roundLatenessMs;
                if (int(rounds.size()) == BurstRounds) {
                    std::vector<Round> byTime = rounds;
                    std::sort(byTime.begin(), byTime.end(), [](const Round &a, const Round &b) { return a.ms < b.ms; });
                    const Round &middle = byTime.at(byTime.size() / 2);
                    burstMs = middle.ms;
                    burstArrivedAt = qint64(middle.arrivedMs * 1e6);
                    burstTimes = middle.times;
                    for (const Round &round : rounds) {
                        roundMs.push_back(round.ms);
                        roundLatenessMs.push_back(round.latenessMs);
                        idleLatenessMs = std::max(idleLatenessMs, round.idleLatenessMs);
                    }
                    burstLatenessMs = median(roundLatenessMs);
                }
                // Where the burst's time goes, per new window: making its native window, the turns until it is shown,
                // and showing it until its first paint.
                std::vector<double> madeToShown, shownToPainted, shownToNextMade;
                QList<PanelPaints::Times> byMade = burstTimes.values();
                std::sort(byMade.begin(), byMade.end(),
                          [](const PanelPaints::Times &a, const PanelPaints::Times &b) { return a.made < b.made; });
                for (int i = 1; i < byMade.size(); ++i)
                    if (byMade.at(i - 1).shown >= 0 && byMade.at(i).made >= byMade.at(i - 1).shown)
                        shownToNextMade.push_back((byMade.at(i).made - byMade.at(i - 1).shown) / 1e6);
                for (const PanelPaints::Times &t : std::as_const(burstTimes)) {
                    if (t.made >= 0 && t.shown >= t.made)
                        madeToShown.push_back((t.shown - t.made) / 1e6);
                    if (t.shown >= 0 && t.painted >= t.shown)
                        shownToPainted.push_back((t.painted - t.shown) / 1e6);
                }
                if (int(windowMs.size()) == Runs && burstMs >= 0) {
                    const double window = median(windowMs), plain = median(bareMs);
                    std::printf("ringing call event -> call manager window painted, Xvfb, median of %d:\n", Runs);
                    std::printf("    call window: %.1f ms; bare QWidget on the same event: %.1f ms -> %.1fx "
                                "(target: within 2x and under 100 ms)\n    first run (the windows made): call window %.1f ms, "
                                "bare QWidget %.1f ms\n",
                                window, plain, plain > 0 ? window / plain : 0.0, firstWindowMs, firstBareMs);
                    std::printf("%d ringing calls at once -> all %d call windows painted: %.1f ms (median of %d rounds); one "
                                "call's window 20 times: %.1f ms -> %.2fx (target: within 2x): %s\n",
                                Burst, Burst, burstMs, BurstRounds, Burst * window, burstMs / (Burst * window),
                                burstMs <= 2 * Burst * window ? "met" : "not met");
                    const auto sum = [](const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0); };
                    std::printf(
                        "    of the burst: all %d calls in the call model after %.1f ms; %zu native windows made; made -> "
                        "shown median %.1f ms; shown -> first painted median %.1f ms, %.1f ms in all; shown -> next one made "
                        "median %.1f ms\n",
                        Burst, burstArrivedAt / 1e6, madeToShown.size(), median(madeToShown), median(shownToPainted),
                        sum(shownToPainted), median(shownToNextMade));
                    std::printf("main-thread lateness on a %d ms timer: worst %.1f ms during the burst (median of the rounds' "
                                "worst; %.1f ms at most in any), %.1f ms idle (target: under 50 ms): %s\n",
                                Lateness::PeriodMs, burstLatenessMs,
                                *std::max_element(roundLatenessMs.begin(), roundLatenessMs.end()), idleLatenessMs,
                                burstLatenessMs < 50 ? "met" : "not met");
                    std::printf("    the %d rounds of the burst:", BurstRounds);
                    for (size_t r = 0; r < roundMs.size(); ++r)
                        std::printf(" %.1f ms (lateness %.1f ms)%s", roundMs[r], roundLatenessMs[r],
                                    r + 1 < roundMs.size() ? "," : "\n");
                    result = 0;
                }
                ServiceRegistry::setCallController(nullptr);
            }
            client.disconnectFromServer();
            sim.stop();
            server.stop();
        }
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::fflush(stdout);
    return result;
}
