// Throughput of the RPC module: (a) server events from parsed stanzas through dispatch to a delegate, the
// module alone, against 50,000 a second and beside the raw parse of the same events; (b) over the loopback XMPP server
// with the PBX simulator: events and request round trips per second, each beside the raw rate of the same IQ round trips
// between two bare QXmpp clients, and the client's own processor time per operation (the simulator and the bare peer
// run on a thread of their own). Each part runs its sides in turns, round after round, the order reversed every other
// round; every figure is a median of the rounds, printed beside its target with a verdict.
#include "BenchLoopback.h"
#include "BenchRounds.h"
#include "PbxSimulator.h"
#include "ProsodyServer.h"
#include "XMPPYXPModule.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QSet>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppRpcIq.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

using namespace BenchLoopback;

namespace {

const QString EventMethod = QStringLiteral("yxp.v30.events.call.receiveCallState");
const QString RequestMethod = QStringLiteral("yxp.v30.requests.userState.getUserName");

struct Counter : YXPCallEventsDelegate {
    int received = 0;
    void receiveCallState(const QVariantMap &) override { ++received; }
};

QVariantMap callRecord(int i)
{
    PbxCall call;
    call.id = QStringLiteral("call-%1").arg(i);
    call.state = QStringLiteral("RINGING");
    call.phoneID = QStringLiteral("SIP/2001");
    call.callerNumber = QStringLiteral("+4930987654");
    call.callerName = QStringLiteral("Jordan Lee");
    call.calledNumber = QStringLiteral("2001");
    call.calledName = QStringLiteral("Alex Sample");
    call.timestamp = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    return call.toRecord();
}

// A bare QXmpp client that answers every RPC set with its payload (true, as the module answers an event; a name, as
// the server answers a request) and sends sets of its own. Its counts are read from other threads.
class BareEndpoint : public QXmppClientExtension {
public:
    explicit BareEndpoint(QVariant answer) : m_answer(std::move(answer)) {}
    std::atomic<int> answered{0}; // sets it answered
    std::atomic<int> answers{0};  // answers to its own sets
    void send(const QString &to, const QString &method, const QVariantList &args)
    {
        QXmppRpcInvokeIq iq;
        iq.setTo(to);
        iq.setMethod(method);
        iq.setArguments(args);
        m_pending.insert(iq.id());
        client()->sendPacket(iq);
    }
    bool handleStanza(const QDomElement &el) override
    {
        if (el.tagName() != QLatin1String("iq"))
            return false;
        const QString type = el.attribute(QStringLiteral("type"));
        if (type == QLatin1String("set") && QXmppRpcInvokeIq::isRpcInvokeIq(el)) {
            QXmppRpcResponseIq r;
            r.setType(QXmppIq::Result);
            r.setId(el.attribute(QStringLiteral("id")));
            r.setTo(el.attribute(QStringLiteral("from")));
            r.setValues({m_answer});
            client()->sendPacket(r);
            ++answered;
            return true;
        }
        if (type == QLatin1String("result") && m_pending.remove(el.attribute(QStringLiteral("id")))) {
            ++answers;
            return true;
        }
        return false;
    }

private:
    QVariant m_answer;
    QSet<QString> m_pending; // ids of its own sets
};

constexpr int Window = 16;

// The same server events as (a) sees them: a pool of stanzas, as text and parsed, fed in bursts as a socket read
// would deliver them.
struct EventPool {
    static constexpr int Size = 1000;
    static constexpr int Burst = 100;
    const QString yxi = QStringLiteral("tolvanex.xmpp.yxi@localhost/TOLVANEX");
    std::vector<QByteArray> texts;
    std::vector<QDomDocument> docs;

