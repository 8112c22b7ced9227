// Throughput of the call model: call-state events from the PBX simulator over the loopback XMPP server through
// the RPC module into CallController, with an observer of its calls-change notification, beside the bare
// event rate of the module to a counting delegate, in the same run.
#include "BenchLoopback.h"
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
    call.calledNumber = model.ownNumber;
    call.calledName = model.userName;
    call.userIsCaller = false;
    call.timestamp = QDateTime::currentDateTimeUtc();
    return call.toRecord();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(100, atoi(argv[1])) : 4000;

    ProsodyServer server;
    if (!startServerForSimulator(server)) {
        return 1;
    }
    PbxSimulator sim;
    QXmppClient client;
    XMPPYXPModule *module = startSimulatorAndModule(server, sim, client);
    if (!module)
        return 1;
    const QString to = client.configuration().jid();
    QList<QVariantMap> records;
    for (int i = 0; i < 100; ++i)
        records.append(record(sim.model(), i));
    auto answered = [&] { return int(sim.eventAnswers().size()); };

    // Bare: the module hands each event to a counting delegate.
    Counter counter;
    module->addDelegate(&counter, nullptr);
    sim.clearEventAnswers();
    const double bare = windowed(
        n, Window, [&](int i) { sim.sendEvent(to, EventMethod, records.at(i % records.size())); },
        [&] { return std::min(counter.received, answered()); });
    module->removeDelegate(&counter);

    // The call model: merged on the main queue, one calls-change notification per event, with an observer.
    IdleSoftPhone softPhone;
    CallController calls(module, &softPhone);
    QObject observerOwner;
    int changes = 0;
    NotificationCenter::defaultCenter()->addObserver(&observerOwner, CallControllerCallsDidChangeNotification,
                                                     [&](const Notification &) { changes += int(calls.calls().size() > 0); });
    sim.clearEventAnswers();
    const double model = windowed(
        n, Window, [&](int i) { sim.sendEvent(to, EventMethod, records.at(i % records.size())); },
        [&] { return std::min(changes, answered()); });

    // The merge alone, for scale: records straight into the model, observer included.
    QElapsedTimer t;
    t.start();
    constexpr int Merges = 100000;
    for (int i = 0; i < Merges; ++i)
        calls.update(records.at(i % records.size()));
    const double merges = rate(Merges, t.nsecsElapsed());

    std::printf("call-state events over loopback Prosody, %d events, %d in flight:\n", n, Window);
    std::printf("    bare RPC module: %.0f/s; into CallController with observer: %.0f/s -> %.0f%% (target: at least 80%%)\n",
                bare, model, bare > 0 ? 100.0 * model / bare : 0.0);
    std::printf("    merge alone (record -> CallController -> observer): %.0f/s\n", merges);
    std::fflush(stdout);

    client.disconnectFromServer();
    sim.stop();
    server.stop();
    return 0;
}
