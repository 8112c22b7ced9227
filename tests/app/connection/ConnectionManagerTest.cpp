// The connection manager against the loopback server and the PBX simulator: login, the initialisation chain,
// failures with their real causes, reconnecting, trust, and the softphone registration.
#include "ConnectionTestFixture.h"

#include "CacheManagerProtocol.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "ProsodyEnvironment.h"
#include "Reachability.h"
#include "RecordingPrompts.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "StreamLoginRules.h"
#include "TestSupport.h"
#include "TrustEvaluator.h"
#include "XMPPYXPModulePromises.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppLogger.h>
#include <algorithm>

namespace {

// The simulator records full method names. The tests write the part after this prefix, and
// methodsOf cuts the prefix off again.
const QString P = QStringLiteral("yxp.v30.requests.");

// The requests that follow the event subscriptions, in the order in which they must be sent. The
// mailboxes come last, so the tests below count voicemailList.getMailboxes to learn how often the
// chain has run to its end.
const QStringList ChainAfterSubscriptions{"system.getServerVersion",
                                          "phone.getPhoneIds",
                                          "phone.getPrimaryPhoneId",
                                          "userState.getUserName",
                                          "userState.getUserState",
                                          "system.getGlobalLineConfiguration",
                                          "system.getPermissions",
                                          "call.getCurrentMessageWaitingState",
                                          "system.getWebServerConfiguration",
                                          "group.getGroupSettings",
                                          "voicemailList.getMailboxes"};

// Cuts the prefix by its length, so "yxp.v30.requests.phone.getPhoneIds" becomes
// "phone.getPhoneIds". Requests of the connection group and those for the time zone are left out
// because they are not steps of the chain and would disturb the comparison of the order.
QStringList methodsOf(const QList<PbxSimulator::Request> &requests)
{
    QStringList out;
    for (const auto &r : requests) {
        const QString method = r.method.mid(P.size());
        if (!method.startsWith(QLatin1String("connection.")) && !method.startsWith(QLatin1String("system.getTimeZone")))
            out.append(method);
    }
    return out;
}

// Waits for at least n requests, not exactly n, so a request too many does not make it fail. Tests
// that care about the exact number compare it afterwards.
bool waitForRequestsOf(const std::unique_ptr<PbxSimulator> &sim, const QString &method, int n)
{
    return TestSupport::waitUntil([&] { return sim->requests(method).size() >= n; });
}

// Listens on a port that the system picks and gives back its number. Once the probe is destroyed
// nothing listens there, so a connect to it is refused at once instead of running into a time-out.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when probe goes
}

} // namespace

// Follows one session from the login to the logout: the states, the order of the requests, the
// data that the chain leaves in the manager, and the clean-up at the end.
TEST_F(ConnectionTest, LoginRunsTheChainInOrderAndReachesStateTwo)
{
    const Promise<void> promise = loginAndWait();
    ASSERT_TRUE(promise.isFulfilled()) << promise.error().value_or(Error()).toString().toStdString();
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected);
    // The whole list is compared, so a state that is skipped, repeated or out of place fails here
    // even when the final state is right.
    EXPECT_EQ(states, (QList<int>{1, 4, 2}));
    EXPECT_EQ(delegate.events, QStringList{"didLogIn"});

    QStringList methods = methodsOf(sim->requests());
    methods = methods.mid(methods.indexOf("service.subscribeEvents")); // after the module's own login
    // Guards the loop below, which reads the first fifteen entries by index.
    ASSERT_GE(methods.size(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(methods[i].toStdString(), "service.subscribeEvents");
    // Comparing everything after the fifteen subscriptions as one text catches a missing, extra or
    // misplaced request, and a failure prints both sequences.
    EXPECT_EQ(methods.mid(15).join(' ').toStdString(), ChainAfterSubscriptions.join(' ').toStdString());
    QStringList subscribed;
    for (const auto &r : sim->requests(P + "service.subscribeEvents"))
        subscribed.append(r.parameters.value(0).toString());
    // The domains are taken from the parameters of the requests, since the method name is the same
    // for all fifteen.
    EXPECT_EQ(subscribed, ConnectionManager::eventsToSubscribe());

    // Login success alone would not show that the answers were used. These checks look at what the
    // chain's steps left in the manager.
    EXPECT_EQ(manager->userName(), sim->model().userName());
    EXPECT_EQ(manager->primaryPhone(), "SIP/2001");
    EXPECT_EQ(manager->phones().size(), 2);
    EXPECT_EQ(manager->serverVersion(), sim->serverVersion);
    EXPECT_TRUE(manager->numberNormaliser());
    EXPECT_EQ(manager->mailboxes().size(), 1);
    EXPECT_EQ(manager->groupSettings().size(), 1);
    EXPECT_TRUE(manager->webServerConfiguration().has_value());
    EXPECT_EQ(manager->jabberID(), "2001@localhost");
    // Just the start of the resource is fixed, so the check does not depend on what follows it.
    EXPECT_TRUE(manager->stream()->configuration().resource().startsWith("Tolvanex_MacClient-"));
    EXPECT_EQ(manager->stream()->configuration().keepAliveInterval(), 45);

    // Another login while connected is fulfilled at once and changes nothing.
    states.clear();
    // The promise must be fulfilled without a new attempt. The list of states was cleared just
    // before, so an attempt would leave an entry in it.
    const Promise<void> again = manager->login();
    ASSERT_TRUE(TestSupport::waitFor(again));
    EXPECT_TRUE(again.isFulfilled());
    EXPECT_TRUE(states.isEmpty());

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_EQ(states, (QList<int>{3, 0}));
    // Every domain is unsubscribed before the stream closes.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sim->requests(P + "service.unsubscribeEvents").size() == 15; }))
        << sim->requests(P + "service.unsubscribeEvents").size();
    EXPECT_EQ(delegate.events.last(), "didDisconnect");
    // A missing error is how the delegate can tell a logout from a lost connection.
    EXPECT_FALSE(delegate.disconnects.last().has_value());
    EXPECT_EQ(manager->userState(), ConnectionManager::unavailableUserState());
}

// A login right after a logout is a fresh session: the last session's unsubscriptions, whose acknowledgements
// (XEP-0198) the closed stream never read, are not sent again on it.
TEST_F(ConnectionTest, LoginAfterALogoutSendsNothingOfTheLastSessionAgain)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    const QString unsubscribe = P + "service.unsubscribeEvents";
    // The first session's requests must all be counted before the second login starts. A late one
    // would otherwise look as if the new session had sent it again.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(unsubscribe).size() == 15; }));

    ASSERT_TRUE(loginAndWait().isFulfilled());
    // The event makes its way to the client and back after the login, so requests repeated at the
    // start of the new session would be in the count by now. It has to be still 15.
    ASSERT_TRUE(eventRoundTrip());
    EXPECT_EQ(sim->requests(unsubscribe).size(), 15);
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected);
}