    EventPool()
    {
        for (int i = 0; i < Size; ++i) {
            QXmppRpcInvokeIq iq;
            iq.setFrom(yxi);
            iq.setTo(QStringLiteral("alice@localhost/desk"));
            iq.setMethod(EventMethod);
            iq.setArguments({callRecord(i)});
            QByteArray xml;
            QXmlStreamWriter w(&xml);
            iq.toXml(&w);
            texts.push_back(xml);
            docs.emplace_back();
            docs.back().setContent(xml, true);
        }
    }
    const QDomDocument &doc(int i) const { return docs[size_t(i % Size)]; }
};

// (a) the module alone: parsed stanza -> event read -> answer -> dispatch -> delegate. The client, module and
// delegate are made once, outside every timing.
class ModuleRig {
public:
    explicit ModuleRig(const EventPool &pool) : m_pool(pool), m_module(new XMPPYXPModule)
    {
        m_module->activate(&m_client); // never connected: answers are built and refused by the stream
        m_module->setYXIJID(pool.yxi);
        m_module->addDelegate(&m_counter, nullptr);
    }
    ~ModuleRig() { m_module->removeDelegate(&m_counter); }

    // n events in bursts, each burst delivered before the next starts.
    void run(int n)
    {
        const int before = m_counter.received;
        for (int sent = 0; sent < n;) {
            for (int i = 0; i < EventPool::Burst && sent < n; ++i, ++sent)
                m_module->handleStanza(m_pool.doc(m_next++).documentElement());
            spinUntil([&] { return m_counter.received - before == sent; });
        }
    }

