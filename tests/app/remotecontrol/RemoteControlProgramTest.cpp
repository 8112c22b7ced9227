// Runs the real program's remote control of a shared screen in a softphone call.
#include "EventPoster.h"
#include "ProgramDesk.h"
#include "ProsodyEnvironment.h"
#include "RecordingXClient.h"
#include "RemoteControlModule.h"
#include "SettingsKeys.h"
#include "StreamLoginRules.h"
#include "TestSupport.h"

#include <QXmppOutgoingClient.h>
#include <X11/keysym.h>
#include <algorithm>

namespace {

// A call partner's client of ours on a second account (with the remote-control module), made the user's mutual
// presence subscriber through another session of the user's account.
struct RemoteControlPartner {
    explicit RemoteControlPartner(const QString &user, const QString &resource = QStringLiteral("desk"))
        : module(new RemoteControlModule(
              [](quint32 display) { return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display, nullptr); }))
    {
        ProsodyEnvironment::server().addAccount({user, QStringLiteral("secret-") + user});
        stream.addExtension(module);
        stream.connectToServer(ProsodyEnvironment::clientConfiguration(user, QStringLiteral("secret-") + user, resource));
    }
    ~RemoteControlPartner() { stream.disconnectFromServer(); }
    bool loggedIn()
    {
        return TestSupport::waitUntil([&] { return stream.isConnected(); }, 20000);
    }
    // Mutual presence subscription with the test account (its permission node is open to presence subscribers).
    bool subscribedToTheUser()
    {
        QXmppClient user;
        user.connectToServer(ProsodyEnvironment::clientConfiguration(
            QString::fromLatin1(ConnectionTest::User),
            StreamLoginRules::obscuredPassword(QString::fromLatin1(ConnectionTest::User),
                                               QString::fromLatin1(ConnectionTest::Password)),
            QStringLiteral("roster")));
        if (!TestSupport::waitUntil([&] { return user.isConnected(); }, 20000))
            return false;
        const bool subscribed = ProsodyEnvironment::subscribeToEachOther(stream, user);
        user.disconnectFromServer();
        return subscribed;
    }
    void sendRaw(const QString &xml) { stream.findChild<QXmppOutgoingClient *>()->sendData(xml.toUtf8()); }
    // A ping answered by to: what this client sent it before has been handled there.
    bool roundTrip(const QString &to) { return ProsodyEnvironment::pingRoundTrip(stream, to); }

    QXmppClient stream;
    RemoteControlModule *module;
};

} // namespace