TEST_F(ConnectionTest, SoftphoneIsRegisteredWhenEnabledAndGranted)
{
    // Nothing secret reaches the log: the password, its digest form, the SIP password.
    QStringList logged;
    // Listens at the most detailed level, since a secret must not appear in a verbose message
    // either.
    const int logHandler = Log::addHandler(Log::Level::Verbose, [&](Log::Level, const QString &message, const char *,
                                                                    const char *, int) { logged.append(message); });
    Settings::standard()->setValue(ConnectionManager::SIPEnabledKey, true);
    Settings::standard()->setValue(ConnectionManager::OpusEnabledKey, true);
    // The value 2 must come out as "NO" in the registration further down, and the enabled Opus
    // setting as the first codec.
    Settings::standard()->setValue(ConnectionManager::SIPNATTypeKey, 2);
    ASSERT_TRUE(loginAndWait().isFulfilled());

    EXPECT_TRUE(manager->permissions().contains(YXPPermissionYXIProvScoutisioning)) << "permissions read again";
    const auto registrations = sim->requests(P + "phone.registerSipPhone");
    // One registration per login: a second one would be seen by the server as one more client of
    // this user.
    ASSERT_EQ(registrations.size(), 1);
    const QVariantMap settings = registrations[0].parameters.value(0).toMap();
    EXPECT_EQ(settings.value(YXPSoftPhoneSettingKeyNATType), "NO");
    EXPECT_EQ(settings.value(YXPSoftPhoneSettingKeyCodecs), "opus,h264,g722,alaw,ulaw");
    EXPECT_EQ(settings.value(YXPSoftPhoneSettingKeySoftPhoneID).toString().size(), 36);
    EXPECT_EQ(sip.user, "2001-soft");
    EXPECT_EQ(sip.server, "127.0.0.1");
    // Without a registrar of the test's, a port of the simulator's that refuses connections.
    EXPECT_EQ(sip.port, sim->sipPort());
    // Rules out that the ports above were equal because both were still zero.
    EXPECT_NE(sip.port, 0u);
    EXPECT_EQ(sip.password, "sip-2001-soft");
    EXPECT_EQ(sip.addresses, QStringList{"127.0.0.1"});
    EXPECT_EQ(sip.connects, 1);
    // Flushed before the handler is removed, so that messages still under way are in the list when
    // it is searched.
    Log::flush();
    Log::removeHandler(logHandler);
    // With an empty list the loop below would check nothing and pass.
    EXPECT_FALSE(logged.isEmpty());
    // The digest form is worked out here from the same user and password, because it would not be
    // found by a search for the plain password.
    const QString digest = StreamLoginRules::obscuredPassword(QString::fromLatin1(User), QString::fromLatin1(Password));
    for (const QString &line : logged)
        for (const QString &secret : {QString::fromLatin1(Password), digest, sip.password})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();

    // Another user's softphone changes nothing (the event after it shows that it was handled); another client of this
    // user registering the softphone logs this one out.
    RecordingPrompts prompts;
    // With a window of 0, a registration event for this user counts as another client's straight
    // away. With a longer window it could be taken for the echo of the registration that this
    // login has just made.
    manager->setSoftPhoneRegistrationEchoWindow(0);
    sim->broadcastEvent("yxp.v30.events.phone.newSoftPhoneRegisteredEvent",
                        QVariantMap{{YXPSoftPhoneRegistrationInfoKeySIPUserID, "2099-soft"}});
    sim->broadcastEvent("yxp.v30.events.phone.primaryPhoneChangedEvent", QStringLiteral("SIP/2099"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->primaryPhone() == QLatin1String("SIP/2099"); }));
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected) << "another user's softphone changes nothing";
    // A second session of the same user that registers the softphone for itself. Both steps are
    // asserted, since the wait below would otherwise fail for a reason that has nothing to do with
    // the manager.
    OtherSession other;
    ASSERT_TRUE(other.logIn(sim.get()));
    ASSERT_TRUE(other.registerSoftPhone());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    // One warning tells the user why the session ended. The SIP side must have been disconnected
    // as well, but how often is left open.
    ASSERT_EQ(prompts.alerts.size(), 1);
    EXPECT_EQ(prompts.alerts[0].style, ConnectionPromptsProtocol::AlertStyle::Warning);
    EXPECT_GE(sip.disconnects, 1);
}

