// The trust decision on a real TLS handshake with the loopback server's self-signed certificate.
#include "ProsodyEnvironment.h"
#include "Settings.h"
#include "TestSupport.h"
#include "TrustEvaluator.h"
#include "XmppStreamTrust.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppLogger.h>
#include <gtest/gtest.h>

namespace {

// Runs during static initialization, through the initializer of a namespace-scope variable. The
// name and password must match those in configuration().
auto *const prosody = ProsodyEnvironment::install({{"trust", "secret-trust"}});

QXmppConfiguration configuration()
{
    QXmppConfiguration config;
    config.setHost(QString::fromLatin1(ProsodyServer::Host));
    config.setPort(ProsodyEnvironment::server().ports().c2s);
    config.setDomain(QString::fromLatin1(ProsodyServer::Domain));
    config.setUser("trust");
    config.setPassword("secret-trust");
    // The tests need the TLS handshake, as that is where the certificate is presented.
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    // Connection attempts must come from connectAndWait() alone, or an extra handshake could
    // change the number of questions counted.
    config.setAutoReconnectionEnabled(false);
    return config;
}

// Counts the questions and notes the outcome signals. GoogleTest builds a new fixture for each
// test, so the flags start out false each time.
class StreamTrust : public ::testing::Test {
protected:
    QXmppClient client;
    // Declared after the client because it takes its address. Members are destroyed in reverse
    // order, so it also goes first.
    XmppStreamTrust trust{&client};
    int asked = 0;
    bool answer = false;
    bool reconnectWanted = false;
    bool rejected = false;

    void SetUp() override
    {
        // Exceptions and the setting below outlive a fixture, so one left by an earlier test would
        // answer in place of the prompt.
        TrustEvaluator::clearExceptions();
        if (qEnvironmentVariableIsSet("XMPP_LOG")) client.logger()->setLoggingType(QXmppLogger::StdoutLogging);
        Settings::standard()->removeObject(TrustEvaluator::AllowInvalidCertificatesKey);
        TrustEvaluator::setPrompt([this](const QList<QSslCertificate> &, const QString &server, const QList<QSslError> &,
                                         TrustEvaluator::Result result) {
            ++asked;
            EXPECT_EQ(server, QString::fromLatin1(ProsodyServer::Host));
            result(answer);
        });
        // Only sets a flag. The second connect is made from the wait loop and not from inside this
        // signal.
        QObject::connect(&trust, &XmppStreamTrust::userAcceptedCertificate, &client, [this] { reconnectWanted = true; });
        QObject::connect(&trust, &XmppStreamTrust::userRejectedCertificate, &client, [this] { rejected = true; });
    }
    void TearDown() override
    {
        // The prompt captures this fixture and must be gone before the fixture is.
        TrustEvaluator::setPrompt({});
        client.disconnectFromServer();
    }

    // Connects, and once more when the user accepted the certificate, as the connection's owner does.
    bool connectAndWait()
    {
        client.connectToServer(configuration());
        TestSupport::waitUntil([&] {
            // Cleared before connecting, so one acceptance leads to one further attempt.
            if (reconnectWanted) {
                reconnectWanted = false;
                client.connectToServer(configuration());
            }
            return client.isConnected() || rejected;
        }, 15000);
        return client.isConnected();
    }
};

} // namespace

TEST_F(StreamTrust, AcceptedCertificateConnectsOnTheSecondHandshakeAndIsRemembered)
{
    answer = true;
    EXPECT_TRUE(connectAndWait());
    EXPECT_EQ(asked, 1);

    QSignalSpy closed(&client, &QXmppClient::disconnected);
    client.disconnectFromServer();
    // Without this wait isConnected() could still report the old connection, and the next call
    // would return without a new handshake.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closed.count() > 0; }));
    EXPECT_TRUE(connectAndWait());
    EXPECT_EQ(asked, 1) << "the stored exception answers the next handshake";
}

TEST_F(StreamTrust, RejectedCertificateNeverAuthenticates)
{
    EXPECT_FALSE(connectAndWait());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(rejected);
}

TEST_F(StreamTrust, CertificateTrustedByTheSystemNeedsNoQuestion)
{
    // The default configuration belongs to the whole process, so it is saved here and put back at
    // the end. The checks in between are not fatal, which lets the test reach that line.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration config = saved;
    config.addCaCertificates(ProsodyEnvironment::server().certificates());
    QSslConfiguration::setDefaultConfiguration(config);
    EXPECT_TRUE(connectAndWait());
    EXPECT_EQ(asked, 0);
    QSslConfiguration::setDefaultConfiguration(saved);
}

TEST_F(StreamTrust, AllowInvalidCertificatesSkipsTheCheck)
{
    // With the setting on, the self-signed certificate is accepted without the prompt, although
    // "answer" is still false.
    Settings::standard()->setValue(TrustEvaluator::AllowInvalidCertificatesKey, true);
    EXPECT_TRUE(connectAndWait());
    EXPECT_EQ(asked, 0);
    Settings::standard()->removeObject(TrustEvaluator::AllowInvalidCertificatesKey);
}
