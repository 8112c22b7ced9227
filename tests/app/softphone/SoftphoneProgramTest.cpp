// Runs the real program's softphone against a registrar on loopback: registered at launch and unregistered at quit;
// registered again after a reconnect from the tray and a restart of the XMPP server.
#include "Credentials.h"
#include "Keychain.h"
#include "ProgramDesk.h"

#include "ProsodyEnvironment.h"
#include "TestSupport.h"
#include <QRegularExpression>

namespace {

// After the log's mark, the program reaches state 2; the position of that line, or -1.
int reachesConnected(Program &program, int mark)
{
    if (!TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateConnected", mark) > 0; }, 90000))
        return -1;
    return program.log.indexOf("TVXConnectionStateConnected", mark);
}

// Since the line at connected, the program has not left state 2.
bool stayedConnected(Program &program, int connected)
{
    return connected > 0 && program.log.indexOf("TVXConnectionState", connected + 1) < 0;
}

} // namespace

// The softphone of the real program registers at the registrar the server names, whose certificate it trusts
// through TOLVANEX_CA_CERTIFICATES; the server's calls on it ring there, and quitting unregisters it.
TEST_F(ProgramTest, SoftphoneRegistersAtTheServersRegistrarAndUnregistersOnQuit)
{
    SoftphoneRegistrar sip;
    ASSERT_NO_FATAL_FAILURE(desk.logInWithSoftphone(sip, sim.get()));
    const QString &home = desk.home;
    const QString &account = desk.account;
    Program program(home, {}, sip.programEnvironment());
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    ASSERT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.phone.registerSipPhone")).size(), 1);
    ASSERT_TRUE(sip.softphoneRings(sim.get())) << program.log.toStdString();
    // The sound files stand in for a sound card: no line warns that calls have no sound, while they ring or before.
    EXPECT_FALSE(
        QRegularExpression(QStringLiteral("(warning|error) +\\[[^\\n]*sound ?card"), QRegularExpression::CaseInsensitiveOption)
            .match(QString::fromUtf8(program.log))
            .hasMatch())
        << program.log.toStdString();

    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    EXPECT_FALSE(program.log.contains(sip.password.toUtf8()));

    // The registrar no longer knows the softphone: it unregistered (a softphone gone without that would still be
    // looked up, and the call would fail otherwise).
    sip.farEnd->call(sip.softphone, {});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallErrorCode() == 404; }, 30000))
        << sip.farEnd->lastCallState().toStdString() << " " << sip.farEnd->lastCallErrorCode();
    Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), account);
}

// The user disconnects and connects again from the tray, and the XMPP server restarts under the running program:
// each time the program comes back to state 2 with its softphone registered (a call for it rings there) and stays
// connected. Opening the tray menu, the first window, does not load an OpenGL stack.
TEST_F(ProgramTest, TrayReconnectAndXmppServerRestartEndConnectedWithTheSoftphoneRegistered)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({640, 480}));
    XvfbServer &xvfb = desk.xvfb;
    ASSERT_NO_FATAL_FAILURE(desk.startTray(QRect(0, 240 - 12, 24, 24)));
    TrayStandIn &tray = *desk.input;
    SoftphoneRegistrar sip;
    ASSERT_NO_FATAL_FAILURE(desk.logInWithSoftphone(sip, sim.get()));
    const QString &home = desk.home;
    const QString &account = desk.account;
    Program program(home, {}, onDisplay(xvfb, sip.programEnvironment()));
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.dockedCount() == 1 && tray.iconMapped(); }))
        << program.log.toStdString();

    int mark = program.log.size();
    ASSERT_TRUE(chooseConnectItem(program, tray)) << program.log.mid(mark).toStdString(); // Disconnect
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", mark) > 0; }))
        << program.log.mid(mark).toStdString();
    EXPECT_FALSE(mapsLibrary(program, "libLLVM")) << "the tray menu loaded an OpenGL stack";
    mark = program.log.size();
    ASSERT_TRUE(chooseConnectItem(program, tray)) << program.log.mid(mark).toStdString(); // Connect
    int connected = reachesConnected(program, mark);
    ASSERT_GT(connected, 0) << program.log.mid(mark).toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("onRegistration status: 2 code: 200", mark) > 0; }))
        << program.log.mid(mark).toStdString();
    EXPECT_TRUE(sip.softphoneRings(sim.get())) << program.log.mid(mark).toStdString();
    EXPECT_TRUE(stayedConnected(program, connected)) << program.log.mid(mark).toStdString();

    mark = program.log.size();
    ProsodyServer &server = ProsodyEnvironment::server();
    const ProsodyPorts ports = server.ports();
    QString error;
    sim.reset();
    server.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", mark) > 0; }))
        << program.log.mid(mark).toStdString();
    ASSERT_TRUE(server.start(accounts(), &error, ports)) << error.toStdString();
    ASSERT_TRUE(startSimulator());
    sip.serve(sim.get());
    connected = reachesConnected(program, mark);
    ASSERT_GT(connected, 0) << program.log.mid(mark).toStdString();
    EXPECT_TRUE(sip.softphoneRings(sim.get())) << program.log.mid(mark).toStdString();
    EXPECT_TRUE(stayedConnected(program, connected)) << program.log.mid(mark).toStdString();

    quitAndForgetPassword(program, home, account);
}
