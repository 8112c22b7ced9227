// Runs the real program's call model against the simulator.
#include "ProgramDesk.h"
#include "TestSupport.h"

// The call model lives in the program from launch: a call that rings out on the desk phone is a missed call, and a
// new login after the server's reset fetches the calls the program knows again.
TEST_F(ProgramTest, CallModelFollowsTheServersCallsAndRereadsThemAfterAReset)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    const QString &home = desk.home;
    const QString &account = desk.account;
    {
        Settings settings = programSettings(home);
        settings.setValue(QStringLiteral("OpenCallManagerForCallsOnLaunch"), false); // only the known calls
        settings.sync();
    }
    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    EXPECT_TRUE(program.logContains("Starting call control"));

    const QString missed = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(program.waitForLog("receiveCallState")) << program.log.toStdString();
    sim->scriptRingOut(missed);
    const QByteArray missedLine = "checkMissedCall missed call: " + missed.toUtf8();
    ASSERT_TRUE(program.waitForLog(missedLine.constData())) << program.log.toStdString();

    // The conference and CCBS controllers hear their events too.
    sim->scriptConferenceParticipant(QStringLiteral("room1"), QStringLiteral("Jordan Lee"), QStringLiteral("2003"));
    sim->scriptCCBSBooking(missed, QStringLiteral("AVAILABLE"));
    EXPECT_TRUE(program.waitForLog("receiveConferenceCallState")) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("receiveCCBSCallState")) << program.log.toStdString();

    const QString ringing = sim->scriptIncomingCall(QStringLiteral("0307654321"), {QStringLiteral("SIP/2001")});
    const QByteArray ringingLine = ringing.toUtf8();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(ringingLine) > 0; })) << program.log.toStdString();
    sim->clearRequests();
    sim->resetConnections();
    const auto reread = [&] {
        QStringList ids;
        for (const auto &request : sim->requests(QStringLiteral("yxp.v30.requests.call.getCallState")))
            ids.append(request.parameters.value(0).toString());
        return ids;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reread().size() == 2; })) << program.log.toStdString();
    EXPECT_EQ(reread(), (QStringList{missed, ringing}));
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.call.getCallIds")).isEmpty());

    quitAndForgetPassword(program, home, account);
}
