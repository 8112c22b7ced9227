// Runs the real program's connection: a takeover of the softphone by another client, a telephone server that goes
// away and returns, refused requests whose failure lines name the operation that sent them, a hostile stanza from
// another account, a stream extension of a late module, and the account taken from auto-provisioning.
#include "ClientContext.h"
#include "ClientModule.h"
#include "ProgramDesk.h"
#include "ServiceRegistry.h"
#include "SettingsKeys.h"
#include "TestSupport.h"

#include <QDomElement>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppPingIq.h>

namespace {

// A stream extension a module brings: it pings the server on its own and records the answers that reach it.
class PingingExtension : public QXmppClientExtension {
    Q_OBJECT
public:
    QStringList answered;
    QXmppClient *stream() { return client(); }
    QString ping()
    {
        QXmppPingIq iq;
        iq.setTo(client()->configuration().domain());
        const QString id = iq.id();
        return client()->sendPacket(iq) ? id : QString();
    }
    bool handleStanza(const QDomElement &stanza) override
    {
        if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("type")) != QLatin1String("result"))
            return false;
        if (!m_sent.contains(stanza.attribute(QStringLiteral("id"))))
            return false;
        answered.append(stanza.attribute(QStringLiteral("id")));
        return true;
    }
    QString sendPing()
    {
        const QString id = ping();
        if (!id.isEmpty())
            m_sent.append(id);
        return id;
    }

private:
    QStringList m_sent;
};

class PingingModule : public ClientModule {
public:
    const char *name() const override { return "pinging"; }
    void install(ClientContext &context) override { context.addStreamExtension(new PingingExtension); }
};

// A keep-alive period short enough for a test and long enough for a loaded machine to answer within it: the program
// counts a keep-alive still unanswered when the next one is due as the server lost.
const QString KeepAliveMs = QStringLiteral("5000");
// The bound of a wait that spans keep-alives: several periods, well past the default bound of a wait.
const int KeepAlivesWaitMs = 60000;

} // namespace

// Another client of the same user registering the softphone takes it over: the program logs out with the alert and
// stays logged out.
TEST_F(ProgramTest, AnotherClientRegisteringTheSoftphoneLogsTheProgramOut)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch(true));
    const QString &home = desk.home;
    const QString &account = desk.account;
    Program program(home, {}, {{QStringLiteral("TOLVANEX_KEEP_ALIVE_MS"), KeepAliveMs}});
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.phone.registerSipPhone")).size(), 1);
    // Well past the second after the registration's answer in which an announcement still counts as the server's
    // echo of the program's own registration: two keep-alives after the connected state, a whole period apart.
    const QString keepAlive = QStringLiteral("yxp.v30.requests.connection.keepAlive");
    const int keepAlivesAtConnected = sim->requests(keepAlive).size();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(keepAlive).size() >= keepAlivesAtConnected + 2; },
                                       KeepAlivesWaitMs))
        << program.log.toStdString();

    OtherSession other;
    ASSERT_TRUE(other.logIn(sim.get()));
    ASSERT_TRUE(other.registerSoftPhone());
    ASSERT_TRUE(program.waitForLog("Another client registered this user's softphone")) << program.log.toStdString();
    const int alert = program.log.indexOf("Another client registered this user's softphone");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", alert) > alert; }))
        << program.log.toStdString();

    quitAndForgetPassword(program, home, account);
    EXPECT_EQ(program.log.count("TVXConnectionStateConnected"), 1) << "no login after the takeover";
}

