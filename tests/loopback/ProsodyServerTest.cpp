// The loopback server itself: TLS is required and only a client that trusts its certificate gets in.
#include "ProsodyEnvironment.h"
#include "TestSupport.h"

#include <QTcpSocket>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <gtest/gtest.h>

namespace {

// Logs in to one shared server with different credentials and trust settings, then speaks to it
// over a bare socket to see what it offers before TLS. The server is installed during static
// initialization, before any test body runs, and the tests reach it through ProsodyEnvironment, so
// an account added by one test stays for those after it.
auto *const prosody = ProsodyEnvironment::install({{"alice", "secret-alice"}, {"bob", "secret-bob"}});

struct Outcome {
    bool connected = false;
    bool sslErrors = false;
    QXmppClient::Error error = QXmppClient::NoError;
};

// Makes a single login attempt and records the client's signals in an Outcome, blocking until the
// attempt is decided.
Outcome connectAs(const QString &user, const QString &password, bool trustServer)
{
    const ProsodyServer &server = ProsodyEnvironment::server();
    QXmppConfiguration config;
    config.setHost(QString::fromLatin1(ProsodyServer::Host));
    config.setPort(server.ports().c2s);
    config.setDomain(QString::fromLatin1(ProsodyServer::Domain));
    config.setUser(user);
    config.setPassword(password);
    config.setResource(QStringLiteral("test"));
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    // Keeps each call to one attempt, so a refused login is not retried while the wait runs.
    config.setAutoReconnectionEnabled(false);
    if (trustServer)
        config.setCaCertificates(server.certificates());

    QXmppClient client;
    Outcome outcome;
    QObject::connect(&client, &QXmppClient::connected, [&] { outcome.connected = true; });
    QObject::connect(&client, &QXmppClient::sslErrors, [&](const QList<QSslError> &) { outcome.sslErrors = true; });
    QObject::connect(&client, &QXmppClient::error, [&](QXmppClient::Error e) { outcome.error = e; });
    client.connectToServer(config);
    // An sslErrors signal alone does not end the wait. After a timeout, error is still NoError,
    // which lets the untrusted-certificate test tell a refusal from silence.
    TestSupport::waitUntil([&] { return outcome.connected || outcome.error != QXmppClient::NoError; }, 15000);
    client.disconnectFromServer();
    return outcome;
}

} // namespace

TEST(ProsodyServer, ClientTrustingTheCertificateLogsInOverTls)
{
    const Outcome o = connectAs("alice", "secret-alice", true);
    EXPECT_TRUE(o.connected);
    EXPECT_FALSE(o.sslErrors);
}

TEST(ProsodyServer, ClientNotTrustingTheCertificateIsRefused)
{
    const Outcome o = connectAs("bob", "secret-bob", false);
    EXPECT_FALSE(o.connected);
    EXPECT_TRUE(o.sslErrors);
    EXPECT_NE(o.error, QXmppClient::NoError);
}

TEST(ProsodyServer, WrongPasswordIsRefusedAndAccountsCanBeAddedWhileRunning)
{
    EXPECT_FALSE(connectAs("alice", "wrong", true).connected);
    ASSERT_TRUE(ProsodyEnvironment::server().addAccount({"carol", "secret-carol"}));
    EXPECT_TRUE(connectAs("carol", "secret-carol", true).connected);
}

TEST(ProsodyServer, OffersNoLoginBeforeTls)
{
    QTcpSocket socket;
    socket.connectToHost(QString::fromLatin1(ProsodyServer::Host), ProsodyEnvironment::server().ports().c2s);
    ASSERT_TRUE(socket.waitForConnected(5000));
    // The stream element stays open, as XMPP keeps it for the whole session; the server answers
    // with its features.
    socket.write("<?xml version='1.0'?><stream:stream to='localhost' xmlns='jabber:client' "
                 "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>");
    QByteArray features;
    TestSupport::waitUntil([&] {
        // Reads inside the condition because the answer may arrive in several pieces, which are
        // collected until the closing tag shows.
        socket.waitForReadyRead(50);
        features += socket.readAll();
        return features.contains("</stream:features>");
    });
    EXPECT_TRUE(features.contains("<required/></starttls>")) << features.toStdString();
    // Means something only together with the check above, since an empty answer would pass here
    // too.
    EXPECT_FALSE(features.contains("mechanisms")) << "no SASL offered over plain text";
}
