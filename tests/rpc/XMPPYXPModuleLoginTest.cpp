// The login sequence, the version check, the reset event and the keep-alive, against the simulator.
#include "Log.h"
#include "RpcTestFixture.h"
#include "TestSupport.h"

#include <QTimeZone>
#include <QTimer>
#include <QXmppLogger.h>
#include <QXmppRpcIq.h>

using TestSupport::waitUntil;

namespace {

const QString Login = QStringLiteral("yxp.v30.requests.connection.login");
const QString Logout = QStringLiteral("yxp.v30.requests.connection.logout");
const QString KeepAlive = QStringLiteral("yxp.v30.requests.connection.keepAlive");
const QString Version = QStringLiteral("yxp.v30.requests.system.getServerVersion");
const QString TimeZoneMethod = QStringLiteral("yxp.v30.requests.system.getTimeZoneId");
const QString Reset = QStringLiteral("yxp.v30.events.connection.reset");

class LoginTest : public RpcTest {};

} // namespace

TEST(ServerVersion, ComparesComponentsNumerically)
{
    XMPPYXPModule module;
    EXPECT_EQ(module.minServerVersion(), QStringLiteral("6.3"));
    module.setMinServerVersion(QStringLiteral("6.6.0.0"));
    const struct {
        const char *version;
        bool valid;
    } cases[] = {
        {"6.6.1.3", true}, {"6.5.10", false}, {"10.0", true},     {"6.6", true},  {"6", true},
        {"", false},       {"6.6.0.0", true}, {"6.10.0.0", true}, {"7rc1", true}, {"beta.9", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(module.serverVersionIsValid(QString::fromLatin1(c.version)), c.valid) << c.version;
}

TEST_F(LoginTest, LogsInChecksTheVersionAndTakesTheServerTimeZone)
{
    connectClient();
    EXPECT_EQ(delegate.didLogIn, 1);
    EXPECT_TRUE(delegate.loginFailures.isEmpty());
    EXPECT_EQ(module->YXIJID(), QStringLiteral("tolvanex.xmpp.yxi@localhost/TOLVANEX"));
    ASSERT_TRUE(waitForRequests(TimeZoneMethod));
    QStringList order;
    for (const auto &r : sim->requests())
        order.append(r.method);
    EXPECT_EQ(order.mid(0, 3), (QStringList{Login, Version, TimeZoneMethod}));
    EXPECT_TRUE(waitUntil([] { return XMPPJabberRPCModule::timeZone().id() == "Europe/Berlin"; }));
    EXPECT_TRUE(module->isKeepAliveRunning());
    // No keep-alive right after login: none before a request sent after it.
    ASSERT_TRUE(roundTrip());
    EXPECT_TRUE(sim->requests(KeepAlive).isEmpty());
}

TEST_F(LoginTest, ServerVersionsBelowTheMinimumAreRefused)
{
    const struct {
        const char *version;
        bool accepted;
    } cases[] = {{"6.5.10", false}, {"6.6", true}};
    for (const auto &c : cases) {
        sim->serverVersion = QString::fromLatin1(c.version);
        delegate = {};
        connectClient();
        EXPECT_EQ(delegate.didLogIn, c.accepted ? 1 : 0) << c.version;
        if (!c.accepted) {
            ASSERT_EQ(delegate.loginFailures.size(), 1);
            EXPECT_TRUE(delegate.loginFailures.first().is(YXPErrorDomain, YXPErrorCodeServerNotSupported));
            EXPECT_FALSE(module->isKeepAliveRunning());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LoginTest, LoginFailuresAreReportedWithTheRightError)
{
    const QString noLogin = QStringLiteral("No processor found for the identifier yxp.v30.requests.connection.login");
    const QString noVersion = QStringLiteral("No processor found for the identifier yxp.v30.requests.system.getServerVersion");
    const struct {
        const char *name;
        std::function<void()> inject;
        std::function<bool(const Error &)> expected;
    } cases[] = {
        {"login answered false", [&] { sim->loginAnswer = false; }, [](const Error &e) { return e.isNull(); }},
        {"no login request", [&] { sim->injectFault(Login, noLogin); },
         [](const Error &e) { return e.is(YXPErrorDomain, YXPErrorCodeServerNotSupported); }},
        {"no version request", [&] { sim->injectFault(Version, noVersion); },
         [](const Error &e) { return e.is(YXPErrorDomain, YXPErrorCodeServerNotSupported); }},
        {"version request failed", [&] { sim->injectIqError(Version); },
         [](const Error &e) { return e.is(XMPPJabberRPCModule::ErrorDomain, XMPPJabberRPCModule::ErrorCodeStanzaError); }},
    };
    for (const auto &c : cases) {
        c.inject();
        connectClient();
        ASSERT_EQ(delegate.loginFailures.size(), 1) << c.name;
        EXPECT_TRUE(c.expected(delegate.loginFailures.first()))
            << c.name << ": " << delegate.loginFailures.first().toString().toStdString();
        EXPECT_EQ(delegate.didLogIn, 0) << c.name;
        TearDown();
        delegate = {};
        SetUp();
    }
}

TEST_F(LoginTest, LoginWithoutAuthenticatedStreamSendsNothing)
{
    QStringList errors;
    const int handler = Log::addHandler(Log::Level::Error,
                                        [&](Log::Level, const QString &m, const char *, const char *, int) { errors.append(m); });
    XMPPYXPModule module;
    module.addDelegate(&delegate, nullptr);
    module.login();
    EXPECT_TRUE(waitUntil([&] { return errors.contains(QStringLiteral("XMPP stream must be authenticated.")); }));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    Log::removeHandler(handler);
    EXPECT_EQ(delegate.didLogIn + delegate.loginFailures.size(), 0);
}

// A request made while the stream authenticates (a call placed during a login): the client has answered the server's
// challenge and the verdict is still to come. The request waits for the stream's session; written then, it would reach
// the server where the restarted stream's header belongs, and the server would close the stream.
TEST_F(LoginTest, ARequestMadeWhileTheStreamAuthenticatesLeavesTheStreamUp)
{
    QXmppLogger logger;
    logger.setLoggingType(QXmppLogger::SignalLogging);
    logger.setMessageTypes(QXmppLogger::SentMessage);
    bool asked = false;
    int disconnects = 0;
    connectClient(false, [&] {
        client->setLogger(&logger);
        QObject::connect(&logger, &QXmppLogger::message, module, [&](QXmppLogger::MessageType, const QString &text) {
            if (asked || !text.contains(QLatin1String("<response")))
                return;
            asked = true;
            // Right after the answer has been written.
            QTimer::singleShot(0, module, [this] { module->getUserName(); });
        });
        QObject::connect(client, &QXmppClient::disconnected, module, [&] { ++disconnects; });
    });
    ASSERT_TRUE(asked);
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn + delegate.loginFailures.size() > 0; }, 20000));
    EXPECT_EQ(delegate.didLogIn, 1);
    EXPECT_TRUE(roundTrip());
    EXPECT_EQ(disconnects, 0);
    client->setLogger(nullptr);
}

TEST_F(LoginTest, ResetEventRunsTheWholeLoginAgainWithOneKeepAlive)
{
    connectClient();
    ASSERT_EQ(delegate.didLogIn, 1);
    sim->sendEvent(clientJid(), Reset, {});
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn == 2; }));
    EXPECT_EQ(sim->requests(Login).size(), 2);
    EXPECT_EQ(sim->requests(Version).size(), 2);
    EXPECT_EQ(delegate.count(QStringLiteral("reset")), 1); // other delegates see it too
    EXPECT_TRUE(module->isKeepAliveRunning());
    int running = 0;
    for (QTimer *t : module->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        running += t->isActive() ? 1 : 0;
    EXPECT_EQ(running, 1) << "only one keep-alive timer runs";
}