// A server that tells the registering client of its own softphone registration, before or after answering it, does
// not log that client out: a login after the first one (whose softphone already has its SIP user) stays connected.
TEST_F(ConnectionTest, OwnSoftphoneRegistrationAnnouncedBackKeepsTheLogin)
{
    RecordingPrompts prompts;
    Settings::standard()->setValue(ConnectionManager::SIPEnabledKey, true);
    // Long enough that the echo falls inside the window even on a slow machine.
    manager->setSoftPhoneRegistrationEchoWindow(10000);
    const struct {
        const char *name;
        PbxSimulator::Echo echo;
    } table[] = {
        {"no echo", PbxSimulator::Echo::None},
        {"echo before the answer", PbxSimulator::Echo::BeforeAnswer},
        {"echo after the answer", PbxSimulator::Echo::AfterAnswer},
    };
    // Each kind of echo is tried with two logins in a row, which makes six sessions on one
    // manager. The second login matters because the SIP user is already known when the echo
    // arrives.
    for (const auto &row : table) {
        sim->softPhoneRegistrationEcho = row.echo;
        for (int login = 0; login < 2; ++login) {
            // Clears the record so that echoes() counts the events of this login alone.
            sim->clearEventAnswers();
            ASSERT_TRUE(loginAndWait().isFulfilled()) << row.name;
            EXPECT_EQ(sip.user, "2001-soft") << row.name;
            const bool echoed = row.echo != PbxSimulator::Echo::None;
            // Counts the client's answers to the registration event, not the events sent, so a
            // count of 1 means that the client has received it.
            const auto echoes = [&] {
                int n = 0;
                for (const auto &answer : sim->eventAnswers())
                    n += answer.method.endsWith(QLatin1String("newSoftPhoneRegisteredEvent"));
                return n;
            };
            // When no echo is expected the count is 0 from the start and the wait ends at once.
            // The event with the mark, sent next, then does the work of waiting.
            ASSERT_TRUE(TestSupport::waitUntil([&] { return echoes() == (echoed ? 1 : 0); })) << row.name;
            // Handled by the time the event sent after it is.
            const QString mark = QStringLiteral("SIP/mark-%1").arg(login);
            // The mark is not a phone that the login itself would report, and its number differs
            // between the two logins, so the wait cannot be met by an older value.
            sim->broadcastEvent("yxp.v30.events.phone.primaryPhoneChangedEvent", mark);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->primaryPhone() == mark; })) << row.name;
            EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected) << row.name << " login " << login;
            manager->logout();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
        }
    }
    EXPECT_TRUE(prompts.alerts.isEmpty());
}

// The softphone is an extra: neither a refused permission nor a failed registration may make the
// login fail. The two halves stop the sequence at different points.
TEST_F(ConnectionTest, RefusedPermissionAndFailedRegistrationStillReachStateTwo)
{
    Settings::standard()->setValue(ConnectionManager::SIPEnabledKey, true);
    // Nothing can be granted now, so the request for the permission fails and no registration is
    // sent at all.
    sim->model().grantablePermissions.clear();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_TRUE(sim->requests(P + "phone.registerSipPhone").isEmpty());
    EXPECT_EQ(sip.connects, 0);
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));

    sim->model().grantablePermissions = {YXPPermissionYXIProvScoutisioning};
    // Here the permission is granted but the registration fails. There is no SIP account to use,
    // so the SIP controller is not told to connect and its count stays at 0 over both logins.
    sim->injectFault(P + "phone.registerSipPhone", "no licence");
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_EQ(sip.connects, 0);
}

TEST_F(ConnectionTest, WrongPasswordRejectsWithTheServersAnswer)
{
    credentials->setPassword(QStringLiteral("wrong"));
    const Promise<void> promise = loginAndWait();
    ASSERT_TRUE(promise.isRejected());
    EXPECT_EQ(promise.error()->domain(), ConnectionManager::ErrorDomain);
    EXPECT_EQ(promise.error()->code(), ConnectionManagerErrorNotAuthorized);
    // The server's own word for the failure is kept in the error next to the client's code.
    EXPECT_EQ(promise.error()->userInfo().value("errorElement"), "not-authorized");
    // The promise is settled before the state falls back, so the state has to be waited for.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    ASSERT_FALSE(delegate.failures.isEmpty());
    EXPECT_EQ(delegate.failures.first().code(), ConnectionManagerErrorNotAuthorized);
}

TEST_F(ConnectionTest, MissingPasswordAndBadLoginDataAreRefused)
{
    // No password at all, which has its own error code and is told apart from a wrong one. The
    // attempt has already begun by then, so the state needs a moment to return to 0.
    credentials->setPassword(std::nullopt);
    Promise<void> promise = loginAndWait();
    ASSERT_TRUE(promise.isRejected());
    EXPECT_EQ(promise.error()->code(), ConnectionManagerErrorPasswordMissing);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));

    struct Case {
        const char *name;
        const char *key;
        QVariant value;
    };
    // One value is spoiled per case and the rest is valid. 70000 is above the highest port number,
    // 65535, and -1 is below the range.
    const Case cases[] = {
        {"port above 65535", ConnectionManager::ServerPortKey, 70000},
        {"negative port", ConnectionManager::ServerPortKey, -1},
        {"no user name", ConnectionManager::UserNameKey, QString()},
        {"no host", ConnectionManager::ServerNameKey, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetSettings();
        makeManager();
        // Written after the manager was made, so the manager has to read the setting at login and
        // not keep an earlier copy.
        Settings::standard()->setValue(c.key, c.value);
        states.clear();
        promise = manager->login();
        // Checked without waiting: bad login data is refused inside the call to login itself,
        // before a connection is tried.
        ASSERT_TRUE(promise.isRejected());
        EXPECT_EQ(promise.error()->code(), ConnectionManagerErrorLoginDataMissing);
        EXPECT_EQ(manager->connectionState(), TVXConnectionStateNone);
        EXPECT_TRUE(states.isEmpty()) << "the state never left 0";
        EXPECT_EQ(manager->stream()->state(), QXmppClient::DisconnectedState);
    }
}

TEST_F(ConnectionTest, ServerTooOldRejectsWithTheModulesError)
{
    sim->serverVersion = QStringLiteral("6.5.0.0");
    const Promise<void> promise = loginAndWait();
    ASSERT_TRUE(promise.isRejected());
    // The outer error has the general code of a failed connection. What went wrong is one level
    // down, where the error's reader has to look for it.
    EXPECT_EQ(promise.error()->code(), ConnectionManagerErrorConnectionFailed);
    const auto cause = promise.error()->underlyingError();
    ASSERT_TRUE(cause.has_value()) << "the real cause travels with the error";
    EXPECT_TRUE(cause->is(YXPErrorDomain, YXPErrorCodeServerNotSupported));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_TRUE(delegate.events.contains("logInDidFail"));
}

