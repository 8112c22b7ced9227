// The key grid with 200 keys from the PBX simulator over the loopback XMPP server: its first showing, and a burst
// of 2,000 key-state events until the tiles have repainted; each beside the same work done by a plain grid of 200
// QLabels fed the same events in the same run. Offscreen platform. The set-up (server, keys, a warm-up showing
// that fills the image and font caches) is outside the timing; the two sides alternate, each run at least
// MinRuns times and for at least MinSeconds, and the best run of each side counts, so a loaded machine slows
// both sides rather than the ratio.
#include "BenchLoopback.h"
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
constexpr int MinRuns = 7;
constexpr double MinSeconds = 3;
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

double best(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.at(v.size() / 2);
}

void report(const char *what, const std::vector<double> &grid, const std::vector<double> &plain)
{
    const double g = best(grid), p = best(plain);
    const double ratio = p > 0 ? g / p : 0.0;
    std::printf("    %s: grid %.1f ms; 200 QLabels %.1f ms -> %.2fx (target: %.0fx) %s  [medians %.1f / %.1f ms]\n", what, g, p,
                ratio, Target, ratio <= Target ? "met" : "not met", median(grid), median(plain));
}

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
        PbxSimulator sim;
        QXmppClient client;
        XMPPYXPModule *module = startSimulatorAndModule(server, sim, client);
        if (!module)
            return 1;
        const QString to = client.configuration().jid();
        TVXFunctionKeyController controller(module);
        int changes = 0;
        QObject::connect(&controller, &TVXFunctionKeyController::didChange, [&] { ++changes; });
        QVariantList keys;
        for (int i = 0; i < Keys; ++i)
            keys.append(key(i, YXPFunctionKeyStateInactive));
        sim.sendEvent(to, ListEvent, keys);
        spinUntil([&] { return controller.functionKeys().size() == Keys; });
        PlainGrid plain;

        // Warm-up, untimed: the theme's images rendered, the fonts loaded.
        {
            TVXFunctionKeysViewController grid(&controller);
            grid.resize(1200, 300);
            grid.show();
            flushPaints(&grid);
            PlainGrid labels;
            labels.resize(1200, 300);
            labels.show();
            flushPaints(&labels);
        }

        std::vector<double> gridShow, plainShow, gridBurst, plainBurst;
        QElapsedTimer clock, total;
        total.start();
        int runs = 0;
        for (; runs < MinRuns || total.elapsed() < MinSeconds * 1000; ++runs) {
            // First showing: made, laid out and painted.
            clock.start();
            {
                TVXFunctionKeysViewController grid(&controller);
                grid.resize(1200, 300);
                grid.show();
                flushPaints(&grid);
                gridShow.push_back(clock.nsecsElapsed() / 1e6);
            }
            clock.start();
            {
                PlainGrid labels;
                labels.resize(1200, 300);
                labels.show();
                flushPaints(&labels);
                plainShow.push_back(clock.nsecsElapsed() / 1e6);
            }

            // The burst into the grid, until its tiles have repainted.
            TVXFunctionKeysViewController grid(&controller);
            grid.resize(1200, 300);
            grid.show();
            flushPaints(&grid);
            const int before = changes;
            clock.start();
            for (int e = 0; e < Events; ++e)
                sim.sendEvent(to, StateEvent, key(e % Keys, stateOf(e + runs * Events)));
            spinUntil([&] { return changes - before >= Events; });
            flushPaints(&grid);
            gridBurst.push_back(clock.nsecsElapsed() / 1e6);
            grid.hide();

            // The same burst into the labels (the controller not listening meanwhile).
            module->removeDelegate(&controller);
            module->addDelegate(&plain, nullptr);
            plain.resize(1200, 300);
            plain.show();
            flushPaints(&plain);
            const int received = plain.received;
            clock.start();
            for (int e = 0; e < Events; ++e)
                sim.sendEvent(to, StateEvent, key(e % Keys, stateOf(e + runs * Events)));
            spinUntil([&] { return plain.received - received >= Events; });
            flushPaints(&plain);
            plainBurst.push_back(clock.nsecsElapsed() / 1e6);
            plain.hide();
            module->removeDelegate(&plain);
            module->addDelegate(&controller, nullptr);
        }
        std::printf("function-key grid of %d keys, offscreen, best of %d runs (set-up and a warm-up untimed):\n", Keys, runs);
        report("first showing", gridShow, plainShow);
        report("2000 key-state events from the simulator until repainted", gridBurst, plainBurst);
        result = 0;
        client.disconnectFromServer();
        sim.stop();
    }
    server.stop();
    return result;
}
