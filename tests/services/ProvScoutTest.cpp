// The auto-provisioning probe. Its pure parts as tables (MAC text, interface list, answers, message); then, in a
// network namespace of the test's own, the real probe with a fake responder on a veth interface (multicast routed
// there) and a loopback HTTP server serving property lists; then the service executable through ProvScoutOperation.
#include "ProvScout.h"
#include "HelperService.h"
#include "PropertyList.h"
#include "ProvScoutOperation.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

QByteArray xmlPlist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

const QByteArray DictionaryPlist =
    xmlPlist("<dict><key>LoginID</key><string>1234</string><key>ServerName</key><string>pbx.example.com</string>"
             "<key>ServerPort</key><integer>5222</integer></dict>");
// A well-formed property list whose top level is an array. It parses, so what makes it unusable is
// its type alone.
const QByteArray ArrayPlist = xmlPlist("<array><string>1234</string></array>");

// A small HTTP server on loopback: GET path gives the body stored for it, anything else 404.
class PlistServer : public QObject {
public:
    PlistServer()
    {
        // Port 0 lets the system pick a free port, which url() then reads back from the server.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several pieces, so the bytes are collected per
                    // socket until the blank line that ends the headers.
                    QByteArray &buffer = buffers[socket];
                    buffer += socket->readAll();
                    if (!buffer.contains("\r\n\r\n"))
                        return;
                    // The second word of the request line is the path: "GET /dict.plist HTTP/1.1"
                    // gives "/dict.plist".
                    const QByteArray path = buffer.split(' ').value(1);
                    ++requests;
                    // An unknown path yields an empty body here. The status is decided by
                    // contains(), so a file stored with an empty body would still be answered with
                    // 200.
                    const QByteArray body = files.value(path);
                    const QByteArray status = files.contains(path) ? "200 OK" : "404 Not Found";
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // The socket closes only after the pending bytes are written, so the answer
                    // goes out whole.
                    socket->disconnectFromHost();
                    // This ends the life of the buffer reference taken above, so it must stay the
                    // last use of it.
                    buffers.remove(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QByteArray url(const QByteArray &path) const { return "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + path; }

    QTcpServer server;
    QHash<QByteArray, QByteArray> files;
    QHash<QTcpSocket *, QByteArray> buffers;
    int requests = 0;
};

// Runs ip with arguments; true when it succeeded.
bool ip(const QStringList &arguments)
{
    // A failure is reported with the tool's own error text. The false result lets callers stop
    // with ASSERT_TRUE instead of going on with a half-made network.
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        ADD_FAILURE() << "ip " << arguments.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace

// --- pure parts ---

TEST(ProvScoutText, MACText)
{
    // Each byte is written in upper-case hex without a leading zero, so 00 1c 42 0a 0b 0c becomes
    // 0, 1C, 42, A, B, C, joined as "01C42ABC". The text can thus be shorter than twelve
    // characters.
    const struct {
        QByteArray mac;
        const char *text;
    } rows[] = {
        {QByteArray::fromHex("001c420a0b0c"), "01C42ABC"},
        {QByteArray::fromHex("3c17541a2b9f"), "3C17541A2B9F"},
        {QByteArray::fromHex("ffffffffffff"), "FFFFFFFFFFFF"},
        {QByteArray::fromHex("010203040506"), "123456"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ProvScout::MACText(row.mac), QString::fromLatin1(row.text)) << row.text;
}

TEST(ProvScoutText, InterfaceList)
{
    using E = ProvScout::AddressEntry;
    // Link entries carry a MAC and IPv4 entries an address, and the two are matched by interface
    // name. An interface is listed once per IPv4 address. The all-zero MAC of lo and the empty one
    // of eth1 both give an empty MAC text, but their addresses are still listed.
    const QList<E> entries{
        {"lo", E::Link, {}, QByteArray(6, '\0')}, {"eth0", E::Link, {}, QByteArray::fromHex("001c420a0b0c")},
        {"lo", E::IPv4, "127.0.0.1", {}},         {"eth0", E::IPv4, "192.168.1.20", {}},
        {"eth0", E::IPv4, "192.168.1.21", {}},    {"wlan0", E::Link, {}, QByteArray::fromHex("3c17541a2b9f")}, // no IPv4: nothing
        {"tun0", E::IPv4, "10.8.0.2", {}},                                                                     // no MAC
        {"eth1", E::Link, {}, QByteArray()},      {"eth1", E::IPv4, "172.16.0.3", {}},
    };
    const QList<ProvScoutInterface> expected{
        {"lo", "", "127.0.0.1"},      {"eth0", "01C42ABC", "192.168.1.20"},
        {"eth0", "", "192.168.1.21"}, // the MAC goes to the first address only: one request per interface
        {"tun0", "", "10.8.0.2"},     {"eth1", "", "172.16.0.3"},
    };
    EXPECT_EQ(ProvScout::interfacesFrom(entries), expected);
}

TEST(ProvScoutText, Answers)
{
    // Only the part after the last blank line counts, or the whole datagram when there is none.
    // White space at its end is dropped, but a blank at its start spoils it. In the fourth row
    // "first" is therefore passed over and "last.plist" is taken, without its trailing blank and
    // tab.
    const struct {
        QByteArray datagram;
        const char *url; // empty: ignored
    } rows[] = {
        {"SIP/2.0 200 OK\r\nCSeq: 1 SUBSCRIBE\r\n\r\nhttp://10.0.0.1/p/a.plist\r\n", "http://10.0.0.1/p/a.plist"},
        {"NOTIFY sip:x SIP/2.0\r\n\r\nhttps://prov.example.com:8443/x.plist", "https://prov.example.com:8443/x.plist"},
        {"http://10.0.0.1/whole.plist", "http://10.0.0.1/whole.plist"},
        {"A\r\n\r\nfirst\r\n\r\nhttp://10.0.0.1/last.plist \t\r\n", "http://10.0.0.1/last.plist"},
        {"SIP/2.0 200 OK\r\n\r\n http://10.0.0.1/a.plist", ""}, // a blank before the address
        {"SIP/2.0 200 OK\r\n\r\nHTTP://10.0.0.1/a.plist", ""},  // begins with "http", exactly
        {"SIP/2.0 200 OK\r\n\r\nhttpx://10.0.0.1/a.plist", ""}, // no http or https scheme
        {"SIP/2.0 200 OK\r\n\r\nhttp:///nohost", ""},
        {"SIP/2.0 200 OK\r\n\r\nhttp://10.0.0.1/a b", ""},      // no valid URL
        {"SIP/2.0 200 OK\r\n\r\nhttp://10.0.0.1/\xff\xfe", ""}, // no UTF-8
        {"SIP/2.0 200 OK\r\n\r\n", ""},
        {"", ""},
        {"SIP/2.0 200 OK\r\n\r\nhttp://10.0.0.1/a.plist\r\n\r\n", ""}, // the last part is empty
    };
    for (const auto &row : rows) {
        const auto url = ProvScout::answerURL(row.datagram);
        // An empty text has the terminating zero as its first character, which makes this false
        // and selects the check for no result.
        if (*row.url)
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromLatin1(row.url)) << row.datagram.constData();
        else
            EXPECT_FALSE(url) << row.datagram.constData();
    }
    // The address is valid in form but 16 characters longer than the limit, so its size alone must
    // get it refused.
    EXPECT_FALSE(ProvScout::answerURL("http://10.0.0.1/" + QByteArray(ProvScout::MaxDatagramBytes, 'a')));

    // The fallback to an empty map turns a failed parse into an ordinary mismatch, where
    // dereferencing an empty optional would be undefined.
    EXPECT_EQ(ProvScout::configurationFrom(DictionaryPlist).value_or(QVariantMap()).value("LoginID"), "1234");
    EXPECT_FALSE(ProvScout::configurationFrom(ArrayPlist));
    EXPECT_FALSE(ProvScout::configurationFrom("not a property list"));
    EXPECT_FALSE(ProvScout::configurationFrom({}));
}

TEST(ProvScoutText, RequestTimeOut)
{
    // Only finite numbers are taken as asked, and they are then held between the two limits: -5 is
    // raised to MinTimeout and 1e9 lowered to MaxTimeout. A missing value, text (even "30"), a
    // boolean, NaN and infinity all give the default of 15 seconds.
    const struct {
        QVariant asked;
        double seconds;
    } rows[] = {
        {QVariant(), 15.0},
        {15.0, 15.0},
        {7.5, 7.5},
        {3, 3.0},
        {QStringLiteral("30"), 15.0},
        {QStringLiteral("soon"), 15.0},
        {true, 15.0},
        {qQNaN(), 15.0},
        {qInf(), 15.0},
        {0.0, ProvScout::MinTimeout},
        {-5, ProvScout::MinTimeout},
        {1e9, ProvScout::MaxTimeout},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ProvScout::requestTimeout(row.asked), row.seconds) << row.asked.toString().toStdString();
}

TEST(ProvScoutText, MessageFromTheTemplate)
{
    const QString messageTemplate = ProvScout::messageTemplate();
    ASSERT_FALSE(messageTemplate.isEmpty());
    for (const char *placeholder : {"#USER-AGENT#", "#LOCAL-IP#", "#LOCAL-MAC#", "#LOCAL-PORT#"})
        EXPECT_TRUE(messageTemplate.contains(QLatin1String(placeholder))) << placeholder;
    // The blank line ends the SIP headers. Without it the receiver could not tell that the request
    // is complete.
    EXPECT_TRUE(messageTemplate.endsWith(QLatin1String("\r\n\r\n")));

    // The user agent carries a line break on purpose. The break must be dropped and the rest kept,
    // so that "X-Evil: 1" ends up inside the User-Agent value and does not become a header line.
    const QString message = ProvScout::message(messageTemplate, QStringLiteral("Tolvanex BQC (Linux) v1.0\r\nX-Evil: 1"),
                                               {"eth0", "01C42ABC", "192.168.1.20"}, 40123);
    // The placeholders are the template's only use of '#', so none left means that each was
    // replaced.
    EXPECT_FALSE(message.contains(QLatin1Char('#')));
    EXPECT_TRUE(message.contains(QLatin1String("User-Agent: Tolvanex BQC (Linux) v1.0X-Evil: 1\r\n")))
        << "no header can be smuggled in through the user agent";
    EXPECT_TRUE(message.contains(QLatin1String("192.168.1.20:40123")));
    EXPECT_TRUE(message.contains(QLatin1String("01C42ABC")));
    EXPECT_EQ(ProvScout::headerSafe(QString(1000, QLatin1Char('a'))).size(), ProvScout::MaxUserAgentLength);
}

// --- the probe on a network of the test's own ---

namespace {

// These are the bytes of the first row in the MAC text test, so requests from this interface must
// carry "01C42ABC".
const QString Mac = QStringLiteral("00:1c:42:0a:0b:0c");

// The responder, its records and the HTTP server are new for each test, but the interfaces live in
// the network namespace and stay from one test to the next. The loopback-only test therefore has
// to run before a test that calls makeNetwork().
class ProvScoutNetwork : public ::testing::Test {
protected:
    // Runs again for the derived service suite, when the veth pair may already exist, which is why
    // tvx0 and tvx1 are let through along with lo. Any other interface suggests a real machine,
    // whose network these tests must not change.
    static void SetUpTestSuite()
    {
        // Only ever in a namespace of our own: nothing but a loopback interface there at first.
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces())
            if (interface.name() != QLatin1String("lo") && interface.name() != QLatin1String("tvx0") &&
                interface.name() != QLatin1String("tvx1"))
                s_isolated = false;
    }

    void SetUp() override
    {
        if (!s_isolated)
            GTEST_SKIP() << "not in a network namespace of its own (run through ctest: tests/env/in-netns)";
        ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
    }

    // One veth pair: tvx0 (the MAC above, two IPv4 addresses, the multicast route) and its peer tvx1 (no address).
    void makeNetwork()
    {
        // The pair is left in place by earlier tests, and adding it a second time would fail.
        if (QNetworkInterface::interfaceFromName(QStringLiteral("tvx0")).isValid())
            return;
        ASSERT_TRUE(ip({"link", "add", "tvx0", "type", "veth", "peer", "name", "tvx1"}));
        ASSERT_TRUE(ip({"link", "set", "tvx0", "address", Mac}));
        ASSERT_TRUE(ip({"addr", "add", "10.77.0.1/24", "dev", "tvx0"}));
        ASSERT_TRUE(ip({"addr", "add", "10.77.0.2/24", "dev", "tvx0"}));
        ASSERT_TRUE(ip({"link", "set", "tvx0", "up"}));
        // A veth end has a carrier only while its peer is up too, so tvx1 is raised although it
        // has no address.
        ASSERT_TRUE(ip({"link", "set", "tvx1", "up"}));
        // Sends multicast out through tvx0. The namespace has no default route that would cover
        // the group's address.
        ASSERT_TRUE(ip({"route", "add", "224.0.0.0/4", "dev", "tvx0"}));
    }

    // The fake responder: in the SIP multicast group on tvx0; answers each request with answer (when set), as a
    // SIP server does: to the port the request's Via names, which must be the port it came from.
    void startResponder()
    {
        ASSERT_TRUE(responder.bind(QHostAddress(QHostAddress::AnyIPv4), ProvScout::MulticastPort,
                                   QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        // Joined on tvx0 by name, as otherwise the system would choose the interface itself.
        ASSERT_TRUE(responder.joinMulticastGroup(QHostAddress(QString::fromLatin1(ProvScout::MulticastGroup)),
                                                 QNetworkInterface::interfaceFromName(QStringLiteral("tvx0"))));
        QObject::connect(&responder, &QUdpSocket::readyRead, [this] {
            // One readyRead may stand for several datagrams, and Qt does not signal again while
            // some are left unread, so the loop empties the socket.
            while (responder.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = responder.receiveDatagram();
                received.append(datagram.data());
                // The sender is kept so that a test can leave the answer empty and reply later by
                // itself, as the time-out test does.
                lastSender = datagram.senderAddress();
                lastSenderPort = quint16(datagram.senderPort());
                lastNamedPort = namedPort(datagram.data());
                EXPECT_EQ(lastNamedPort, lastSenderPort) << "the request names another port than its socket's";
                // With no answer set, the request is only recorded and the probe is left to run
                // into its time-out.
                if (!answer.isEmpty())
                    responder.writeDatagram(answer, lastSender, lastNamedPort);
            }
        });
    }

    // The port of the request's Via header; 0 without one.
    static quint16 namedPort(const QByteArray &request)
    {
        static const QRegularExpression via(QStringLiteral("^Via: SIP/2.0/UDP [0-9.]+:([0-9]+)[;\\r]"),
                                            QRegularExpression::MultilineOption);
        return quint16(via.match(QString::fromUtf8(request)).captured(1).toUInt());
    }

    QUdpSocket responder;
    QList<QByteArray> received;
    QByteArray answer;
    QHostAddress lastSender;
    quint16 lastSenderPort = 0;
    quint16 lastNamedPort = 0;
    PlistServer http;
    // Set to false once and never back, and shared with the derived service suite.
    static inline bool s_isolated = true;
};

// The blank line after the headers is what sets the body apart for the probe, so the body given
// here is the text it examines as an address.
QByteArray sipAnswer(const QByteArray &body)
{
    return "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.77.0.1\r\nCSeq: 1 SUBSCRIBE\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TEST_F(ProvScoutNetwork, LoopbackOnlyHostEndsAtOnceWithoutSending)
{
    // The missing network is this test's whole condition, so it skips itself if an earlier test or
    // repetition has made it.
    if (QNetworkInterface::interfaceFromName(QStringLiteral("tvx0")).isValid())
        GTEST_SKIP() << "the test network is made already";
    ProvScout scout;
    // The outer optional tells whether the callback was called, the inner one whether it brought a
    // configuration. "Answered with none" and "not answered yet" thus stay distinct.
    std::optional<std::optional<QVariantMap>> reply;
    scout.getConfiguration(QStringLiteral("Tolvanex BQC (Linux) v1.0"), 15.0, [&](const auto &config) { reply = config; });
    // No event loop has run since the request, so the callback must have been called from within
    // getConfiguration itself.
    ASSERT_TRUE(reply.has_value()) << "answered at once";
    EXPECT_FALSE(*reply);
    EXPECT_EQ(scout.sentCount(), 0);
    EXPECT_FALSE(scout.isBusy());
}

TEST_F(ProvScoutNetwork, AnswersWithTheDictionaryAnAnswerNames)
{
    makeNetwork();
    startResponder();
    http.files.insert("/dict.plist", DictionaryPlist);
    http.files.insert("/array.plist", ArrayPlist);

    // The flag says whether the answer should be used, and it also picks the time-out: 10 seconds
    // for a usable answer, but half a second for the others, which can only end that way. The
    // second row differs from the first in having no line break after the address.
    const struct {
        const char *name;
        QByteArray answer;
        bool dictionary;
    } rows[] = {
        {"dictionary", sipAnswer(http.url("/dict.plist") + "\r\n"), true},
        {"https-style letters, plain http", sipAnswer(http.url("/dict.plist")), true},
        {"blank before the address", sipAnswer(" " + http.url("/dict.plist") + "\r\n"), false},
        {"array property list", sipAnswer(http.url("/array.plist") + "\r\n"), false},
        {"missing file", sipAnswer(http.url("/none.plist") + "\r\n"), false},
        {"no address", sipAnswer(""), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so that the request count and first() below refer to this row's
        // probe.
        received.clear();
        answer = row.answer;
        ProvScout scout;
        std::optional<std::optional<QVariantMap>> reply;
        // Unused answers leave the request to its time-out.
        scout.getConfiguration(QStringLiteral("Tolvanex BQC (Linux) v1.0"), row.dictionary ? 10.0 : 0.5,
                               [&](const auto &config) { reply = config; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return reply.has_value(); }));
        // Stops the test on a mismatch, because the lines below dereference the inner optional for
        // rows that expect a dictionary.
        ASSERT_EQ(reply->has_value(), row.dictionary);
        if (row.dictionary) {
            EXPECT_EQ((*reply)->value("LoginID"), "1234");
            EXPECT_EQ((*reply)->value("ServerName"), "pbx.example.com");
        }
        // Two IPv4 addresses on the one interface with a MAC: one request, with the first address and the MAC text.
        EXPECT_EQ(scout.sentCount(), 1);
        ASSERT_EQ(received.size(), 1);
        const QByteArray request = received.first();
        EXPECT_TRUE(request.contains("10.77.0.1:")) << request.constData();
        // The second address must not show up anywhere: it has no MAC text of its own, so no
        // request is sent for it.
        EXPECT_FALSE(request.contains("10.77.0.2"));
        EXPECT_TRUE(request.contains("01C42ABC"));
        EXPECT_TRUE(request.contains("User-Agent: Tolvanex BQC (Linux) v1.0\r\n"));
    }
}

TEST_F(ProvScoutNetwork, OneRequestAtATimeEachWithItsOwnTimeOut)
{
    makeNetwork();
    startResponder();
    http.files.insert("/dict.plist", DictionaryPlist);
    ProvScout scout;

    // A second request while one runs: none at once; the first goes on.
    std::optional<std::optional<QVariantMap>> first, second;
    // No answer is set yet, so this request stays open until its 0.3 seconds are over, which
    // leaves room for the second call to find the probe busy.
    scout.getConfiguration(QStringLiteral("UA"), 0.3, [&](const auto &config) { first = config; });
    scout.getConfiguration(QStringLiteral("UA"), 0.3, [&](const auto &config) { second = config; });
    // The refusal comes from within the call, before any event loop has run, and the first request
    // must be untouched by it.
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_FALSE(first.has_value());
    EXPECT_TRUE(scout.isBusy());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(*first);

    // A request answered early; the next request outlives the first one's time-out, and ends with its own answer.
    answer = sipAnswer(http.url("/dict.plist"));
    std::optional<std::optional<QVariantMap>> early, later;
    scout.getConfiguration(QStringLiteral("UA"), 0.3, [&](const auto &config) { early = config; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return early.has_value(); }));
    ASSERT_TRUE(*early);
    // Silences the responder, so that the next request stays open until the timer below answers
    // it.
    answer.clear();
    // A request without a usable time-out waits the default 15 s.
    scout.getConfiguration(QStringLiteral("UA"), qQNaN(), [&](const auto &config) { later = config; });
    // NaN falls back to the default of 15.0 seconds, which the probe holds as 15000 milliseconds.
    EXPECT_EQ(scout.timeoutMs(), 15000);
    // The responder answers only after the early request's time-out would have ended.
    bool answered = false;
    // The early request's time-out was 300 ms, so a timer left running from it would fire before
    // these 600 ms are over. The later request would then end without a dictionary and with
    // answered still false.
    QTimer::singleShot(600, [&] {
        answered = true;
        // By now the responder has recorded the later request, so the address and port are those
        // of the socket now waiting, not of the early one.
        responder.writeDatagram(sipAnswer(http.url("/dict.plist")), lastSender, lastNamedPort);
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return later.has_value(); }));
    EXPECT_TRUE(answered) << "not ended by the early request's time-out";
    EXPECT_TRUE(*later);
}

// --- the service, started on demand, through the program's operation ---

namespace {

// Adds the real service process to the test network: the operation asks the service, and the
// service sends the request that the fixture's responder records.
class ProvScoutService : public ProvScoutNetwork {
protected:
    void SetUp() override
    {
        ProvScoutNetwork::SetUp();
        // A skip in the base class returns only from the base SetUp, so without this check the
        // set-up would go on and change the network of the machine.
        if (IsSkipped())
            return;
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Gives the test a runtime directory of its own, meant to keep its service socket apart
        // from that of a service already running for the user.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // The requester is static and so shared by all operations in the process, which is why
        // TearDown puts an empty one back.
        ProvScoutOperation::setRequester(ProvScoutOperation::serviceRequester());
        makeNetwork();
        startResponder();
        http.files.insert("/dict.plist", DictionaryPlist);
    }
    void TearDown() override
    {
        ProvScoutOperation::setRequester({});
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    // The process id of the service listening now (from its socket's peer credentials), or 0.
    qint64 servicePid()
    {
        // Needs a service that is listening already: this only connects and does not start one.
        // The kernel supplies the process id of the other end, so the service has no part in
        // reporting it.
        QLocalSocket socket;
        socket.connectToServer(HelperServiceConnection::socketPath(QString::fromLatin1(ProvScoutOperation::ServiceName)));
        if (!socket.waitForConnected(5000))
            return 0;
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
            return 0;
        return credentials.pid;
    }

    QTemporaryDir runtime;

private:
    QByteArray m_oldRuntime;
};

} // namespace

TEST_F(ProvScoutService, TheOperationGetsTheDictionaryFromTheService)
{
    answer = sipAnswer(http.url("/dict.plist") + "\r\n");
    ProvScoutOperation operation;
    EXPECT_TRUE(operation.userAgent().startsWith(QLatin1String("Tolvanex BQC (Linux) v")));
    EXPECT_EQ(operation.timeout(), 15.0);
    operation.start();
    // The 20 seconds lie above the operation's own 15, so even a request that times out would
    // finish here and fail on the missing configuration below, not on the wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return operation.isFinished(); }, 20000));
    ASSERT_TRUE(operation.config());
    EXPECT_EQ(operation.config()->value("ServerName"), "pbx.example.com");
    // The integer in the property list has to survive the way from the service process back to the
    // operation.
    EXPECT_EQ(operation.config()->value("ServerPort").toInt(), 5222);
    ASSERT_EQ(received.size(), 1);
    // Shows that the user agent set in this process reaches the wire unchanged through the
    // service.
    EXPECT_TRUE(received.first().contains("User-Agent: " + operation.userAgent().toUtf8() + "\r\n"));
}

TEST_F(ProvScoutService, TheOperationEndsAtOnceWhenTheServiceDiesOrCannotStart)
{
    // No answer comes: the service waits for its time-out, and dies on the way.
    ProvScoutOperation operation;
    operation.setTimeout(120.0);
    operation.start();
    // A recorded request proves that the service is running and has sent its message. Since no
    // answer is set, it is now waiting, which is the state in which it should be killed.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return received.size() == 1; }, 20000));
    const qint64 pid = servicePid();
    // Zero stands for a failed lookup, and kill() with 0 would signal the test's own process
    // group, so the check must come before it.
    ASSERT_GT(pid, 0);
    // SIGKILL can't be caught, so the service has no chance to send a last reply. The operation
    // has to notice the lost connection itself.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    // Well before its own time-out (the deadline here is a sixth of it).
    ASSERT_TRUE(TestSupport::waitUntil([&] { return operation.isFinished(); }, 20000));
    EXPECT_FALSE(operation.config());

    // No service executable: none at once.
    QTemporaryDir empty;
    // Points the search for the executable at an empty directory. The earlier service was killed
    // above, so it can't answer in place of a new one.
    qputenv(HelperServiceConnection::ServicesDirVariable, empty.path().toUtf8());
    ProvScoutOperation failing;
    failing.setTimeout(120.0);
    failing.start();
    // The result is kept and asserted only after the variable is unset. An ASSERT here would
    // return early and leave the empty directory in force for later tests.
    const bool finished = TestSupport::waitUntil([&] { return failing.isFinished(); }, 20000);
    qunsetenv(HelperServiceConnection::ServicesDirVariable);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(failing.config());
}