TEST_F(ConnectionTest, FailedChainStepRejectsWithItsError)
{
    // The 1 limits the fault to the first subscription. A single failed step is enough to reject
    // the login, although the stream itself is up.
    sim->injectFault(P + "service.subscribeEvents", "no such domain", 1);
    const Promise<void> promise = loginAndWait();
    ASSERT_TRUE(promise.isRejected());
    const auto cause = promise.error()->underlyingError();
    ASSERT_TRUE(cause.has_value());
    EXPECT_TRUE(cause->description().contains("no such domain")) << cause->toString().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    // A login counts as done after the whole chain, so the delegate must not have heard of success
    // before the failure.
    EXPECT_FALSE(delegate.events.contains("didLogIn"));
}

// Every failed login is reported in one order: its promise is settled once, with the error that ended it, before the
// delegate hears of the failure (while the attempt's state still shows), and the disconnect callback comes after.
TEST_F(ConnectionTest, FailedLoginsSettleOnceAndReportInOneOrder)
{
    // Declared outside the loop because the time-out case needs it to be listening while its
    // attempt runs.
    QTcpServer silent; // accepts and never speaks
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Each case has a function that breaks one thing, and the code with which the login must end.
    // The functions run inside the loop, after everything has been put back in order.
    const struct Case {
        const char *name;
        std::function<void()> arrange;
        int code;
    } cases[] = {
        {"wrong password", [this] { credentials->setPassword(QStringLiteral("wrong")); }, ConnectionManagerErrorNotAuthorized},
        {"no password", [this] { credentials->setPassword(std::nullopt); }, ConnectionManagerErrorPasswordMissing},
        {"server too old", [this] { sim->serverVersion = QStringLiteral("6.5.0.0"); }, ConnectionManagerErrorConnectionFailed},
        {"connect refused", [] { Settings::standard()->setValue(ConnectionManager::ServerPortKey, closedPort()); },
         ConnectionManagerErrorConnectionFailed},
        {"connect time-out",
         [this, &silent] {
             Settings::standard()->setValue(ConnectionManager::ServerPortKey, silent.serverPort());
             // Applies to the manager of this case alone, as the loop makes a new one each time.
             // It is the reason why arrange has to run after makeManager.
             manager->setConnectTimeout(300);
         },
         ConnectionManagerErrorConnectTimeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before has changed: the port, the password and the server's
        // version. Without this a later case could fail for the reason of an earlier one.
        resetSettings();
        credentials->setPassword(QString::fromLatin1(Password));
        sim->serverVersion = QStringLiteral("6.6.0.0");
        makeManager();
        // Assigned in place, so pointers to the delegate stay valid. It also drops the old
        // callback, which refers to variables of the previous round.
        delegate = RecordingManagerDelegate();
        c.arrange();

        // Optional because the delegate might be called before login() has returned. The callback
        // then finds it empty and writes "pending", which fails the check below.
        std::optional<Promise<void>> promise;
        QStringList order;
        // Takes a snapshot at the moment of the call: whether the promise was settled, and the
        // state at that time. Looking after the wait would be too late, as both have changed by
        // then.
        delegate.onLogInDidFail = [&] {
            order << (promise && !promise->isPending() ? "settled" : "pending") << QString::number(manager->connectionState());
        };
        promise = manager->login();
        int settlements = 0;
        promise->catchError([&](const Error &) { ++settlements; });
        // The state and the stream must both be at rest before the next round replaces the
        // manager. The count of settlements is part of the condition, so a second one before that
        // point would let the wait fail.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return settlements == 1 && manager->connectionState() == TVXConnectionStateNone &&
                   manager->stream()->state() == QXmppClient::DisconnectedState;
        }));
        ASSERT_TRUE(promise->isRejected());
        EXPECT_TRUE(promise->error()->is(ConnectionManager::ErrorDomain, c.code)) << promise->error()->toString().toStdString();
        ASSERT_EQ(delegate.failures.size(), 1);
        EXPECT_EQ(delegate.failures[0], *promise->error()) << "the delegate and the promise learn the same error";
        EXPECT_EQ(order.value(0).toStdString(), "settled");
        // A text such as "1" is expected here. The value "0" would mean that the state was reset
        // first.
        EXPECT_NE(order.value(1).toStdString(), "0") << "the attempt ends after the delegate has heard of it";
        EXPECT_EQ(delegate.events.value(0).toStdString(), "logInDidFail") << delegate.events.join(' ').toStdString();
    }
}

TEST_F(ConnectionTest, RefusedConnectWithAutoLoginRetriesUntilTheServerAnswers)
{
    Settings::standard()->setValue(ConnectionManager::AutoLoginKey, true);
    Settings::standard()->setValue(ConnectionManager::ServerPortKey, closedPort());
    // A short interval lets several retries pass within the test's waiting time.
    manager->setReconnectInterval(50);
    const Promise<void> promise = loginAndWait();
    ASSERT_TRUE(promise.isRejected());
    EXPECT_EQ(promise.error()->code(), ConnectionManagerErrorConnectionFailed);
    const auto cause = promise.error()->underlyingError();
    ASSERT_TRUE(cause.has_value());
    // The kind of the cause decides: a refused connect counts as unreachable, and with AutoLogin
    // on this starts the timer.
    EXPECT_TRUE(ConnectionManager::isServerUnreachableError(*cause)) << cause->toString().toStdString();
    ASSERT_TRUE(manager->reconnectTimer() && manager->reconnectTimer()->isActive());

    // Retries fail until the setting points at the server again: each fired timer is one failed login.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.failures.size() >= 3; }));
    EXPECT_TRUE(manager->reconnectTimer() && manager->reconnectTimer()->isActive());
    // The manager is not told of the change. The next retry has to read the port from the settings
    // again to reach the server.
    Settings::standard()->setValue(ConnectionManager::ServerPortKey, ProsodyEnvironment::server().ports().c2s);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }, 30000));
    EXPECT_FALSE(manager->reconnectTimer()) << "authentication stops the timer";
}

