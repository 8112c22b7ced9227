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
#include <cstdio>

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

// (a) the module alone: parsed stanza -> event read -> answer -> dispatch -> delegate.
double moduleAloneEventsPerSecond(const EventPool &pool, int n)
{
    QXmppClient client; // never connected: answers are built and refused by the stream
    auto *module = new XMPPYXPModule;
    module->activate(&client);
    module->setYXIJID(pool.yxi);
    Counter counter;
    module->addDelegate(&counter, nullptr);

    QElapsedTimer t;
    t.start();
    for (int sent = 0; sent < n;) {
        for (int i = 0; i < EventPool::Burst && sent < n; ++i, ++sent)
            module->handleStanza(pool.doc(sent).documentElement());
        spinUntil([&] { return counter.received == sent; });
    }
    const qint64 ns = t.nsecsElapsed();
    module->removeDelegate(&counter);
    return rate(n, ns);
}

// The raw parse of the same events: the stanza's text into a document, as the stream reads it, and the document
// into its method name and values by QXmpp's own jabber-RPC reader.
std::pair<double, double> rawParseEventsPerSecond(const EventPool &pool, int n)
{
    int sink = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        QDomDocument doc;
        doc.setContent(pool.texts[size_t(i % EventPool::Size)], true);
        sink += doc.documentElement().isNull() ? 0 : 1;
    }
    const double text = rate(n, t.nsecsElapsed());
    t.restart();
    for (int i = 0; i < n; ++i) {
        QXmppRpcInvokeIq iq;
        iq.parse(pool.doc(i).documentElement());
        sink += iq.arguments().size();
    }
    const double values = rate(n, t.nsecsElapsed());
    if (sink == 0)
        std::printf("nothing parsed\n");
    return {text, values};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // rpc_bench [ROUND_TRIPS] or rpc_bench alone (part (a) only).
    const bool aloneOnly = argc > 1 && QByteArray(argv[1]) == "alone";
    const int n = argc > 1 && !aloneOnly ? std::max(100, atoi(argv[1])) : 2000;

    // Median of five runs, each module run beside a raw-parse run of the same events: a shared machine makes single
    // runs noisy.
    const EventPool pool;
    std::vector<double> runs, texts, values;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(moduleAloneEventsPerSecond(pool, 20000));
        const auto [text, value] = rawParseEventsPerSecond(pool, 20000);
        texts.push_back(text);
        values.push_back(value);
    }
    for (auto *v : {&runs, &texts, &values})
        std::sort(v->begin(), v->end());
    std::printf("(a) module alone: %.0f server events/s, median of 5 (%.0f..%.0f) (parsed stanza -> dispatch -> "
                "delegate; target >= 50000)\n",
                runs[2], runs.front(), runs.back());
    std::printf("    raw parse of the same events: text -> document %.0f/s, document -> values (QXmpp's jabber-RPC "
                "reader) %.0f/s\n",
                texts[2], values[2]);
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
    const double rawEvents = rawRun(true, EventMethod, {callRecord(1)});
    const double rawRequests = rawRun(false, RequestMethod, {});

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
    const double moduleEvents = windowed(
        n, Window, [&](int) { sim.sendEvent(to, EventMethod, record); },
        [&] { return std::min(counter.received, int(sim.eventAnswers().size())); });

    int done = 0;
    const double moduleRequests = windowed(
        n, Window, [&](int) { module->getUserName([&](const QVariant &, const Error &) { ++done; }); }, [&] { return done; });

    std::printf("(b) over loopback Prosody, %d round trips each, %d in flight:\n", n, Window);
    std::printf("    events:        module %.0f/s, raw IQ round trips %.0f/s -> %.0f%% (target >= 80%%)\n", moduleEvents,
                rawEvents, 100.0 * moduleEvents / rawEvents);
    std::printf("    request trips: module %.0f/s, raw IQ round trips %.0f/s -> %.0f%% (target >= 80%%)\n", moduleRequests,
                rawRequests, 100.0 * moduleRequests / rawRequests);
    std::fflush(stdout);

    module->removeDelegate(&counter);
    client.disconnectFromServer();
    a.disconnectFromServer();
    b.disconnectFromServer();
    sim.stop();
    server.stop();
    return 0;
}