    // run(n) alone under callgrind's --toggle-collect='*ModuleRig::measure*'.
    Q_NEVER_INLINE void measure(int n) { run(n); }

private:
    const EventPool &m_pool;
    QXmppClient m_client;
    XMPPYXPModule *m_module; // owned by m_client
    Counter m_counter;
    int m_next = 0;
};

int g_sink = 0;

// The raw parse of the same events by QXmpp's own jabber-RPC reader: document -> method name and values.
Q_NEVER_INLINE void rawParse(const EventPool &pool, int n, int offset)
{
    for (int i = 0; i < n; ++i) {
        QXmppRpcInvokeIq iq;
        iq.parse(pool.doc(offset + i).documentElement());
        g_sink += iq.arguments().size() + iq.method().size();
    }
}

// rawParse(n) alone under callgrind's --toggle-collect='*measureRawParse*'.
Q_NEVER_INLINE void measureRawParse(const EventPool &pool, int n)
{
    rawParse(pool, n, 0);
}

// The stanza's text into a document, as the stream reads it.
Q_NEVER_INLINE void textParse(const EventPool &pool, int n, int offset)
{
    for (int i = 0; i < n; ++i) {
        QDomDocument doc;
        doc.setContent(pool.texts[size_t((offset + i) % EventPool::Size)], true);
        g_sink += doc.documentElement().isNull() ? 0 : 1;
    }
}

// Runs f and adds its rate over n events to side: "rate" per second of this thread's CPU time, which a loaded machine
// stretches far less than wall-clock time, and "wall" per second by the clock.
template <typename F>
void addRates(BenchRounds::Side &side, int n, F &&f)
{
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu = threadCpuNs();
    f();
    side.add("rate", rate(n, threadCpuNs() - cpu));
    side.add("wall", rate(n, wall.nsecsElapsed()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // rpc_bench [ROUND_TRIPS], rpc_bench alone (part (a) only), or rpc_bench profile [EVENTS [module|raw]] (the module
    // alone and the raw parse, or only one of them, over a fixed number of events, untimed, for callgrind or a
    // sampling profiler).
    const bool aloneOnly = argc > 1 && QByteArray(argv[1]) == "alone";
    const bool profile = argc > 1 && QByteArray(argv[1]) == "profile";
    const int profileCount = profile && argc > 2 ? std::max(0, atoi(argv[2])) : 20000;
    const QByteArray profileOnly = profile && argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const int n = argc > 1 && !aloneOnly && !profile ? std::max(100, atoi(argv[1])) : 2000;

    const EventPool pool;
    if (profile) {
        // For callgrind, after a warm-up that is not counted:
        //   valgrind --tool=callgrind --toggle-collect='*ModuleRig::measure*' rpc_bench profile 20000
        // counts the module's instructions for 20000 events, --toggle-collect='*measureRawParse*' QXmpp's raw parse.
        ModuleRig rig(pool);
        rig.run(EventPool::Size);
        rawParse(pool, EventPool::Size, 0);
        if (profileOnly != "raw")
            rig.measure(profileCount);
        if (profileOnly != "module")
            measureRawParse(pool, profileCount);
        return 0;
    }

    // (a) Rounds of the module and the raw parse over the same chunk of events, in turns (the order reversed every
    // other round), each followed by the text parse of a quarter chunk for scale; rates per second of this thread's
    // CPU time, medians of the rounds.
    constexpr int Chunk = 500;
    ModuleRig rig(pool);
    int offset = 0; // the raw parse goes through the pool as the module does
    BenchRounds::Side moduleSide("module alone",
                                 [&](BenchRounds::Side &side) { addRates(side, Chunk, [&] { rig.run(Chunk); }); });
    BenchRounds::Side rawSide("raw parse (QXmpp's jabber-RPC reader)", [&](BenchRounds::Side &side) {
        addRates(side, Chunk, [&] { rawParse(pool, Chunk, offset); });
        offset += Chunk;
    });
    BenchRounds::Side textSide("text -> document", [&](BenchRounds::Side &side) {
        addRates(side, Chunk / 4, [&] { textParse(pool, Chunk / 4, offset); });
    });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&moduleSide, &rawSide, &textSide}, 41, 2);
    std::printf("(a) module alone: parsed stanza -> event read -> answer -> dispatch -> delegate, %d events a round, per "
                "second of this thread's CPU time (%.0f/s by the wall clock):\n",
                Chunk, moduleSide.median("wall"));
    BenchRounds::printTarget("server events per CPU second", moduleSide, "rate", 50000, BenchRounds::Better::Higher, "/s");
    BenchRounds::printRatio("server events per CPU second beside the raw parse of the same events", moduleSide, rawSide, "rate",
                            0.9, BenchRounds::Better::Higher, "/s");
    std::printf("  for scale: %s %.0f per CPU second\n", textSide.name().c_str(), textSide.median("rate"));
    std::fflush(stdout);
    if (aloneOnly) {
        BenchRounds::printLoad("at the end");
        return 0;
    }

    ProsodyServer server;
    QString error;
    if (!server.start({{QString::fromLatin1(PbxSimulator::User), QStringLiteral("secret-tolvanex.xmpp.yxi")},
                       {QStringLiteral("alice"), QStringLiteral("secret-alice")},
                       {QStringLiteral("bencha"), QStringLiteral("secret-bencha")},
                       {QStringLiteral("benchb"), QStringLiteral("secret-benchb")}},
                      &error)) {
        std::fprintf(stderr, "Prosody did not start: %s\n", qPrintable(error));
        return 1;
    }

    // Bare: a client here and its peer on a thread of its own, each answering the other's sets: the peer sends the
    // events (this client answers them as the module does) and answers the requests (as the server does).
    QXmppClient a;
    auto *ea = new BareEndpoint(true);
    a.addExtension(ea);
    PeerThread peer;
    QXmppClient *b = nullptr;
    BareEndpoint *eb = nullptr;
    // Ready once the session is bound (authenticated alone is too early for addressed IQs).
    std::atomic<int> ready{0};
    QObject::connect(&a, &QXmppClient::connected, [&] { ++ready; });
    peer.run([&] {
        b = new QXmppClient;
        eb = new BareEndpoint(QStringLiteral("Alex Sample"));
        b->addExtension(eb);
        QObject::connect(b, &QXmppClient::connected, b, [&] {
            lowDelay(*b);
            ++ready;
        });
        b->connectToServer(config(server, QStringLiteral("benchb"), QStringLiteral("b")));
    });
    a.connectToServer(config(server, QStringLiteral("bencha"), QStringLiteral("a")));
    if (!spinUntil([&] { return ready == 2; }, 20000)) {
        std::fprintf(stderr, "the bare clients did not log in\n");
        return 1;
    }
    lowDelay(a);
    const QString aJid = a.configuration().jid();
    QString bJid;
    peer.run([&] { bJid = b->configuration().jid(); });
    const QVariantList eventArgs{callRecord(1)};
    auto bareEvents = [&] {
        const int answered = ea->answered, answers = eb->answers;
        return windowed(
            n, Window, [&](int) { peer.post([&] { eb->send(aJid, EventMethod, eventArgs); }); },
            [&] { return std::min(ea->answered - answered, eb->answers - answers); }, true);
    };
    auto bareTrips = [&] {
        const int answers = ea->answers;
        return windowed(
            n, Window, [&](int) { ea->send(bJid, RequestMethod, {}); }, [&] { return ea->answers - answers; }, true);
    };

    // The module against the simulator, which runs on a thread of its own.
    SimulatorThread sim;
    QXmppClient client;
    XMPPYXPModule *module = nullptr;
    if (!sim.start(server) || !(module = startModule(server, client)))
        return 1;
    Counter counter;
    module->addDelegate(&counter, nullptr);

    const QVariantMap record = callRecord(1);
    const QString to = client.configuration().jid();
    auto moduleEventRun = [&] {
        const int received = counter.received;
        const int answered = sim.eventAnswers();
        return windowed(
            n, Window, [&](int) { sim.post([&](PbxSimulator &s) { s.sendEvent(to, EventMethod, record); }); },
            [&] { return std::min(counter.received - received, sim.eventAnswers() - answered); }, true);
    };
    auto moduleRequestRun = [&] {
        int done = 0;
        return windowed(
            n, Window, [&](int) { module->getUserName([&](const QVariant &, const Error &) { ++done; }); }, [&] { return done; },
            true);
    };
    // A run's rate, and this thread's processor time per operation: the client's own (the peer and the simulator run
    // elsewhere).
    const auto timed = [&](BenchRounds::Side &side, const char *figure, const std::function<double()> &run) {
        const qint64 cpu = threadCpuNs();
        side.add(figure, run());
        side.add(std::string(figure) + " cpu", (threadCpuNs() - cpu) / 1e3 / n);
    };

    // (b) The module and the bare clients in turns, round after round (the order reversed every other round), after one
    // untimed round of each: a loaded machine or a busy moment of the server slows one round of each side alike.
    constexpr int Rounds = 5;
    BenchRounds::Side moduleLoop("module", [&](BenchRounds::Side &side) {
        timed(side, "events", moduleEventRun);
        timed(side, "trips", moduleRequestRun);
    });
    BenchRounds::Side bareLoop("bare IQ round trips", [&](BenchRounds::Side &side) {
        timed(side, "events", bareEvents);
        timed(side, "trips", bareTrips);
    });
    BenchRounds::alternate({&moduleLoop, &bareLoop}, Rounds);
    std::printf("(b) over loopback Prosody, %d round trips each, %d in flight, %d rounds:\n", n, Window, Rounds);
    BenchRounds::printRatio("server events per second", moduleLoop, bareLoop, "events", 0.8, BenchRounds::Better::Higher, "/s");
    BenchRounds::printRatio("request round trips per second", moduleLoop, bareLoop, "trips", 0.8, BenchRounds::Better::Higher,
                            "/s");
    // The server bounds both rates alike; the client's own cost shows in its processor time.
    BenchRounds::printComparison("the client's own processor time per server event", moduleLoop, bareLoop, "events cpu", "us");
    BenchRounds::printComparison("the client's own processor time per request round trip", moduleLoop, bareLoop, "trips cpu",
                                 "us");
    BenchRounds::printLoad("at the end");
    std::fflush(stdout);

    module->removeDelegate(&counter);
    client.disconnectFromServer();
    a.disconnectFromServer();
    peer.run([&] {
        b->disconnectFromServer();
        delete b;
    });
    server.stop();
    return 0;
}
