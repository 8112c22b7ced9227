/*
 * Puts a simulated telephone server and a client on one loopback XMPP server and lets tests wait
 * for, record and inject the traffic between them. SetUp starts only the simulator; a test
 * connects the client itself, through connectClient or logInAndSubscribe, and the helpers that use
 * client or module need that first. What the client reports collects in the delegate, whose query
 * methods filter its list of calls. TearDown takes the client down before the simulator.
 */
#include "RpcTestFixture.h"

#include "ProsodyEnvironment.h"
#include "TestSupport.h"

#include <QDomDocument>
#include <QXmlStreamWriter>
#include <QXmppConfiguration.h>
#include <algorithm>

namespace {
// Serves both to create the simulator's account and to log it in, so the two cannot differ.
const char *PbxPassword = "secret-pbx";
}

std::string dump(const QVariant &value)
{
    QString text;
    // The temporary QDebug flushes into text when it is destroyed at the end of this statement, so
    // text is complete before it is returned.
    QDebug(&text) << value;
    return text.toStdString();
}

int RecordingDelegate::count(const QString &operation) const
{
    return int(named(operation).size());
}

// Returns copies in order of arrival, so a result stays valid when calls is cleared or grows.
QList<RecordingDelegate::Call> RecordingDelegate::named(const QString &operation) const
{
    QList<Call> out;
    for (const Call &c : calls)
        if (c.operation == operation)
            out.append(c);
    return out;
}

QList<QVariantMap> RecordingDelegate::recordsOf(const QString &operation, const QString &key, const QString &value) const
{
    QList<QVariantMap> out;
    for (const Call &c : calls) {
        // An argument that is not a map becomes an empty one, whose missing key reads as an empty
        // string and so matches only an empty value.
        const QVariantMap record = c.argument.toMap();
        if (c.operation == operation && record.value(key).toString() == value)
            out.append(record);
    }
    return out;
}

void RecordingDelegate::xmppYXPModuleDidLogIn(XMPPYXPModule *)
{
    ++didLogIn;
}

void RecordingDelegate::xmppYXPModuleLoginDidFailWithError(XMPPYXPModule *, const Error &error)
{
    loginFailures.append(error);
}

// One loopback server for the whole program, with the simulator's and the client's accounts.
auto *const prosody = ProsodyEnvironment::install({{QString::fromLatin1(PbxSimulator::User), QString::fromLatin1(PbxPassword)},
                                                   {QStringLiteral("alice"), QStringLiteral("secret-alice")}});

void RpcTest::SetUp()
{
    ASSERT_TRUE(startSimulator()) << "the simulator did not log in";
}

bool RpcTest::startSimulator()
{
    const ProsodyServer &server = ProsodyEnvironment::server();
    // Destroys a previous simulator before the next is built. The assignment below would by itself
    // construct the new one while the old still existed, both meant for the same account.
    sim.reset();
    sim = std::make_unique<PbxSimulator>();
    const auto options =
        PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(), QString::fromLatin1(PbxPassword), true);
    return sim->start(options);
}

void RpcTest::connectClient(bool waitForLogin, const std::function<void()> &beforeConnect)
{
    const ProsodyServer &server = ProsodyEnvironment::server();
    client = new QXmppClient;
    module = new XMPPYXPModule;
    module->setMinServerVersion(minServerVersion);
    module->setRequestTimeout(requestTimeoutMs);
    module->setKeepAliveInterval(keepAliveMs);
    // Added before connecting, so that the outcome of the login cannot be missed.
    module->addDelegate(&delegate, nullptr);
    module->activate(client);

    QXmppConfiguration config;
    config.setHost(QString::fromLatin1(ProsodyServer::Host));
    config.setPort(server.ports().c2s);
    config.setDomain(QString::fromLatin1(ProsodyServer::Domain));
    config.setUser(QStringLiteral("alice"));
    config.setPassword(QStringLiteral("secret-alice"));
    config.setResource(QStringLiteral("desk"));
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    // A connection that a test breaks stays broken instead of coming back by itself.
    config.setAutoReconnectionEnabled(false);
    config.setCaCertificates(server.certificates());
    if (beforeConnect)
        beforeConnect();
    client->connectToServer(config);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client->isAuthenticated(); }, 20000));
    if (waitForLogin) {
        // XMPP authentication is done by now; this waits for the module's own login on top of it.
        // A failure ends the wait as well, so the caller has to look at which of the two happened.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.didLogIn + delegate.loginFailures.size() > 0; }, 20000));
    }
}

