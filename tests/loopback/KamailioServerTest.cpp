// The loopback registrar: it challenges known users, refuses unknown ones and stops by its PID.
#include "KamailioServer.h"
#include "TestSupport.h"

#include <QUdpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Sends one hand-written SIP REGISTER over UDP on loopback and returns the status line of the
// first datagram that comes back, or an empty array after ten seconds of silence. The request
// carries no credentials, so the test sees how the registrar treats a user name before any
// password is involved, then stops the server and checks that its process is gone.
QByteArray registerReply(const KamailioServer &server, const QString &user)
{
    QUdpSocket socket;
    // Port 0 lets the system pick a free port. The bind comes before the request is built because
    // Via and Contact both name that port.
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    const QByteArray port = QByteArray::number(socket.localPort());
    const QByteArray u = user.toUtf8();
    const QByteArray request = "REGISTER sip:127.0.0.1:" + QByteArray::number(server.sipPort()) +
                               " SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 127.0.0.1:" +
                               port + ";branch=z9hG4bK-" + u +
                               "\r\n"
                               "Max-Forwards: 70\r\n"
                               "From: <sip:" +
                               u +
                               "@127.0.0.1>;tag=1\r\n"
                               "To: <sip:" +
                               u +
                               "@127.0.0.1>\r\n"
                               "Call-ID: reg-" +
                               u +
                               "@127.0.0.1\r\n"
                               "CSeq: 1 REGISTER\r\n"
                               "Contact: <sip:" +
                               u + "@127.0.0.1:" + port +
                               ">\r\n"
                               "Expires: 60\r\n"
                               "Content-Length: 0\r\n\r\n";
    socket.writeDatagram(request, QHostAddress::LocalHost, server.sipPort());
    if (!socket.waitForReadyRead(10000))
        return {};
    // Sized from the waiting datagram, since readDatagram() drops whatever does not fit the
    // buffer.
    QByteArray reply(int(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(reply.data(), reply.size());
    return reply.left(reply.indexOf("\r\n"));
}

} // namespace

TEST(KamailioServer, ChallengesKnownUsersAndRefusesOthers)
{
    KamailioServer server;
    QString error;
    ASSERT_TRUE(server.start({{"alice", "secret-alice"}}, &error)) << error.toStdString();
    EXPECT_EQ(registerReply(server, "alice").toStdString(), "SIP/2.0 401 Unauthorized");
    EXPECT_EQ(registerReply(server, "mallory").toStdString(), "SIP/2.0 403 Forbidden");

    const qint64 pid = server.pid();
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // Signal 0 delivers nothing and only looks the PID up. A child that has exited but was not
    // reaped would still be found.
    EXPECT_NE(::kill(pid_t(pid), 0), 0);
}
