// Throughput of the RPC module: (a) server events from parsed stanzas through dispatch to a delegate, the
// module alone, beside the raw parse of the same events; (b) over the loopback XMPP server with the PBX simulator:
// events and request round trips per second, each beside the raw rate of the same IQ round trips between two bare
// QXmpp clients.
#include "BenchLoopback.h"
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

// A bare QXmpp client that answers every RPC set with the given payload, and counts answers to its own sets.
class BareEndpoint : public QXmppClientExtension {
public:
    bool eventStyle = true; // answer like the module answers an event, else like the server answers a request
    int answers = 0;
    QSet<QString> pending; // ids of our own sets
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
            r.setValues({eventStyle ? QVariant(true) : QVariant(QStringLiteral("Alex Sample"))});
            client()->sendPacket(r);
            return true;
        }
        if (type == QLatin1String("result") && pending.remove(el.attribute(QStringLiteral("id")))) {
            ++answers;
            return true;
        }
        return false;
    }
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

struct AloneResult {
    double module = 0, raw = 0, text = 0;          // events per second of this thread's CPU time, medians of the rounds
    double moduleWall = 0, rawWall = 0;            // events per second of wall-clock time, medians of the rounds
    double ratio = 0, ratioLow = 0, ratioHigh = 0; // module / raw parse per round (CPU time): median and extremes
    int rounds = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The CPU time this thread has used: what a run costs whatever else the machine runs (the module, its event loop and
// the parsers all run on this thread).
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Both clocks over one run.
struct Span {
    qint64 cpu = 0, wall = 0;
    template <typename F>
    static Span of(F &&f)
    {
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = threadCpuNs();
        f();
        return {threadCpuNs() - cpu, wall.nsecsElapsed()};
    }
};

// Rounds of the module, the raw parse and the text parse, each over the same chunk of events right after one another,
// so that all three see the same machine. Rates are per second of this thread's CPU time, which a loaded machine
// stretches far less than wall-clock time, and the module's ratio to the raw parse is taken per round. At least
// minRounds rounds and minMs milliseconds; medians are printed.
AloneResult moduleAlone(const EventPool &pool, int chunk, int minRounds, qint64 minMs)
{
    ModuleRig rig(pool);
    rig.run(EventPool::Size); // warm: the event table, allocator pools, caches
    rawParse(pool, EventPool::Size, 0);
    std::vector<double> module, raw, text, moduleWall, rawWall, ratio;
    QElapsedTimer total;
    total.start();
    for (int round = 0; round < minRounds || total.elapsed() < minMs; ++round) {
        // Which goes first takes turns, so neither always meets a warmer or colder machine.
        Span m, r;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 0))
                m = Span::of([&] { rig.run(chunk); });
            else
                r = Span::of([&] { rawParse(pool, chunk, round * chunk); });
        }
        const Span t = Span::of([&] { textParse(pool, chunk / 4, round * chunk); });
        module.push_back(rate(chunk, m.cpu));
        raw.push_back(rate(chunk, r.cpu));
        text.push_back(rate(chunk / 4, t.cpu));
        moduleWall.push_back(rate(chunk, m.wall));
        rawWall.push_back(rate(chunk, r.wall));
        ratio.push_back(double(r.cpu) / double(m.cpu));
    }
    AloneResult result;
    result.rounds = int(ratio.size());
    result.module = median(module);
    result.raw = median(raw);
    result.text = median(text);
    result.moduleWall = median(moduleWall);
    result.rawWall = median(rawWall);
    result.ratio = median(ratio);
    result.ratioLow = *std::min_element(ratio.begin(), ratio.end());
    result.ratioHigh = *std::max_element(ratio.begin(), ratio.end());
    return result;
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

    const AloneResult alone = moduleAlone(pool, 500, 41, 4000);
    std::printf("(a) module alone: %.0f server events per CPU second (parsed stanza -> event read -> answer -> dispatch "
                "-> delegate), median of %d rounds; %.0f/s by the wall clock on this machine now\n",
                alone.module, alone.rounds, alone.moduleWall);
    std::printf("    raw parse of the same events: document -> values (QXmpp's jabber-RPC reader) %.0f per CPU second "
                "(%.0f/s by the wall clock); text -> document %.0f per CPU second\n",
                alone.raw, alone.rawWall, alone.text);
    std::printf("    module / raw parse: %.2fx (rounds %.2f..%.2f; both timed back to back on the same events in each "
                "round, by CPU time, so the ratio holds on a loaded machine)\n",
                alone.ratio, alone.ratioLow, alone.ratioHigh);
    std::printf("    target: 50k/s, 0.9\u20131.2x raw parse\n");
    std::fflush(stdout);
    if (aloneOnly)
        return 0;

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

    // Raw: two bare clients.
    QXmppClient a, b;
    auto *ea = new BareEndpoint;
    auto *eb = new BareEndpoint;
    a.addExtension(ea);
    b.addExtension(eb);
    // Ready once the session is bound (authenticated alone is too early for addressed IQs).
    int ready = 0;
    QObject::connect(&a, &QXmppClient::connected, [&] { ++ready; });
    QObject::connect(&b, &QXmppClient::connected, [&] { ++ready; });
    a.connectToServer(config(server, QStringLiteral("bencha"), QStringLiteral("a")));
    b.connectToServer(config(server, QStringLiteral("benchb"), QStringLiteral("b")));
    if (!spinUntil([&] { return ready == 2; }, 20000)) {
        std::fprintf(stderr, "the bare clients did not log in\n");
        return 1;
    }
    lowDelay(a);
    lowDelay(b);
    auto rawRun = [&](bool eventStyle, const QString &method, const QVariantList &args) {
        eb->eventStyle = eventStyle;
        ea->answers = 0;
        return windowed(
            n, Window,
            [&](int) {
                QXmppRpcInvokeIq iq;
                iq.setTo(b.configuration().jid());
                iq.setMethod(method);
                iq.setArguments(args);
                ea->pending.insert(iq.id());
                a.sendPacket(iq);
            },
            [&] { return ea->answers; });
    };

    // The module against the simulator.
    PbxSimulator sim;
    QXmppClient client;
    XMPPYXPModule *module = startSimulatorAndModule(server, sim, client);
    if (!module)
        return 1;
    Counter counter;
    module->addDelegate(&counter, nullptr);

    const QVariantMap record = callRecord(1);
    const QString to = client.configuration().jid();
    auto moduleEventRun = [&] {
        const int received = counter.received;
        const int answered = int(sim.eventAnswers().size());
        return windowed(
            n, Window, [&](int) { sim.sendEvent(to, EventMethod, record); },
            [&] { return std::min(counter.received - received, int(sim.eventAnswers().size()) - answered); });
    };
    auto moduleRequestRun = [&] {
        int done = 0;
        return windowed(
            n, Window, [&](int) { module->getUserName([&](const QVariant &, const Error &) { ++done; }); }, [&] { return done; });
    };

    // Rounds of each pair back to back, the first of the two alternating: a loaded machine or a busy moment of the
    // server slows both sides of a round alike, and the medians leave out the rounds it slowed most.
    constexpr int Rounds = 5;
    std::vector<double> rawEvents, moduleEvents, eventRatios, rawRequests, moduleRequests, requestRatios;
    for (int round = 0; round < Rounds; ++round) {
        const bool rawFirst = round % 2 == 0;
        double raw = rawFirst ? rawRun(true, EventMethod, {callRecord(1)}) : 0;
        const double events = moduleEventRun();
        if (!rawFirst)
            raw = rawRun(true, EventMethod, {callRecord(1)});
        rawEvents.push_back(raw);
        moduleEvents.push_back(events);
        eventRatios.push_back(raw > 0 ? events / raw : 0);
        double rawTrips = rawFirst ? rawRun(false, RequestMethod, {}) : 0;
        const double trips = moduleRequestRun();
        if (!rawFirst)
            rawTrips = rawRun(false, RequestMethod, {});
        rawRequests.push_back(rawTrips);
        moduleRequests.push_back(trips);
        requestRatios.push_back(rawTrips > 0 ? trips / rawTrips : 0);
    }

    std::printf("(b) over loopback Prosody, %d round trips each, %d in flight, medians of %d alternating rounds:\n", n, Window,
                Rounds);
    const auto report = [](const char *what, const std::vector<double> &module, const std::vector<double> &raw,
                           const std::vector<double> &ratios) {
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("    %s module %.0f/s, raw IQ round trips %.0f/s -> %.0f%% (rounds %.0f..%.0f%%; target >= 80%%): %s\n", what,
                    median(module), median(raw), 100.0 * median(ratios), 100.0 * *low, 100.0 * *high,
                    median(ratios) >= 0.8 ? "met" : "not met");
    };
    report("events:       ", moduleEvents, rawEvents, eventRatios);
    report("request trips:", moduleRequests, rawRequests, requestRatios);
    std::fflush(stdout);

    module->removeDelegate(&counter);
    client.disconnectFromServer();
    a.disconnectFromServer();
    b.disconnectFromServer();
    sim.stop();
    server.stop();
    return 0;
}