bool RpcTest::waitForRequests(const QString &method, int n, int timeoutMs)
{
    return TestSupport::waitUntil([&] { return sim->requests(method).size() >= n; }, timeoutMs);
}

bool RpcTest::roundTrip()
{
    // Shared with the completion, which may still run after a timed-out wait has returned. An
    // error also counts as answered.
    const auto answered = std::make_shared<bool>(false);
    module->getPhoneIDs([answered](const QVariant &, const Error &) { *answered = true; });
    return TestSupport::waitUntil([&] { return *answered; });
}

bool RpcTest::drainEvents()
{
    // Static, so the number grows across tests and a late marker of an earlier drain is not taken
    // for this one.
    static int markers = 0;
    const QString marker = QStringLiteral("SIP/marker-%1").arg(++markers);
    const QString operation = QStringLiteral("primaryPhoneChangedEvent");
    const auto isMarker = [&](const RecordingDelegate::Call &call) {
        return call.operation == operation && call.argument == marker;
    };
    // Sent behind whatever the simulator has already sent to the client, so once the marker is
    // recorded the earlier events are too.
    sim->sendEvent(clientJid(), QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent"), marker);
    if (!TestSupport::waitUntil([&] { return std::any_of(delegate.calls.begin(), delegate.calls.end(), isMarker); }))
        return false;
    // Removes the marker again, so that counts and sequences show only the test's own events.
    delegate.calls.erase(std::remove_if(delegate.calls.begin(), delegate.calls.end(), isMarker), delegate.calls.end());
    return true;
}

QString RpcTest::clientJid() const
{
    // The full address including the resource, which a request to this one connected client needs.
    return client->configuration().jid();
}

void RpcTest::readInOneGo(const QList<const QXmppStanza *> &stanzas)
{
    for (const QXmppStanza *stanza : stanzas) {
        QString xml;
        QXmlStreamWriter writer(&xml);
        stanza->toXml(&writer);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(xml, true)) << xml.toStdString();
        // Hands the stanzas over by direct calls, with no return to the event loop between them.
        // They are parsed with namespace processing on, as elements from a real stream carry their
        // namespaces.
        module->handleStanza(document.documentElement());
    }
}

QXmppRpcInvokeIq RpcTest::serverEvent(const QString &method, const QVariant &argument) const
{
    QXmppRpcInvokeIq event;
    event.setFrom(sim->jid());
    event.setTo(clientJid());
    event.setMethod(method);
    event.setArguments({argument});
    return event;
}

QXmppRpcResponseIq RpcTest::serverAnswer(const QString &stanzaID, const QVariant &value) const
{
    QXmppRpcResponseIq answer;
    // An answer is matched to its request by this ID, so it must be that of the request.
    answer.setId(stanzaID);
    answer.setFrom(sim->jid());
    answer.setTo(clientJid());
    answer.setValues({value});
    return answer;
}

void RpcTest::logInAndSubscribe(const QStringList &events)
{
    connectClient();
    // A fatal failure inside connectClient returns only from there; this check then stops the
    // function before it subscribes.
    ASSERT_EQ(delegate.didLogIn, 1);
    ASSERT_NO_FATAL_FAILURE(subscribe(events));
}

void RpcTest::subscribe(const QStringList &events)
{
    bool subscribed = false;
    module->subscribeEvents(events, [&](bool, const Error &) { subscribed = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return subscribed; }));
}

void RpcTest::TearDown()
{
    // Comes before the client is deleted, since the module goes with it. Both pointers are tested
    // because a test may never have connected.
    if (module)
        module->removeDelegate(&delegate);
    if (client) {
        client->disconnectFromServer();
        delete client; // owns the module
        client = nullptr;
    }
    sim.reset();
    TestSupport::drainMainQueue();
}
