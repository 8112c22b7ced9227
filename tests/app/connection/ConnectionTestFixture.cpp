/*
 * Runs connection tests against a loopback XMPP server that is installed once for the program,
 * with a simulator logged in as the PBX and a second client that can play another desk. The set-up
 * captures the default TLS configuration, then brings up the simulator, the settings, the
 * credentials and the connection manager, which the tests drive through the login and event
 * helpers. Much of what it touches is global (service registry, certificate prompt, default TLS
 * configuration, standard settings), so the teardown has to put the registry, prompt and TLS
 * configuration back before the next test.
 */
#include "ConnectionTestFixture.h"

#include "Credentials.h"
#include "NotificationCenter.h"
#include "ProsodyEnvironment.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "StreamLoginRules.h"
#include "TestSupport.h"
#include "TrustEvaluator.h"

#include <QXmppClient.h>
#include <QXmppConfiguration.h>

namespace {

const char *PbxPassword = "secret-pbx";

} // namespace

// The simulator's account keeps its password as it is. The numeric user's is stored in digest form
// because a login typed as plain digits sends the digest, and the server has to compare like with
// like.
QList<ProsodyServer::Account> ConnectionTest::accounts()
{
    return {{QString::fromLatin1(PbxSimulator::User), QString::fromLatin1(PbxPassword)},
            {QString::fromLatin1(User),
             StreamLoginRules::obscuredPassword(QString::fromLatin1(User), QString::fromLatin1(Password))}};
}

namespace {
// Runs during static initialization, before a test body can ask for the server. PbxPassword is a
// constant address by then, so accounts() can already read it.
auto *const prosody = ProsodyEnvironment::install(ConnectionTest::accounts());
} // namespace

OtherSession::OtherSession() : m_client(std::make_unique<QXmppClient>()), m_module(new XMPPYXPModule)
{
    m_module->activate(m_client.get()); // the client owns the module
}

OtherSession::~OtherSession()
{
    m_client->disconnectFromServer();
}

// Success is judged at the simulator, not at the client: a connected stream is not enough until
// the simulator lists this full JID. The resource is part of that JID and tells this session from
// others of the same user.
bool OtherSession::logIn(PbxSimulator *sim, int timeoutMs)
{
    const ProsodyServer &server = ProsodyEnvironment::server();
    QXmppConfiguration config;
    config.setHost(QString::fromLatin1(ProsodyServer::Host));
    config.setPort(server.ports().c2s);
    config.setDomain(QString::fromLatin1(ProsodyServer::Domain));
    config.setUser(QString::fromLatin1(ConnectionTest::User));
    // Has to be the same digest that accounts() stored, or the server refuses the login.
    config.setPassword(StreamLoginRules::obscuredPassword(QString::fromLatin1(ConnectionTest::User),
                                                          QString::fromLatin1(ConnectionTest::Password)));
    config.setResource(QStringLiteral("other-desk"));
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setAutoReconnectionEnabled(false);
    // Given to this client directly, so its trust does not depend on the default configuration
    // that trustServerCertificate() changes.
    config.setCaCertificates(server.certificates());
    m_client->connectToServer(config);
    return TestSupport::waitUntil([&] { return sim->sessions().contains(m_client->configuration().jid()); }, timeoutMs);
}

bool OtherSession::registerSoftPhone(int timeoutMs)
{
    // Shared with the callback because an answer may come after the timeout, when this function
    // has returned. The callback ignores the error, so true means answered, not accepted.
    const auto answered = std::make_shared<bool>(false);
    m_module->registerSIPPhone(ConnectionManager::softPhoneSettings(0, false),
                               [answered](const QVariant &, const Error &) { *answered = true; });
    return TestSupport::waitUntil([&] { return *answered; }, timeoutMs);
}

bool ConnectionTest::startSimulator()
{
    const ProsodyServer &server = ProsodyEnvironment::server();
    // On a restart the assignment destroys the earlier simulator before start() connects the new
    // one.
    sim = std::make_unique<PbxSimulator>();
    return sim->start(
        PbxSimulator::Options::loopback(server.ports().c2s, server.certificates(), QString::fromLatin1(PbxPassword)));
}