// The server's RPC endpoint goes away while the XMPP server stays: the first failed keep-alive ends state 2 and is
// reported as a lost connection; with AutoLogin the reconnect timer logs in again until the endpoint answers, and the
// login and the chain then run once. A logout stops the retries.
TEST_F(ConnectionTest, LostEndpointLeavesStateTwoAndAutoLoginReturnsWhenItAnswers)
{
    QStringList warnings;
    const int logHandler = Log::addHandler(Log::Level::Warning, [&](Log::Level, const QString &message, const char *,
                                                                    const char *, int) { warnings.append(message); });
    Settings::standard()->setValue(ConnectionManager::AutoLoginKey, true);
    // Short intervals for the keep-alive and the reconnect, so that the loss is noticed and the
    // retries begin within a fraction of a second.
    manager->YXPModule()->setKeepAliveInterval(300);
    manager->setReconnectInterval(300);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    // The records are cleared after the login, so what follows in them belongs to the loss.
    states.clear();
    delegate.events.clear();
    warnings.clear();
    sim->stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    // Compares the first two entries alone, because with AutoLogin a retry may already have added
    // more.
    EXPECT_EQ(states.mid(0, 2), (QList<int>{3, 0}));
    // The server says the endpoint is gone: service-unavailable once its session has ended, recipient-unavailable
    // when the keep-alive reached the session as it closed (a busy machine gets either).
    const QRegularExpression keepAliveFailed(
        QStringLiteral("^Keep-alive failed \\(com\\.tolvanex\\.XMPPJabberRPC 3: The server answered with the error "
                       "(service|recipient)-unavailable\\.\\); logging in again$"));
    // Retries may log warnings of their own, so the matching ones are counted. One match means
    // that the loss was reported once and not again for each later failure.
    EXPECT_EQ(std::count_if(warnings.cbegin(), warnings.cend(),
                            [&](const QString &warning) { return keepAliveFailed.match(warning).hasMatch(); }),
              1)
        << warnings.join('\n').toStdString();
    ASSERT_FALSE(delegate.disconnects.isEmpty());
    ASSERT_TRUE(delegate.disconnects.first().has_value()) << "lost, not ended by the user";
    // The XMPP server still answers, so this is a lost connection and not an unreachable server.
    // The notifications delegate words the two differently.
    EXPECT_FALSE(ConnectionManager::isServerUnreachableError(*delegate.disconnects.first()));

    // The endpoint is still away: the timer's logins fail and are tried again.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.events.count("logInDidFail") >= 2; }));
    EXPECT_TRUE(manager->reconnectTimer());
    ASSERT_TRUE(startSimulator());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }));
    // The new simulator has its own record, which starts empty. One login and one run of the chain
    // mean that the retries did not overlap once the endpoint was back.
    EXPECT_EQ(sim->requests(P + "connection.login").size(), 1);
    EXPECT_EQ(sim->requests(P + "voicemailList.getMailboxes").size(), 1);
    EXPECT_FALSE(manager->reconnectTimer());

    // A second loss, this time to have the timer running when the user logs out.
    sim->stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->reconnectTimer() != nullptr; }));
    manager->logout();
    EXPECT_FALSE(manager->reconnectTimer()) << "the user's logout ends the retries";
    Log::removeHandler(logHandler);
}

// An endpoint that stops answering without an error: the keep-alive fails when the next one is due, not at the
// request time-out.
TEST_F(ConnectionTest, UnansweredKeepAliveFailsWhenTheNextIsDue)
{
    Settings::standard()->setValue(ConnectionManager::AutoLoginKey, true);
    manager->YXPModule()->setKeepAliveInterval(300);
    // Longer than the 20 seconds allowed below, so the request time-out cannot be what ends the
    // wait. Only the next keep-alive, due after 300 milliseconds, can.
    manager->YXPModule()->setRequestTimeout(60000);
    manager->setReconnectInterval(300);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    states.clear();
    sim->injectNoAnswer(P + "connection.keepAlive", 1);
    // Looks in the recorded states, not at the current one: AutoLogin may have left state 0 again
    // before the next look.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return states.contains(TVXConnectionStateNone); }, 20000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }));
    // One run of the chain from the first login and one from the login after the loss.
    EXPECT_EQ(sim->requests(P + "voicemailList.getMailboxes").size(), 2);
}

// A keep-alive that the endpoint answers with false is not a lost connection: the module logs in again and the chain
// runs again in state 2, as after the server's reset.
TEST_F(ConnectionTest, RefusedKeepAliveLogsInAgainWithoutLeavingStateTwo)
{
    manager->YXPModule()->setKeepAliveInterval(300);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    states.clear();
    // The answer false says that the endpoint no longer knows the session. Unlike an error, it
    // comes from an endpoint that works, so a new login of the module is enough and the stream
    // stays open.
    sim->injectAnswer(P + "connection.keepAlive", false, 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(P + "voicemailList.getMailboxes").size() == 2; }));
    // Handled by the time the event sent after the chain is.
    sim->broadcastEvent("yxp.v30.events.phone.primaryPhoneChangedEvent", QStringLiteral("SIP/mark"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->primaryPhone() == QLatin1String("SIP/mark"); }));
    // Even a short change of state would have left an entry, which a look at the current state
    // would miss.
    EXPECT_TRUE(states.isEmpty());
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected);
}

// The counterpart to the test with AutoLogin: the same refused connect, but with the setting off
// no timer is made.
TEST_F(ConnectionTest, RefusedConnectWithoutAutoLoginStartsNoTimer)
{
    Settings::standard()->setValue(ConnectionManager::ServerPortKey, closedPort());
    ASSERT_TRUE(loginAndWait().isRejected());
    EXPECT_FALSE(manager->reconnectTimer());
}

TEST_F(ConnectionTest, SilentServerEndsTheAttemptAtTheConnectTimeOut)
{
    QTcpServer silent; // accepts and never speaks
    // The system completes the TCP connect to a listening port, so the client is connected but
    // gets no word of XMPP. Just the manager's own time-out can end this.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Settings::standard()->setValue(ConnectionManager::ServerPortKey, silent.serverPort());
    Settings::standard()->setValue(ConnectionManager::AutoLoginKey, true);
    manager->setConnectTimeout(300);
    const Promise<void> promise = loginAndWait();
    ASSERT_TRUE(promise.isRejected());
    EXPECT_TRUE(promise.error()->is(ConnectionManager::ErrorDomain, ConnectionManagerErrorConnectTimeout));
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateNone);
    EXPECT_EQ(delegate.failures.value(0).code(), ConnectionManagerErrorConnectTimeout);
    EXPECT_FALSE(manager->reconnectTimer()) << "only a refused connect starts the timer";
    // The promise and the state are done first; the stream may need a little longer to close, so
    // it is waited for.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->stream()->state() == QXmppClient::DisconnectedState; }));
}

