// The key grid with 200 keys from the PBX simulator over the loopback XMPP server: its first showing, and a burst
// of 2,000 key-state events until the tiles have repainted; each beside the same work done by a plain grid of 200
// QLabels fed the same events in the same run. Offscreen platform. The set-up (server, keys) is outside the timing;
// the two sides run in turn, round after round (the order reversed every other round) after one untimed round of each
// (the image and font caches), and each figure is the median of the rounds. The simulator runs on a thread of its own,
// so that the main thread's processor time per event is the client's own.
#include "BenchLoopback.h"
#include "BenchRounds.h"
#include "PbxSimulator.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeysViewController.h"
#include "TVXTheme.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <algorithm>
#include <cstdio>

using namespace BenchLoopback;

namespace {

constexpr int Keys = 200;
constexpr int Events = 2000;
constexpr int Rounds = 7;
constexpr double Target = 2;
const QString StateEvent = QStringLiteral("yxp.v30.events.functionKey.receiveFunctionKeyState");
const QString ListEvent = QStringLiteral("yxp.v30.events.functionKey.functionKeysChanged");

QVariantMap key(int i, const QString &state)
{
    return PbxModel::functionKey(
        QStringLiteral("k%1").arg(i), YXPFunctionKeyTypeBusyLampField, QStringLiteral("User %1").arg(i), i, state,
        {{YXPFunctionKeyKeyInternalPhoneNumber, QString::number(3000 + i)},
         {YXPFunctionKeyKeyUserState, PbxModel::userStateRecord(YXPTelephonyStateAvailable, YXPChatPresenceAvailable)}});
}

const QString &stateOf(int event)
{
    static const QStringList states{YXPFunctionKeyStateActive, YXPFunctionKeyStateFlashy, YXPFunctionKeyStateInactive,
                                    YXPFunctionKeyStateUnavailable};
    return states.at((event / Keys) % states.size());
}

// Counts paints of a widget tree's widgets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The plain grid: 200 labels, each showing its key's name and state, updated by the same server events.
class PlainGrid : public QWidget, public YXPFunctionKeyEventsDelegate {
public:
    PlainGrid()
    {
        auto *grid = new QGridLayout(this);
        for (int i = 0; i < Keys; ++i) {
            auto *label = new QLabel(QStringLiteral("User %1").arg(i), this);
            labels.append(label);
            grid->addWidget(label, i % 7, i / 7);
        }
    }
    void receiveFunctionKeyState(const QVariantMap &record) override
    {
        const int i = record.value(YXPFunctionKeyKeyPosition).toInt();
        if (i >= 0 && i < labels.size())
            labels[i]->setText(record.value(YXPFunctionKeyKeyName).toString() + QStringLiteral(" ") +
                               record.value(YXPFunctionKeyKeyState).toString());
        ++received;
    }
    QList<QLabel *> labels;
    int received = 0;
};

// Runs the event loop until every paint the widget has pending is done.
void flushPaints(QWidget *widget)
{
    widget->repaint(); // what is dirty now is painted at once
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TOLVANEX_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    TVXApplyTheme();
    ProsodyServer server;
    if (!startServerForSimulator(server)) {
        return 1;
    }
    int result = 1;
    {
        // The simulator on a thread of its own: this thread's processor time is the client's own.
        SimulatorThread sim;
        QXmppClient client;
        XMPPYXPModule *module = nullptr;
        if (!sim.start(server) || !(module = startModule(server, client)))
            return 1;
        const QString to = client.configuration().jid();
        TVXFunctionKeyController controller(module);
        int changes = 0;
        QObject::connect(&controller, &TVXFunctionKeyController::didChange, [&] { ++changes; });
        QVariantList keys;
        for (int i = 0; i < Keys; ++i)
            keys.append(key(i, YXPFunctionKeyStateInactive));
        sim.post([&](PbxSimulator &s) { s.sendEvent(to, ListEvent, keys); });
        waitUntil([&] { return controller.functionKeys().size() == Keys; });
        PlainGrid plain;

        // The burst, sent by the simulator's thread: 2,000 key states until seen and repainted; the time by the clock
        // and this thread's processor time per event.
        int bursts = 0;
        const auto burst = [&](BenchRounds::Side &side, QWidget *view, const std::function<int()> &seen) {
            const int before = seen();
            const int offset = bursts++ * Events;
            QElapsedTimer clock;
            clock.start();
            const qint64 cpu = threadCpuNs();
            sim.post([&to, offset](PbxSimulator &s) {
                for (int e = 0; e < Events; ++e)
                    s.sendEvent(to, StateEvent, key(e % Keys, stateOf(e + offset)));
            });
            waitUntil([&] { return seen() - before >= Events; });
            flushPaints(view);
            side.add("burst", clock.nsecsElapsed() / 1e6);
            side.add("burst cpu", (threadCpuNs() - cpu) / 1e3 / Events);
        };
        // A side's round: its first showing (made, laid out and painted), then the burst into it.
        BenchRounds::Side gridSide("grid", [&](BenchRounds::Side &side) {
            QElapsedTimer clock;
            clock.start();
            {
                TVXFunctionKeysViewController grid(&controller);
                grid.resize(1200, 300);
                grid.show();
                flushPaints(&grid);
                side.add("show", clock.nsecsElapsed() / 1e6);
            }
            TVXFunctionKeysViewController grid(&controller);
            grid.resize(1200, 300);
            grid.show();
            flushPaints(&grid);
            burst(side, &grid, [&] { return changes; });
        });
        BenchRounds::Side plainSide("200 QLabels", [&](BenchRounds::Side &side) {
            QElapsedTimer clock;
            clock.start();
            {
                PlainGrid labels;
                labels.resize(1200, 300);
                labels.show();
                flushPaints(&labels);
                side.add("show", clock.nsecsElapsed() / 1e6);
            }
            // The same burst into the labels (the controller not listening meanwhile).
            module->removeDelegate(&controller);
            module->addDelegate(&plain, nullptr);
            plain.resize(1200, 300);
            plain.show();
            flushPaints(&plain);
            burst(side, &plain, [&] { return plain.received; });
            plain.hide();
            module->removeDelegate(&plain);
            module->addDelegate(&controller, nullptr);
        });
        BenchRounds::printLoad("at the start");
        // The first round of each is untimed: the theme's images rendered, the fonts loaded.
        BenchRounds::alternate({&gridSide, &plainSide}, Rounds);
        std::printf("function-key grid of %d keys, offscreen, %d rounds of the two in turn (medians):\n", Keys, Rounds);
        BenchRounds::printRatio("first showing", gridSide, plainSide, "show", Target);
        BenchRounds::printRatio("2000 key-state events from the simulator until repainted", gridSide, plainSide, "burst", Target);
        // The server and the simulator bound both bursts alike; the client's own cost shows in its processor time.
        BenchRounds::printComparison("the client's own processor time per key-state event", gridSide, plainSide, "burst cpu",
                                     "us");
        BenchRounds::printLoad("at the end");
        result = 0;
        client.disconnectFromServer();
    }
    server.stop();
    return result;
}
