/*
 * Runs one XMPP server around all tests of an executable and offers helpers that act on it through
 * real client sessions. Accounts collect in the environment while test files register; SetUp
 * starts the server with them and publishes it in running, where the static helpers find it. Those
 * that need the server therefore work only between SetUp and TearDown.
 */
#include "ProsodyEnvironment.h"

#include "TestSupport.h"

#include <QXmppClient.h>
#include <QXmppOutgoingClient.h>
#include <QXmppRosterManager.h>

namespace {

// installed is set at registration, running only once the server has started.
ProsodyEnvironment *installed = nullptr;
ProsodyServer *running = nullptr;

} // namespace

// Test files that each register share one environment: one with alice and one with bob give a
// server with both. Accounts must be added before SetUp, which reads the list once.
ProsodyEnvironment *ProsodyEnvironment::install(QList<ProsodyServer::Account> accounts)
{
    if (!installed) {
        installed = new ProsodyEnvironment(std::move(accounts));
        ::testing::AddGlobalTestEnvironment(installed); // GoogleTest owns it
    } else {
        installed->m_accounts += accounts;
    }
    return installed;
}

ProsodyServer &ProsodyEnvironment::server()
{
    Q_ASSERT(running);
    return *running;
}

void ProsodyEnvironment::SetUp()
{
    m_server = std::make_unique<ProsodyServer>();
    QString error;
    // FAIL returns from SetUp, so running stays null after a failed start.
    if (!m_server->start(m_accounts, &error))
        FAIL() << "Prosody did not start: " << error.toStdString();
    running = m_server.get();
}

void ProsodyEnvironment::TearDown()
{
    // Cleared before the server is destroyed, so the pointer does not outlive its object.
    running = nullptr;
    m_server.reset();
}

QXmppConfiguration ProsodyEnvironment::clientConfiguration(const QString &user, const QString &password, const QString &resource)
{
    QXmppConfiguration config;
    config.setHost(QString::fromLatin1(ProsodyServer::Host));
    config.setPort(server().ports().c2s);
    config.setDomain(QString::fromLatin1(ProsodyServer::Domain));
    config.setUser(user);
    config.setPassword(password);
    config.setResource(resource);
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setAutoReconnectionEnabled(false);
    // The test server's own certificates are the trusted ones here, as required TLS needs a chain
    // the client accepts.
    config.setCaCertificates(server().certificates());
    return config;
}

bool ProsodyEnvironment::pingRoundTrip(QXmppClient &stream, const QString &to, int timeoutMs)
{
    // The counter gives each ping its own id (rt1, rt2, ...), so a late answer to a ping that
    // timed out cannot pass for the answer to this one.
    static int pings = 0;
    const QString id = QStringLiteral("rt%1").arg(++pings);
    bool answered = false;
    // Connected before the ping is sent, so the answer cannot be missed.
    const auto connection = QObject::connect(&stream, &QXmppClient::iqReceived, &stream, [&](const QXmppIq &iq) {
        if (iq.id() == id)
            answered = true;
    });
    stream.findChild<QXmppOutgoingClient *>()->sendData(
        QStringLiteral("<iq type='get' id='%1' to='%2'><ping xmlns='urn:xmpp:ping'/></iq>").arg(id, to).toUtf8());
    const bool ok = TestSupport::waitUntil([&] { return answered; }, timeoutMs);
    // The handler refers to local variables and must be gone before they are.
    QObject::disconnect(connection);
    return ok;
}

bool ProsodyEnvironment::subscribeToEachOther(QXmppClient &a, QXmppClient &b, int timeoutMs)
{
    auto *aRoster = a.findExtension<QXmppRosterManager>();
    auto *bRoster = b.findExtension<QXmppRosterManager>();
    // Until a roster has arrived its entries say nothing about existing subscriptions, and the
    // checks below would misjudge them.
    if (!aRoster || !bRoster ||
        !TestSupport::waitUntil([&] { return aRoster->isRosterReceived() && bRoster->isRosterReceived(); }, timeoutMs))
        return false;
    using Item = QXmppRosterIq::Item;
    // Whether roster's user receives the presence of bare.
    const auto follows = [](QXmppRosterManager *roster, const QString &bare) {
        const Item::SubscriptionType type = roster->getRosterEntry(bare).subscriptionType();
        return type == Item::To || type == Item::Both;
    };
    // The asker's request is answered by the other side once it arrives; a request the other side already granted
    // is answered by the server and never arrives there.
    const auto ask = [&](QXmppClient &asker, QXmppClient &answerer) {
        auto *askerRoster = asker.findExtension<QXmppRosterManager>();
        auto *answererRoster = answerer.findExtension<QXmppRosterManager>();
        const QString askerBare = asker.configuration().jidBare();
        const QString answererBare = answerer.configuration().jidBare();
        if (follows(askerRoster, answererBare))
            return true;
        // Context of the connection: when ask returns, its destruction removes the handler, which
        // refers to locals and would otherwise go on accepting requests.
        QObject guard;
        QObject::connect(answererRoster, &QXmppRosterManager::subscriptionReceived, &guard, [&](const QString &bare) {
            if (bare == askerBare)
                answererRoster->acceptSubscription(bare);
        });
        askerRoster->subscribe(answererBare);
        return TestSupport::waitUntil([&] { return follows(askerRoster, answererBare); }, timeoutMs);
    };
    // ask waits for the asker's roster alone. After ask(b, a) the roster of b can show Both while
    // that of a still shows To, so both are awaited here.
    const auto mutual = [&] {
        return aRoster->getRosterEntry(b.configuration().jidBare()).subscriptionType() == Item::Both &&
               bRoster->getRosterEntry(a.configuration().jidBare()).subscriptionType() == Item::Both;
    };
    return ask(a, b) && ask(b, a) && TestSupport::waitUntil(mutual, timeoutMs);
}

// Every waiting step gets the full timeout: with 20000 ms the login, the rosters, the two requests
// and the final check may take 100 s together.
bool ProsodyEnvironment::makeContacts(const ProsodyServer::Account &a, const ProsodyServer::Account &b, int timeoutMs)
{
    QXmppClient first;
    QXmppClient second;
    first.connectToServer(clientConfiguration(a.user, a.password, QStringLiteral("contacts")));
    second.connectToServer(clientConfiguration(b.user, b.password, QStringLiteral("contacts")));
    const bool made = TestSupport::waitUntil([&] { return first.isConnected() && second.isConnected(); }, timeoutMs) &&
                      subscribeToEachOther(first, second, timeoutMs);
    first.disconnectFromServer();
    second.disconnectFromServer();
    return made;
}
