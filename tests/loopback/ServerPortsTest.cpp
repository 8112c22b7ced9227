// The loopback servers' ports are their own: a port another process takes between the probe that picked it and the
// server's bind is noticed, and the server ends up listening on ports of its own, never talking through another's.
#include "EnvProcess.h"
#include "KamailioServer.h"
#include "ProsodyServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A server under test, by kind: started with the ports asked for, its ports after start, and its process group.
struct Server {
    std::function<bool(quint16 firstPort, QString *error)> start;
    std::function<QList<std::pair<quint16, bool>>()> ports; // each port, and whether UDP is on it too
    std::function<qint64()> pid;
};

Server prosody(std::unique_ptr<ProsodyServer> &server)
{
    server = std::make_unique<ProsodyServer>();
    return {[&server](quint16 first, QString *error) {
                ProsodyServer::Ports ports;
                ports.c2s = first;
                return server->start({{QStringLiteral("alice"), QStringLiteral("secret-alice")}}, error, ports);
            },
            [&server] {
                const ProsodyServer::Ports &p = server->ports();
                return QList<std::pair<quint16, bool>>{{p.c2s, false}, {p.directTls, false}, {p.proxy65, false}};
            },
            [&server] { return server->pid(); }};
}

Server kamailio(std::unique_ptr<KamailioServer> &server)
{
    server = std::make_unique<KamailioServer>();
    return {[&server](quint16 first, QString *error) {
                KamailioServer::Ports ports;
                ports.sip = first;
                return server->start({{QStringLiteral("alice"), QStringLiteral("secret-alice")}}, error, ports);
            },
            [&server] {
                return QList<std::pair<quint16, bool>>{{server->sipPort(), true}, {server->tlsPort(), false}};
            },
            [&server] { return server->pid(); }};
}

// Another process's hold on a port: a TCP listener or a bound UDP socket on 127.0.0.1.
struct Hold {
    QTcpServer tcp;
    QUdpSocket udp;

    bool take(quint16 port, bool udp)
    {
        return udp ? this->udp.bind(QHostAddress(QHostAddress::LocalHost), port) : tcp.listen(QHostAddress::LocalHost, port);
    }
};

// A client that connects to a port on 127.0.0.1 again and again, as fast as it can, from its own thread (the server's
// start it runs beside blocks the test's), keeping its last few connections open; counts the connections made.
class Knocker {
public:
    explicit Knocker(quint16 port) : m_thread([this, port] { knock(port); }) {}
    ~Knocker()
    {
        m_stop = true;
        m_thread.join();
    }
    int connections() const { return m_connections; }

private:
    void knock(quint16 port)
    {
        std::deque<int> open;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        while (!m_stop) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                continue;
            }
            ++m_connections;
            open.push_back(fd);
            if (open.size() > 8) {
                ::close(open.front());
                open.pop_front();
            }
        }
        for (const int fd : open)
            ::close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

class ServerPorts : public ::testing::Test {
protected:
    void TearDown() override { EnvProcess::setPortPickedHook({}); }
};

} // namespace

// The first port a server picks is taken right after the probe (TCP, or for the registrar's SIP port UDP alone): the
// server does not take the other's listener for its own, and listens on new ports that its own process holds; the
// holder never hears from it.
TEST_F(ServerPorts, APortTakenBetweenProbeAndBindIsNoticedAndTheServerListensOnPortsOfItsOwn)
{
    const struct {
        const char *name;
        bool kamailio;
        bool udp;
    } cases[] = {
        {"Prosody, TCP taken", false, false},
        {"Kamailio, TCP taken", true, false},
        {"Kamailio, UDP taken", true, true},
    };
    for (const auto &c : cases) {
        std::unique_ptr<ProsodyServer> prosodyServer;
        std::unique_ptr<KamailioServer> kamailioServer;
        const Server server = c.kamailio ? kamailio(kamailioServer) : prosody(prosodyServer);
        Hold hold;
        quint16 held = 0;
        EnvProcess::setPortPickedHook([&](quint16 port) {
            if (!held && hold.take(port, c.udp))
                held = port;
        });
        QString error;
        ASSERT_TRUE(server.start(0, &error)) << c.name << ": " << error.toStdString();
        EnvProcess::setPortPickedHook({});
        ASSERT_NE(held, 0) << c.name;
        for (const auto &[port, udp] : server.ports()) {
            EXPECT_NE(port, held) << c.name;
            EXPECT_EQ(EnvProcess::portHolder(port, false, server.pid()), EnvProcess::PortHolder::Group) << c.name << " " << port;
            if (udp)
                EXPECT_EQ(EnvProcess::portHolder(port, true, server.pid()), EnvProcess::PortHolder::Group)
                    << c.name << " " << port;
        }
        // The held port is still the holder's, and nothing of the server's start connected to it.
        EXPECT_EQ(EnvProcess::portHolder(held, c.udp, server.pid()), EnvProcess::PortHolder::Other) << c.name;
        EXPECT_FALSE(hold.tcp.hasPendingConnections()) << c.name;
        // The server answers on its own port.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.ports().first().first);
        EXPECT_TRUE(probe.waitForConnected(10000)) << c.name;
    }
}

// A fixed port (the demo's) that another process holds is an error, not a server reached through the other's port.
TEST_F(ServerPorts, AFixedPortHeldByAnotherProcessIsAnError)
{
    for (const bool isKamailio : {false, true}) {
        std::unique_ptr<ProsodyServer> prosodyServer;
        std::unique_ptr<KamailioServer> kamailioServer;
        const Server server = isKamailio ? kamailio(kamailioServer) : prosody(prosodyServer);
        Hold hold;
        ASSERT_TRUE(hold.take(0, false));
        const quint16 held = hold.tcp.serverPort();
        QString error;
        EXPECT_FALSE(server.start(held, &error)) << isKamailio;
        EXPECT_TRUE(error.contains(QStringLiteral("another process holds TCP port %1").arg(held)) ||
                    error.contains(QStringLiteral("could not bind")))
            << error.toStdString();
        EXPECT_EQ(server.pid(), 0) << isKamailio << ": stopped";
        EXPECT_FALSE(hold.tcp.hasPendingConnections()) << isKamailio;
    }
}

// A client that connects while a server starts on a fixed port (as the demo's wait for its servers does) is no other
// process holding the port, also where the server hands the connection it accepted to a worker of its own: the
// server starts, on that port.
TEST_F(ServerPorts, AClientConnectingWhileTheServerStartsIsNoOtherHolder)
{
    for (const bool isKamailio : {false, true}) {
        std::unique_ptr<ProsodyServer> prosodyServer;
        std::unique_ptr<KamailioServer> kamailioServer;
        const Server server = isKamailio ? kamailio(kamailioServer) : prosody(prosodyServer);
        const quint16 port = EnvProcess::freePort(isKamailio);
        ASSERT_NE(port, 0);
        QString error;
        int connections = 0;
        {
            Knocker client(port);
            ASSERT_TRUE(server.start(port, &error)) << isKamailio << ": " << error.toStdString();
            connections = client.connections();
        }
        // The client was there while the server started: the start saw its connections.
        EXPECT_GT(connections, 0) << isKamailio;
        EXPECT_EQ(server.ports().first().first, port) << isKamailio;
        EXPECT_EQ(EnvProcess::portHolder(port, false, server.pid()), EnvProcess::PortHolder::Group) << isKamailio;
    }
}