// The telephone server's RPC endpoint goes away while the XMPP server stays: the first keep-alive that fails ends the
// connected state and reports the connection as lost; the program logs in again by itself once the endpoint is back,
// running the login and the chain once.
TEST_F(ProgramTest, LostTelephoneServerIsShownAndTheProgramReturnsWhenItAnswers)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    const QString &home = desk.home;
    const QString &account = desk.account;
    Program program(home, {},
                    {{QStringLiteral("TOLVANEX_KEEP_ALIVE_MS"), KeepAliveMs},
                     {QStringLiteral("TOLVANEX_RECONNECT_MS"), QStringLiteral("400")}});
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !sim->requests(QStringLiteral("yxp.v30.requests.connection.keepAlive")).isEmpty(); },
        KeepAlivesWaitMs));

    const int stopped = program.log.size();
    sim->stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", stopped) > 0; },
                                       KeepAlivesWaitMs))
        << program.log.mid(stopped).toStdString();
    const QByteArray loss = program.log.mid(stopped, program.log.indexOf("TVXConnectionStateNone", stopped) - stopped);
    EXPECT_EQ(loss.count("Keep-alive failed"), 1) << "the first failed keep-alive ends state 2\n" << loss.toStdString();
    EXPECT_TRUE(loss.contains("TVXConnectionStateDisconnecting")) << loss.toStdString();
    const QByteArray lost = "connectionManagerDidDisconnectWithError error: com.tolvanex.Tolvanex-Client.ConnectionManager 4";
    EXPECT_TRUE(program.waitForLog(lost.constData())) << program.log.mid(stopped).toStdString();

    // Logins fail while the endpoint is away; the program keeps trying.
    const auto failures = [&] { return program.log.mid(stopped).count("xmppYXPModuleLoginDidFailWithError"); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return failures() >= 2; })) << program.log.mid(stopped).toStdString();
    ASSERT_TRUE(startSimulator());
    const int back = program.log.size();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateConnected", back) > 0; }))
        << program.log.mid(stopped).toStdString();
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.connection.login")).size(), 1);
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.voicemailList.getMailboxes")).size(), 1);

    quitAndForgetPassword(program, home, account);
}