TEST_F(ConnectionTest, ServerResetRerunsTheChainWithoutAStateChange)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    states.clear();
    // Makes the endpoint forget its sessions while the stream stays open. The module logs in
    // again, and the subscriptions and data have to be fetched anew.
    sim->resetConnections();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(P + "voicemailList.getMailboxes").size() == 2; }));
    ASSERT_TRUE(eventRoundTrip()); // the last answer of the chain has been handled
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected);
    EXPECT_TRUE(states.isEmpty());
    // The count stays at 1: to the delegate, and so to the user, the session has not been
    // interrupted.
    EXPECT_EQ(delegate.events.count("didLogIn"), 1);
}

TEST_F(ConnectionTest, ServerRestartBringsTheClientBackWithTheChainRunOnce)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ProsodyServer &server = ProsodyEnvironment::server();
    // The ports are kept for the restart. The client goes back to the address it knows, so a
    // server on other ports would not be found.
    const ProsodyPorts ports = server.ports();
    sim.reset();
    sim = std::make_unique<PbxSimulator>(); // replaced below, once the server is back
    server.stop();
    // The loss has to be seen before the server is started again, or the wait for the connected
    // state could be met by the old session.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
    ASSERT_FALSE(delegate.disconnects.isEmpty());
    EXPECT_TRUE(delegate.disconnects.last().has_value()) << "a lost stream reports its error";

    QString error;
    ASSERT_TRUE(server.start(accounts(), &error, ports)) << error.toStdString();
    ASSERT_TRUE(startSimulator());
    states.clear();
    // A longer limit than elsewhere, because the library pauses between its attempts to open the
    // stream again.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }, 90000));
    ASSERT_TRUE(eventRoundTrip());
    EXPECT_EQ(sim->requests(P + "voicemailList.getMailboxes").size(), 1) << "the chain ran once after the restart";
    EXPECT_FALSE(states.contains(TVXConnectionStateConnecting)) << "the library re-opens the stream, not a login";
    EXPECT_TRUE(states.contains(TVXConnectionStateInitializing));
}

// The restarted server knows nothing of the lost stream, so it cannot be resumed: the library's first re-open binds
// a fresh session on its one connection and reaches state 2, with no stream error and no second connection.
TEST_F(ConnectionTest, RestartedServerIsReachedByAFreshSessionOnTheFirstReopen)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(manager->stream()->isConnected());
    // The library makes its socket a child of the client, which lets the test count TCP
    // connections below the level of the manager.
    auto *socket = manager->stream()->findChild<QSslSocket *>();
    ASSERT_TRUE(socket);
    int connections = 0;
    // Attached after the login, so the first connection is not in the count.
    QObject::connect(socket, &QAbstractSocket::connected, manager.get(), [&] { ++connections; });
    QXmppLogger trace;
    trace.setLoggingType(QXmppLogger::SignalLogging);
    // Just what the client sends is of interest: it shows whether it asks to resume the old stream
    // or binds a new one.
    trace.setMessageTypes(QXmppLogger::SentMessage);
    QStringList sent;
    QObject::connect(&trace, &QXmppLogger::message, manager.get(),
                     [&](QXmppLogger::MessageType, const QString &text) { sent.append(text); });
    manager->stream()->setLogger(&trace);

    ProsodyServer &server = ProsodyEnvironment::server();
    const ProsodyPorts ports = server.ports();
    sim.reset();
    sim = std::make_unique<PbxSimulator>(); // replaced below, once the server is back
    server.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
    // The count after the loss. If it has grown at the end, a stream was opened and lost on the
    // way back.
    const int lostDisconnects = delegate.disconnects.size();
    QString error;
    ASSERT_TRUE(server.start(accounts(), &error, ports)) << error.toStdString();
    ASSERT_TRUE(startSimulator());
    states.clear();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }, 90000));
    // Gives the client the shared logger again before the local one goes out of scope.
    manager->stream()->setLogger(QXmppLogger::getLogger());

    EXPECT_EQ(connections, 1) << "one connection after the loss";
    EXPECT_EQ(states, (QList<int>{TVXConnectionStateInitializing, TVXConnectionStateConnected}));
    EXPECT_EQ(delegate.disconnects.size(), lostDisconnects) << "no stream ended on the way back";
    // Searches the raw XML of what was sent, so a part of an element or a namespace is enough to
    // find it.
    const auto sentAny = [&](const QString &text) {
        return std::any_of(sent.begin(), sent.end(), [&](const QString &s) { return s.contains(text); });
    };
    // The first text would be the request to resume a stream by XEP-0198, the second is the
    // namespace of resource binding. A client that tried to resume first would send both.
    EXPECT_FALSE(sentAny(QStringLiteral("<resume"))) << sent.join('\n').toStdString();
    EXPECT_TRUE(sentAny(QStringLiteral("urn:ietf:params:xml:ns:xmpp-bind"))) << "a fresh session is bound";
    EXPECT_EQ(sim->requests(P + "connection.login").size(), 1);
}

TEST_F(ConnectionTest, AcceptedCertificateConnectsAgainAndLogsIn)
{
    // The argument is the answer that the user gives to the certificate prompt.
    distrustServer(true);
    manager->login();
    // Waits for the state and not for the promise of the first login, since the accepted
    // certificate leads to a second connect. One prompt in total means that this second connect
    // did not ask again.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }, 30000));
    EXPECT_EQ(certificatePrompts, 1);
}