TEST_F(LoginTest, OverlappingTriggersAreCoalescedIntoOneReport)
{
    sim->injectDelay(Login, 1500, 1);
    connectClient(false);
    ASSERT_TRUE(waitForRequests(Login));
    // Two resets while the first run waits for its answer.
    sim->sendEvent(clientJid(), Reset, {});
    sim->sendEvent(clientJid(), Reset, {});
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn > 0; }));
    // A third run would have written its login before the round trip's request, and reported before its answer.
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(delegate.didLogIn, 1);
    EXPECT_EQ(sim->requests(Login).size(), 2) << "one run, then one more for the triggers that came meanwhile";
}

TEST_F(LoginTest, KeepAliveRunsWhileLoggedInAndFailureLogsInAgain)
{
    keepAliveMs = 150;
    connectClient();
    ASSERT_TRUE(waitForRequests(KeepAlive, 2));

    sim->keepAliveAnswer = false;
    const int logins = sim->requests(Login).size();
    ASSERT_TRUE(waitUntil([&] { return sim->requests(Login).size() > logins; }));
    EXPECT_GE(sim->requests(Logout).size(), 1);
    sim->keepAliveAnswer = true;
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn >= 2; }));

    client->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return !module->isKeepAliveRunning(); }));
    // No keep-alive while disconnected: no timer of the module runs.
    for (QTimer *t : module->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(t->isActive()) << t->interval();
}