// The user shares the screen in a softphone call with a colleague and turns on the video sidebar's remote-control
// switch: the colleague's client sees "enable", its click lands on the X display (seen by a recording client), a
// click from someone else who is no party of the call is dropped, and the colleague's "cancelremotecontrol" turns
// control off again.
TEST_F(ProgramTest, CallPartnerControlsTheSharedScreenOnlyAfterTheUserAllowsIt)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    SoftphoneRegistrar sip;
    ASSERT_TRUE(sip.start());
    sip.serve(sim.get());
    sip.farEnd->enableVideo();
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch(true, {sip.registrar.certificatePath()}));
    const QString &home = desk.home;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::AcceptCallShortcut, SettingsKeys::archiveShortcut({Qt::Key_F9, 0}));
        settings.setValue(SettingsKeys::CloseCallManagerOnMissedCall, false);
        settings.sync();
    }
    RemoteControlPartner partner(QStringLiteral("colleague"));
    ASSERT_TRUE(partner.loggedIn());
    ASSERT_TRUE(partner.subscribedToTheUser());
    RecordingXClient recorder(xvfb.displayName());
    ASSERT_TRUE(recorder.start(0, QRect(0, 0, 320, 240)));

    QMap<QString, QString> environment = sip.programEnvironment();
    Program program(home, {}, onDisplay(xvfb, environment));
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Grabbed the shortcut")) << program.log.toStdString();
    // The program's module made its node at the login: the colleague's client follows it.
    const QString user = QString::fromLatin1(ConnectionTest::User) + QStringLiteral("@localhost");
    partner.module->subscribe(user);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return program.logContains("pubSubDidCreateNode") || program.logContains("pubSubDidNotCreateNode");
    })) << program.log.toStdString();

    // A softphone call with the colleague, answered with the shortcut.
    const QString call = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/") + sip.softphone});
    sim->scriptCall(call, [](PbxCall &c) { c.jabberID = QStringLiteral("colleague@localhost"); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("OutgoingRinging"); }, 30000))
        << program.log.toStdString();
    input.tapKey(XK_F9);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("StreamsRunning"); }, 30000))
        << sip.farEnd->lastCallState().toStdString() << program.log.toStdString();
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();

    // Its interaction tab (the third button under the tile), then its screen-sharing button (right of the middle): the
    // only screen is shared at once.
    const QRect closed = windows().at(0);
    const int row = closed.top() + 22 + 74;
    const int width = (closed.width() - 2 * 6 - 3 * 4) / 4;
    const QPoint interaction(closed.left() + 6 + 2 * (width + 4) + width / 2, row + 20);
    input.moveTo(interaction);
    input.press(interaction, 1);
    input.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows().isEmpty() && windows().at(0).height() > closed.height(); }))
        << program.log.toStdString();
    bool sharing = false;
    for (const int dy : {62, 56, 68}) {
        for (const int dx : {16, 10, 22}) {
            const QPoint button(closed.left() + closed.width() / 2 + dx, row + dy);
            input.press(button, 1);
            input.release(1);
            sharing = TestSupport::waitUntil([&] { return sip.farEnd->callHasVideo(); }, 3000);
            if (sharing)
                break;
        }
        if (sharing)
            break;
    }
    ASSERT_TRUE(sharing) << program.log.toStdString();

    // The sidebar on the shared screen's right edge: its remote-control switch.
    const QRect sidebar(1024 - 234, (700 - 300) / 2, 234, 300);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return input.windowShownAt(sidebar.center()); }, 20000))
        << program.log.toStdString();
    bool enabled = false;
    for (const int dy : {247, 241, 253}) {
        input.press(QPoint(sidebar.left() + 134, sidebar.top() + dy), 1);
        input.release(1);
        enabled = TestSupport::waitUntil([&] { return !partner.module->enabledJIDs().isEmpty(); }, 5000);
        if (enabled)
            break;
    }
    ASSERT_TRUE(enabled) << program.log.toStdString();
    const QString programJID = *partner.module->enabledJIDs().begin();
    EXPECT_TRUE(programJID.startsWith(user + QLatin1Char('/'))) << programJID.toStdString();

    // Someone who is no party of the call sends a click: dropped. The colleague's click lands where the shared
    // picture shows (324, 154) of the 1920 x 1080 frame: about (100, 100) of the 1024 x 700 screen.
    RemoteControlPartner stranger(QStringLiteral("stranger"));
    ASSERT_TRUE(stranger.loggedIn());
    stranger.sendRaw(QStringLiteral("<message to='%1' type='normal'><x-tolvanex-remotecontrol "
                                    "xmlns='urn:xmpp:x-tolvanex-remotecontrol'><event type='mouse-button'><location><x>648</x>"
                                    "<y>308</y></location><button><index>0</index><action>down</action></button></event>"
                                    "</x-tolvanex-remotecontrol></message>")
                         .arg(programJID));
    ASSERT_TRUE(stranger.roundTrip(programJID));
    partner.module->send(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseDown, {324, 154}), programJID);
    partner.module->send(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseUp, {324, 154}), programJID);
    ASSERT_TRUE(recorder.waitFor([](const QList<RecordingXClient::Event> &events) {
        return std::any_of(events.begin(), events.end(), [](const auto &e) { return e.type == 5 /* ButtonRelease */; });
    })) << program.log.toStdString();
    int presses = 0;
    for (const auto &e : recorder.events())
        if (e.type == 4 /* ButtonPress */) {
            ++presses;
            EXPECT_LE((e.root - QPoint(100, 100)).manhattanLength(), 2) << e.root.x() << "," << e.root.y();
        }
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(program.logContains("Remote control message received from stranger@localhost")) << program.log.toStdString();

    // The colleague ends control: the program withdraws it.
    partner.module->send(RemoteControlEvent::commandEvent(RemoteControlEvent::CommandName::DisableRemoteControl), programJID);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return partner.module->enabledJIDs().isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("Remote control disabled.")) << program.log.toStdString();

    quitAndForgetPassword(program, home, desk.account);
}