// Requests the server refuses, answered in completions: each failure line names the operation that sent the request as
// its function, and no line of the run names "operator()".
TEST_F(ProgramTest, FailureLinesOfCompletionsNameTheirOperation)
{
    const struct {
        const char *method;
        const char *message; // the line's message starts so
        const char *function;
    } rows[] = {
        {"functionKey.getFunctionKeys", "Error getting function keys: ", "requestFunctionKeys"},
        {"phone.registerSipPhone", "Error registering SIP phone: ", "registerSIPPhone"},
        {"connection.keepAlive", "Keep-alive failed", "keepAliveTimerFired"},
    };
    for (const auto &row : rows)
        sim->injectFault(QStringLiteral("yxp.v30.requests.") + QLatin1String(row.method), QStringLiteral("refused"), 1);
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch(true));
    Program program(desk.home, {}, {{QStringLiteral("TOLVANEX_KEEP_ALIVE_MS"), KeepAliveMs}});
    for (const auto &row : rows) {
        SCOPED_TRACE(row.method);
        ASSERT_TRUE(program.waitForLog(row.message)) << program.log.toStdString();
        // "file:line function: message"
        const QRegularExpression site(QStringLiteral(" (\\S+): ") + QRegularExpression::escape(QLatin1String(row.message)));
        EXPECT_EQ(site.match(QString::fromUtf8(program.log)).captured(1), QLatin1String(row.function));
    }
    EXPECT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    EXPECT_FALSE(program.log.contains(" operator(): ")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Another account on the server sends the program a message nested 6,000 and 100,000 levels deep, with and without a
// body. The server forwards what it can (100,000 levels are beyond its stanza size limit, and its archive cannot
// store a deep message with a body); what reaches the program is skipped and its sender logged. The program stays
// connected, answers a ping within a second of the stanza's delivery, does not grow by 10 MB, and the message and
// server event after it arrive.
TEST_F(ProgramTest, DeeplyNestedStanzaFromAnotherAccountIsSkipped)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    const QString &home = desk.home;
    const QString &account = desk.account;
    Program program(home, {}, {{QStringLiteral("TOLVANEX_LOG_LEVEL"), QStringLiteral("verbose")}});
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const QString address = telephoneStreamAddress(*sim);
    ASSERT_FALSE(address.isEmpty());
    SecondAccount second(QStringLiteral("mallory"), QStringLiteral("evil"));
    ASSERT_TRUE(second.logIn());

    const QByteArray passedLine = "Stream: <message> from " + second.jid().toUtf8();
    const QByteArray skippedLine = "Skipped an incoming <message> from " + second.jid().toUtf8();
    const auto roundTrip = [&](const QByteArray &id) {
        second.ping(address, id);
        return TestSupport::waitUntil([&] { return second.wasAnswered(id); });
    };
    // Settled: what the first stanzas of the kind allocate is there before the baseline.
    second.send("<message to='" + address.toUtf8() + "' type='chat'><body>warm-up</body></message>");
    ASSERT_TRUE(roundTrip("warm-up"));
    // The program's log comes through a pipe after its answers: the warm-up's line is in before anything is counted.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(passedLine) >= 1; })) << program.log.toStdString();
    const qint64 baseline = residentKiB(program.process.processId());
    ASSERT_GT(baseline, 0);

    struct Case {
        int levels;
        bool body;
    };
    const Case cases[] = {{6000, false}, {6000, true}, {100000, false}, {100000, true}};
    int round = 0;
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.levels) + (c.body ? " levels with a body" : " levels");
        const QByteArray id = QByteArray::number(++round);
        const int mark = program.log.size();
        const int skipped = program.log.count(skippedLine);
        const int passed = program.log.count(passedLine);

        ASSERT_TRUE(second.logIn()) << name;
        second.send("<message to='" + address.toUtf8() + "' id='deep-" + id + "'>" + (c.body ? "<body>deep</body>" : "") +
                    QByteArray("<a>").repeated(c.levels) + QByteArray("</a>").repeated(c.levels) + "</message>");
        // The server is done with the stanza (forwarded, dropped, or the sender's stream closed for it) when it answers
        // the ping sent after it; the program's ping then gets its answer within a second.
        second.ping(QString::fromLatin1(ProsodyServer::Domain), "served-" + id);
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return second.wasAnswered("served-" + id) || !second.client.isConnected(); }, 60000))
            << name;
        ASSERT_TRUE(second.logIn()) << name;
        second.ping(address, "ping-" + id);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return second.wasAnswered("ping-" + id); }, 1000))
            << name << program.log.mid(mark).toStdString();
        const qint64 rss = residentKiB(program.process.processId());
        EXPECT_LT(rss - baseline, 10 * 1024) << name << ": " << baseline << " KiB, then " << rss << " KiB";

        // The server forwards 6,000 levels without a body: it reaches the program and is skipped.
        if (c.levels == 6000 && !c.body) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.count(skippedLine) == skipped + 1; }))
                << name << program.log.mid(mark).toStdString();
        }

        second.send("<message to='" + address.toUtf8() + "' type='chat'><body>after-" + id + "</body></message>");
        ASSERT_TRUE(roundTrip("after-" + id)) << name;
        // The message after it passed, and only that one: the deep one was skipped or never came.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.count(passedLine) == passed + 1; }))
            << name << program.log.mid(mark).toStdString();
        EXPECT_LE(program.log.count(skippedLine), skipped + 1) << name;
        const QString event = QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent");
        const int answers = sim->eventAnswers().size();
        sim->sendEvent(address, event, QStringLiteral("SIP/after-") + QString::fromLatin1(id));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->eventAnswers().size() > answers; })) << name;
        EXPECT_EQ(sim->eventAnswers().last().method, event);
        EXPECT_EQ(sim->eventAnswers().last().type, QStringLiteral("result")) << name;
        EXPECT_EQ(program.log.indexOf("No longer connected", mark), -1) << name << program.log.mid(mark).toStdString();
        EXPECT_EQ(program.process.state(), QProcess::Running) << name << crashReports(home);
        std::printf("%s: %s, resident memory %+lld KiB\n", name.c_str(),
                    program.log.count(skippedLine) > skipped ? "skipped" : "not forwarded by the server", rss - baseline);
    }

    quitAndForgetPassword(program, home, account);
}