// A keep-alive without an answer fails when the next one is due, whatever the request time-out: the delegates hear of
// it, and the module logs in again.
TEST_F(LoginTest, UnansweredKeepAliveFailsWhenTheNextIsDue)
{
    keepAliveMs = 200;
    requestTimeoutMs = 60000;
    connectClient();
    sim->injectNoAnswer(KeepAlive, 1);
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("keepAliveDidFail")) == 1; }, 20000));
    EXPECT_EQ(delegate.keepAliveFailures.value(0).code(), XMPPJabberRPCModule::ErrorCodeTimeout);
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn == 2; }));
    EXPECT_TRUE(module->isKeepAliveRunning());
}

// A keep-alive of a stream that went is no failure of the next one: its time-out, after the client has connected and
// logged in again, makes no login and reaches no delegate.
TEST_F(LoginTest, AKeepAliveOfAnEarlierStreamTimingOutLeavesTheNewLoginAlone)
{
    keepAliveMs = 3000;
    requestTimeoutMs = 60000;
    connectClient();
    sim->injectNoAnswer(KeepAlive, 1);
    ASSERT_TRUE(waitForRequests(KeepAlive, 1));
    client->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return client->state() == QXmppClient::DisconnectedState; }));
    ASSERT_TRUE(TestSupport::drainMainQueue()); // the old socket is closed
    client->connectToServer(client->configuration());
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn == 2; }, 20000));
    // The new login's first keep-alive is due after the old one's time-out: once it is answered, that time-out has run.
    const int keepAlives = sim->requests(KeepAlive).size();
    ASSERT_TRUE(waitForRequests(KeepAlive, keepAlives + 1, 20000));
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(delegate.count(QStringLiteral("keepAliveDidFail")), 0);
    EXPECT_EQ(delegate.didLogIn, 2);
    EXPECT_EQ(sim->requests(Login).size(), 2);
}

TEST_F(LoginTest, DeactivationLogsOutAndStopsTheKeepAlive)
{
    connectClient();
    ASSERT_TRUE(module->isKeepAliveRunning());
    module->deactivate();
    EXPECT_FALSE(module->isKeepAliveRunning());
    ASSERT_TRUE(waitForRequests(Logout));
    EXPECT_TRUE(sim->sessions().isEmpty());
    // The module no longer follows the stream.
    const int logins = sim->requests(Login).size();
    client->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return client->state() == QXmppClient::DisconnectedState; }));
    ASSERT_TRUE(TestSupport::drainMainQueue()); // the old socket is closed
    bool connected = false;
    QObject::connect(client, &QXmppClient::connected, client, [&] { connected = true; });
    client->connectToServer(client->configuration());
    ASSERT_TRUE(waitUntil([&] { return connected; }, 20000));
    // A request sent on the new stream: a login of the module would have been written before it.
    ASSERT_FALSE(module->YXIJID().isEmpty());
    QXmppRpcInvokeIq probe;
    probe.setType(QXmppIq::Set);
    probe.setTo(module->YXIJID());
    probe.setMethod(QString::fromLatin1(RoundTripMethod));
    const int probes = sim->requests(QString::fromLatin1(RoundTripMethod)).size();
    ASSERT_TRUE(client->sendPacket(probe));
    ASSERT_TRUE(waitForRequests(QString::fromLatin1(RoundTripMethod), probes + 1));
    EXPECT_EQ(sim->requests(Login).size(), logins);
}
