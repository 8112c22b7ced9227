#include "ProsodyEnvironment.h"

#include "TestSupport.h"

#include <QXmppClient.h>
#include <QXmppOutgoingClient.h>

namespace {

ProsodyEnvironment *installed = nullptr;
ProsodyServer *running = nullptr;

} // namespace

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
    if (!m_server->start(m_accounts, &error))
        FAIL() << "Prosody did not start: " << error.toStdString();
    running = m_server.get();
}

void ProsodyEnvironment::TearDown()
{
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
    config.setCaCertificates(server().certificates());
    return config;
}

bool ProsodyEnvironment::pingRoundTrip(QXmppClient &stream, const QString &to, int timeoutMs)
{
    static int pings = 0;
    const QString id = QStringLiteral("rt%1").arg(++pings);
    bool answered = false;
    const auto connection = QObject::connect(&stream, &QXmppClient::iqReceived, &stream, [&](const QXmppIq &iq) {
        if (iq.id() == id)
            answered = true;
    });
    stream.findChild<QXmppOutgoingClient *>()->sendData(
        QStringLiteral("<iq type='get' id='%1' to='%2'><ping xmlns='urn:xmpp:ping'/></iq>").arg(id, to).toUtf8());
    const bool ok = TestSupport::waitUntil([&] { return answered; }, timeoutMs);
    QObject::disconnect(connection);
    return ok;
}