TEST_F(ProgramTest, ModuleInstalledAfterTheConnectionManagerGetsItsStreamExtensionAtTheNextLogin)
{
    ClientContext &context = ClientContext::program();
    ASSERT_EQ(ServiceRegistry::connectionManager(), manager.get());
    ASSERT_TRUE(loginAndWait().isFulfilled());

    // The module comes while logged in: its extension waits for the next login's stream.
    context.installModule(std::make_unique<PingingModule>());
    auto *extension = context.findStreamExtension<PingingExtension>();
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->stream(), nullptr);

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_EQ(extension->stream(), manager->stream());
    EXPECT_EQ(manager->stream()->findExtension<PingingExtension>(), extension);
    // It is on the stream for real: the server's answer to its own request reaches it.
    const QString id = extension->sendPing();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return extension->answered.contains(id); }));
}

// The account pane of a program without an account asks the auto-provisioning service (started on demand) and
// takes the account from the dictionary an answer names. The service's requests go to a responder on loopback and
// its interface list is given (test-only variables): the multicast itself is tested in a network of its own.
TEST_F(ProgramTest, AccountPaneTakesTheAccountFromTheProvisioningAnswer)
{
    QTcpServer http;
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
    const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>LoginID</key><string>4711</string><key>ServerName</key><string>pbx.example.test</string>"
                             "</dict></plist>\n";
    QObject::connect(&http, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = http.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, plist] {
                if (!socket->peek(4096).contains("\r\n\r\n"))
                    return;
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(plist.size()) +
                              "\r\nConnection: close\r\n\r\n" + plist);
                socket->disconnectFromHost();
            });
        }
    });
    QUdpSocket responder;
    ASSERT_TRUE(responder.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QList<QByteArray> requests;
    QObject::connect(&responder, &QUdpSocket::readyRead, [&] {
        while (responder.hasPendingDatagrams()) {
            QByteArray datagram(int(responder.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress sender;
            quint16 port = 0;
            datagram.truncate(int(responder.readDatagram(datagram.data(), datagram.size(), &sender, &port)));
            requests.append(datagram);
            responder.writeDatagram("SIP/2.0 200 OK\r\nContent-Length: 40\r\n\r\nhttp://127.0.0.1:" +
                                        QByteArray::number(http.serverPort()) + "/tolvanex.plist\r\n",
                                    sender, port);
        }
    });

    const QString home = desk.quietHome(); // no account
    Program program(home, {},
                    {{QStringLiteral("TOLVANEX_PROVSCOUT_TARGET"), QStringLiteral("127.0.0.1:%1").arg(responder.localPort())},
                     {QStringLiteral("TOLVANEX_PROVSCOUT_INTERFACES"), QStringLiteral("eth0,192.0.2.10,00:1c:42:0a:0b:0c")}});
    ASSERT_TRUE(program.waitForLog("The preferences window shows the pane Account.")) << program.log.toStdString();
    const auto provisioned = [&] {
        const Settings settings = programSettings(home);
        return settings.stringForKey(SettingsKeys::UserName) == QLatin1String("4711") &&
               settings.stringForKey(SettingsKeys::ServerName) == QLatin1String("pbx.example.test");
    };
    ASSERT_TRUE(TestSupport::waitUntil(provisioned, 30000)) << program.log.toStdString();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().contains("User-Agent: Tolvanex BQC (Linux) v1.0\r\n")) << requests.first().constData();
    EXPECT_TRUE(requests.first().contains("192.0.2.10:"));
    EXPECT_TRUE(requests.first().contains("01C42ABC"));
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
}

#include "ConnectionProgramTest.moc"