TEST_F(ConnectionTest, RejectedCertificateNeverAuthenticates)
{
    distrustServer(false);
    const Promise<void> promise = loginAndWait();
    ASSERT_TRUE(promise.isRejected());
    const auto cause = promise.error()->underlyingError();
    ASSERT_TRUE(cause.has_value());
    // The cause comes from the TLS layer, so the refusal can be told from a wrong password or a
    // lost connection.
    EXPECT_EQ(cause->domain(), ConnectionManager::SSLErrorDomain);
    // The promise can be rejected before the prompt has been shown, so the prompt is waited for on
    // its own.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return certificatePrompts == 1; }));
    ASSERT_TRUE(TestSupport::drainMainQueue()); // the user's answer has been handled: no login again
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateNone);
    EXPECT_EQ(certificatePrompts, 1);
    // The login must end before any request reaches the endpoint.
    EXPECT_TRUE(sim->requests(P + "connection.login").isEmpty());
}

TEST_F(ConnectionTest, EventsKeepTheLoginDataCurrent)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    sim->broadcastEvent("yxp.v30.events.phone.primaryPhoneChangedEvent", QStringLiteral("SIP/2001-soft"));
    // The list in the event replaces the one from the login, which had two phones; it is not added
    // to it.
    sim->broadcastEvent("yxp.v30.events.phone.phonesChangedEvent", QVariantList{"SIP/2001-soft"});
    const auto mwi = [&](const char *box, int count) {
        sim->broadcastEvent("yxp.v30.events.call.newMessageWaitingIndicationEvent",
                            QVariantMap{{YXPMessageWaitingIndicationInfoKeyVoicemailboxID, box},
                                        {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, count}});
    };
    // Box 1 goes from 3 to 1, because a new count replaces the old one, and box 2 adds 2, which
    // makes 3. The event without a box ID names no mailbox to count for.
    mwi("1", 3);
    mwi("1", 1);
    mwi("2", 2);
    mwi("", 9);
    // Both conditions are needed: after the first event the sum is already 3, but there is just
    // one box. Events are handled in order, so the two phone events are done as well once this
    // holds.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return manager->messageWaitingIndicationInfos().size() == 2 && manager->newMessagesCount() == 3; }));
    EXPECT_EQ(manager->primaryPhone(), "SIP/2001-soft");
    EXPECT_EQ(manager->phones(), QStringList{"SIP/2001-soft"});
}

TEST_F(ConnectionTest, FailedRequestsWithAClientCodeAreBroadcastOnce)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    const XMPPYXPModulePromises rpc(manager->YXPModule());
    QObject owner;
    QList<Notification> posted;
    // Collects the broadcasts for comparison. The list is emptied before each call, so its size is
    // the number of broadcasts for that call.
    NotificationCenter::defaultCenter()->addObserver(&owner, XMPPYXPModulePromises::ErrorNotification,
                                                     [&](const Notification &n) { posted.append(n); });

    // The number is the code that a failed request must end with. With 0 the request has no client
    // error, so its own error is passed on and nothing is broadcast.
    struct Case {
        const char *method;
        std::function<Promise<void>()> call;
        int code; // 0: no client error
    };
    // Turns a promise of any type into one without a value, so that different requests fit into
    // one table. The parameter pack lets the inner function accept a value or none.
    const auto done = [](auto promise) { return promise.then([](const auto &...) {}); };
    const Case cases[] = {
        {"call.placeCallWithPhone", [&] { return done(rpc.placeCall("2002", "SIP/2001")); }, 256},
        {"phone.setPrimaryPhoneId", [&] { return rpc.setPrimaryPhone("SIP/2001"); }, 257},
        {"callList.deleteCallListEntry", [&] { return rpc.deleteCallListEntry("c1"); }, 260},
        {"redirect.setRedirectSetting", [&] { return rpc.setRedirectSetting({}); }, 273},
        {"functionKey.pressKey", [&] { return rpc.pressKey("fk1", {}); }, 274},
        {"userState.getUserName", [&] { return done(rpc.getUserName()); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        posted.clear();
        sim->injectFault(P + c.method, "refused by test", 1);
        const Promise<void> p = c.call();
        ASSERT_TRUE(TestSupport::waitFor(p));
        ASSERT_TRUE(p.isRejected());
        if (c.code == 0) {
            // The client's codes in the table begin at 256, so a smaller one shows that the error
            // was not wrapped.
            EXPECT_LT(p.error()->code(), 256);
            EXPECT_TRUE(posted.isEmpty());
            continue;
        }
        EXPECT_TRUE(p.error()->is(YXPErrorDomain, c.code));
        // The client error says what the user wanted to do; the server's own text must survive one
        // level down.
        ASSERT_TRUE(p.error()->underlyingError().has_value());
        EXPECT_TRUE(p.error()->underlyingError()->description().contains("refused by test"));
        ASSERT_EQ(posted.size(), 1);
        // The module is the sender, which lets an observer with several modules tell them apart,
        // and the error in the broadcast equals the one in the promise.
        EXPECT_EQ(posted[0].object, manager->YXPModule());
        EXPECT_EQ(posted[0].userInfo.value("error").value<Error>(), *p.error());
    }

    // A place-call answer without a call ID is a failure of its own.
    posted.clear();
    // The server answers without a fault but with an empty text. There is no server error to wrap,
    // so the cause is an error with the client's code 256 too, and the broadcast still happens
    // once.
    sim->injectAnswer(P + "call.placeCallWithPhone", QString(), 1);
    const Promise<QVariant> empty = rpc.placeCall("2002", "SIP/2001");
    ASSERT_TRUE(TestSupport::waitFor(empty));
    ASSERT_TRUE(empty.isRejected());
    EXPECT_TRUE(empty.error()->is(YXPErrorDomain, 256));
    EXPECT_TRUE(empty.error()->underlyingError()->is(YXPErrorDomain, 256));
    EXPECT_EQ(posted.size(), 1);

    // The injected answer was good for one request, so this call gets the simulator's normal
    // answer and a call ID.
    const Promise<QVariant> placed = rpc.placeCall("2002", "SIP/2001");
    ASSERT_TRUE(TestSupport::waitFor(placed));
    EXPECT_FALSE(placed.value()->toString().isEmpty());
    const Promise<void> mwi = rpc.getCurrentMessageWaitingState();
    ASSERT_TRUE(TestSupport::waitFor(mwi));
    EXPECT_TRUE(mwi.isFulfilled());
}

TEST_F(ConnectionTest, ReachableServerStartsALoginOnlyWithAutoLogin)
{
    Reachability *monitor = manager->reachability();
    ASSERT_EQ(monitor->host(), "localhost");
    monitor->setProbeInterval(100);
    monitor->startNotifier();
    // The monitor must have seen the server, or the missing login would prove nothing.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return monitor->isReachable(); }));
    // A login started by the monitor would have been queued by now, so it has to run before the
    // state is read.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateNone) << "AutoLogin is off";

    Settings::standard()->setValue(ConnectionManager::AutoLoginKey, true);
    makeManager(); // its new monitor has not probed yet
    monitor = manager->reachability();
    monitor->setProbeInterval(100);
    monitor->startNotifier();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }, 30000));
}

