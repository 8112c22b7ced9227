// Throughput of the call model: call-state events from the PBX simulator over the loopback XMPP server through
// the RPC module into CallController, with an observer of its calls-change notification, beside the bare
// event rate of the module to a counting delegate: the same events over the same stream, the two sides in turn, round
// after round (the order reversed every other round), after one untimed round of each; medians of the rounds. The
// simulator runs on a thread of its own, so that the main thread's processor time per event is the client's own.
//   calls_bench [events] [rounds]   (2,000 events a round, 7 rounds)
#include "BenchLoopback.h"
#include "BenchRounds.h"
#include "CallConstants.h"
#include "CallController.h"
#include "NotificationCenter.h"
#include "PbxSimulator.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QXmppClient.h>
#include <cstdio>

using namespace BenchLoopback;

namespace {

const QString EventMethod = QStringLiteral("yxp.v30.events.call.receiveCallState");
constexpr int Window = 16;
constexpr int DistinctCalls = 10;

struct Counter : YXPCallEventsDelegate {
    int received = 0;
    void receiveCallState(const QVariantMap &) override { ++received; }
};

// A registered softphone without calls.
class IdleSoftPhone : public NoSoftphone {
public:
    std::optional<QString> userName() const override { return QStringLiteral("2001-soft"); }
    int accountStatus() const override { return 200; }
};

QVariantMap record(const PbxModel &model, int i)
{
    PbxCall call;
    call.id = QStringLiteral("call-%1").arg(i % DistinctCalls);
    call.state = i % 3 == 0 ? YXPCallStateRinging : YXPCallStateConnected;
    call.phoneID = model.primaryPhoneID;
    call.callerNumber = QStringLiteral("+4930987654");
    call.callerName = QStringLiteral("Jordan Lee");
    call.calledNumber = model.ownNumber();
    call.calledName = model.userName();
    call.userIsCaller = false;
    call.timestamp = QDateTime::currentDateTimeUtc();
    return call.toRecord();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(100, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;

    ProsodyServer server;
    if (!startServerForSimulator(server)) {
        return 1;
    }
    // The simulator on a thread of its own: this thread's processor time is the client's own.
    SimulatorThread sim;
    QList<QVariantMap> records;
    QXmppClient client;
    XMPPYXPModule *module = nullptr;
    if (!sim.start(server,
                   [&](PbxSimulator &s) {
                       for (int i = 0; i < 100; ++i)
                           records.append(record(s.model(), i));
                   }) ||
        !(module = startModule(server, client)))
        return 1;
    const QString to = client.configuration().jid();
    const auto send = [&](int i) {
        sim.post([&to, &records, i](PbxSimulator &s) { s.sendEvent(to, EventMethod, records.at(i % records.size())); });
    };
    // n events through the module into what counts them (arrived() says how many came); the rate by the clock and
    // this thread's processor time per event.
    const auto measure = [&](BenchRounds::Side &side, const std::function<int()> &arrived) {
        const int answered = sim.eventAnswers();
        const qint64 cpu = threadCpuNs();
        side.add("rate", windowed(
                             n, Window, send, [&] { return std::min(arrived(), sim.eventAnswers() - answered); }, true));
        side.add("cpu", (threadCpuNs() - cpu) / 1e3 / n);
    };

    // Bare: the module hands each event to a counting delegate.
    BenchRounds::Side bare("bare RPC module", [&](BenchRounds::Side &side) {
        Counter counter;
        module->addDelegate(&counter, nullptr);
        measure(side, [&] { return counter.received; });
        module->removeDelegate(&counter);
    });

    // The call model: merged on the main queue, one calls-change notification per event, with an observer; made for
    // the round (it follows the module while it lives).
    IdleSoftPhone softPhone;
    BenchRounds::Side model("into CallController with observer", [&](BenchRounds::Side &side) {
        CallController calls(module, &softPhone);
        QObject observerOwner;
        int changes = 0;
        NotificationCenter::defaultCenter()->addObserver(&observerOwner, CallControllerCallsDidChangeNotification,
                                                         [&](const Notification &) { changes += int(calls.calls().size() > 0); });
        measure(side, [&] { return changes; });
        NotificationCenter::defaultCenter()->removeObserver(&observerOwner);
        // Its last queued work done before it goes.
        spinUntil([] { return false; }, 100);
    });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&model, &bare}, rounds);

    // The merge alone, for scale: records straight into the model, observer included.
    CallController calls(module, &softPhone);
    QObject observerOwner;
    int changes = 0;
    NotificationCenter::defaultCenter()->addObserver(&observerOwner, CallControllerCallsDidChangeNotification,
                                                     [&](const Notification &) { changes += int(calls.calls().size() > 0); });
    QElapsedTimer t;
    t.start();
    constexpr int Merges = 100000;
    for (int i = 0; i < Merges; ++i)
        calls.update(records.at(i % records.size()));
    const double merges = rate(Merges, t.nsecsElapsed());

    std::printf("calls_bench: call-state events over loopback Prosody, %d events a round, %d in flight, %d rounds:\n", n, Window,
                rounds);
    BenchRounds::printRatio("events per second", model, bare, "rate", 0.8, BenchRounds::Better::Higher, "/s");
    // The server and the simulator bound both rates alike; the client's own cost shows in its processor time.
    BenchRounds::printComparison("the client's own processor time per event", model, bare, "cpu", "us");
    std::printf("  merge alone (record -> CallController -> observer): %.0f/s\n", merges);
    BenchRounds::printLoad("at the end");
    std::fflush(stdout);
    NotificationCenter::defaultCenter()->removeObserver(&observerOwner);

    client.disconnectFromServer();
    server.stop();
    return 0;
}