void ConnectionTest::trustServerCertificate(bool trust)
{
    // Starts from the saved configuration on each call, so certificates do not pile up and false
    // really takes the trust away. SetUp() must have filled savedSsl first.
    QSslConfiguration config = savedSsl;
    if (trust)
        config.addCaCertificates(ProsodyEnvironment::server().certificates());
    QSslConfiguration::setDefaultConfiguration(config);
}

void ConnectionTest::distrustServer(bool accept)
{
    trustServerCertificate(false);
    makeManager(); // a new socket takes the default configuration of the moment
    TrustEvaluator::setPrompt(
        [this, accept](const QList<QSslCertificate> &, const QString &, const QList<QSslError> &, TrustEvaluator::Result result) {
            ++certificatePrompts;
            result(accept);
        });
}

void ConnectionTest::SetUp()
{
    savedSsl = QSslConfiguration::defaultConfiguration();
    trustServerCertificate(true);
    TrustEvaluator::clearExceptions();
    ASSERT_TRUE(startSimulator()) << "the simulator did not log in";

    resetSettings();

    credentials = std::make_unique<Credentials>();
    credentials->setSavePassword(false);
    credentials->setPassword(QString::fromLatin1(Password));
    ServiceRegistry::setCredentials(credentials.get());
    ServiceRegistry::setSIPController(&sip);

    makeManager();
}

void ConnectionTest::resetSettings()
{
    Settings *s = Settings::standard();
    for (const QString &key : s->keys())
        s->removeObject(key);
    s->setValue(ConnectionManager::UserNameKey, QString::fromLatin1(User));
    s->setValue(ConnectionManager::ServerNameKey, QString::fromLatin1(ProsodyServer::Domain));
    s->setValue(ConnectionManager::ServerPortKey, ProsodyEnvironment::server().ports().c2s);
}

void ConnectionTest::makeManager()
{
    // The old manager is destroyed by the assignment below; without its delegate it can no longer
    // add to the record. That record and states are not cleared, so they run on across managers.
    if (manager)
        manager->setDelegate(nullptr);
    manager = std::make_unique<ConnectionManager>();
    manager->setDelegate(&delegate);
    ServiceRegistry::setConnectionManager(manager.get());
    QObject::connect(manager.get(), &ConnectionManager::connectionStateChanged, manager.get(),
                     [this] { states.append(manager->connectionState()); });
}

void ConnectionTest::TearDown()
{
    // GoogleTest calls TearDown() even when an assertion ended SetUp() early, and then there is no
    // manager yet.
    if (manager) {
        manager->setDelegate(nullptr);
        manager->logout();
        TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 5000);
        ServiceRegistry::setConnectionManager(nullptr);
        manager.reset();
    }
    ServiceRegistry::setSIPController(nullptr);
    ServiceRegistry::setCredentials(nullptr);
    sim.reset();
    TrustEvaluator::setPrompt({});
    QSslConfiguration::setDefaultConfiguration(savedSsl);
    // Comes last so that work still queued runs while the fixture's members exist, not during the
    // next test.
    TestSupport::drainMainQueue();
}

bool ConnectionTest::eventRoundTrip()
{
    // Static, so that no two calls in the program wait for the same mark: the first waits for
    // SIP/mark-1, the next for SIP/mark-2, and a value left by an earlier call cannot satisfy a
    // later one.
    static int marks = 0;
    const QString mark = QStringLiteral("SIP/mark-%1").arg(++marks);
    sim->broadcastEvent("yxp.v30.events.phone.primaryPhoneChangedEvent", mark);
    return TestSupport::waitUntil([&] { return manager->primaryPhone() == mark; });
}

// The returned promise may have failed; callers look at its outcome themselves. The timeout
// applies to both waits separately, so the default of 30000 ms can add up to 60000.
Promise<void> ConnectionTest::loginAndWait(int timeoutMs)
{
    // A logout ends once the server has closed the stream; a login before then is refused.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() != TVXConnectionStateDisconnecting; }, timeoutMs));
    const Promise<void> promise = manager->login();
    EXPECT_TRUE(TestSupport::waitFor(promise, timeoutMs)) << "the login did not settle";
    return promise;
}