TEST_F(ConnectionTest, AvatarIsFetchedCachedAndShownOnlyForTheCurrentHash)
{
    sim->model().images.insert("avatar1", PbxModel::samplePicture());
    // A picture in another colour, so that the two hashes stand for different images.
    sim->model().images.insert("avatar2", PbxModel::samplePicture(0x80c040));
    ASSERT_TRUE(loginAndWait().isFulfilled());
    // Sends a copy of the simulator's user state with another hash. The model itself is not
    // changed, so the other fields stay as they were at login.
    const auto userState = [&](const QString &hash) {
        QVariantMap state = sim->model().userState;
        state.insert(YXPUserStateKeyAvatarHash, hash);
        sim->broadcastEvent("yxp.v30.events.userState.userStateChanged", state);
    };
    userState("avatar1");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !manager->avatarImage().isNull(); }));
    // The image can be shown before it is in the cache, so the cache is waited for separately.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !ServiceRegistry::cacheManager()->imageForHash("avatar1").isNull(); }));

    userState(QString());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->avatarImage().isNull(); }));
    // The empty hash took the image away without a request: the one counted here is the fetch of
    // avatar1.
    EXPECT_EQ(sim->requests(P + "call.getImageOfHash").size(), 1);

    // An image that arrives after the hash changed is cached but not shown.
    sim->injectDelay(P + "call.getImageOfHash", 500, 1);
    userState("avatar2");
    // The hash may be changed only when the request has reached the server. Its answer is held
    // back for 500 milliseconds, so it arrives when the hash is already empty.
    ASSERT_TRUE(waitForRequestsOf(sim, P + "call.getImageOfHash", 2));
    userState(QString());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !ServiceRegistry::cacheManager()->imageForHash("avatar2").isNull(); }));
    ASSERT_TRUE(eventRoundTrip()); // the late answer has been handled
    EXPECT_TRUE(manager->avatarImage().isNull());

    // A hash the cache already has needs no request.
    userState("avatar1");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !manager->avatarImage().isNull(); }));
    // Still one request for avatar1 and one for avatar2, so the image came from the cache.
    EXPECT_EQ(sim->requests(P + "call.getImageOfHash").size(), 2);
}

// The log names a stream error's condition, and says in one line at the default level when the connection is up
// and when it no longer is: here a second login with the same resource replaces this one.
TEST_F(ConnectionTest, LogSaysWhenConnectedAndNamesStreamErrors)
{
    // Guards the list that both handlers write and the test reads, as a handler may be called from
    // another thread.
    QMutex lock;
    QStringList lines;
    // Takes the messages at the default level and puts the level's name in front, so the expected
    // lines below start with "info".
    const int handler =
        Log::addHandler(Log::Level::Info, [&](Log::Level level, const QString &message, const char *, const char *, int) {
            QMutexLocker locker(&lock);
            lines << QString::fromLatin1(Log::levelName(level)) + QLatin1Char(' ') + message;
        });
    // The detail about stream errors is a debug message. It is filtered by its beginning and
    // stored without a level name, so other debug output stays out of the list.
    const int debug =
        Log::addHandler(Log::Level::Debug, [&](Log::Level, const QString &message, const char *, const char *, int) {
            QMutexLocker locker(&lock);
            if (message.startsWith(QLatin1String("streamError error")))
                lines << message;
        });
    const auto has = [&](const QString &line) {
        QMutexLocker locker(&lock);
        return lines.contains(line);
    };
    ASSERT_TRUE(loginAndWait().isFulfilled());
    // Copied while connected, so it contains the resource of this session. The second client below
    // logs in with the same one, and the server ends the older stream with the condition
    // "conflict".
    const QXmppConfiguration config = manager->stream()->configuration();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return has(QStringLiteral("info Connected to %1 as %2.").arg(config.host(), config.jidBare())); }));

    QXmppClient second;
    second.connectToServer(config);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return has(QStringLiteral("streamError error: XmppStreamError condition: conflict"));
    })) << lines.join(QLatin1Char('\n')).toStdString();
    // The name of the host comes from the configuration, and the whole line has to match, as the
    // search is for equal lines and not for parts.
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return has(QStringLiteral("info No longer connected to %1.").arg(config.host())); }));
    second.disconnectFromServer();
    // Both handlers refer to local variables of this test and are removed before those go out of
    // scope.
    Log::removeHandler(handler);
    Log::removeHandler(debug);

    EXPECT_EQ(ConnectionManager::streamErrorConditionName(QXmppStanza::Error::NotAuthorized), QStringLiteral("not-authorized"));
    EXPECT_EQ(ConnectionManager::streamErrorConditionName(QXmppStanza::Error::PolicyViolation),
              QStringLiteral("policy-violation"));
    // A number that matches no condition is printed as it is, so the log line still says something
    // that can be looked up.
    EXPECT_EQ(ConnectionManager::streamErrorConditionName(99), QStringLiteral("unknown condition 99"));
    EXPECT_EQ(ConnectionManager::streamErrorKindName(QXmppClient::KeepAliveError), QStringLiteral("KeepAliveError"));
}
