// Runs the real program's call windows and dial window: links handed over, calls ringing on the desk phone, the
// call window's buttons and tabs; scripts reading call states.
#include "DesktopSession.h"
#include "ProgramDesk.h"
#include "SettingsKeys.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <X11/keysym.h>
#include <optional>

namespace {

// A call window's tab buttons: the row of four under the 22-point title bar and the window's 74-point tiles, 6
// points in, 4 apart.
QPoint tabButton(const QRect &window, int tiles, int index)
{
    const int row = window.top() + 22 + 74 * tiles;
    const int width = (window.width() - 2 * 6 - 3 * 4) / 4;
    return {window.left() + 6 + index * (width + 4) + width / 2, row + 20};
}

void click(TrayStandIn &pointer, QPoint at)
{
    pointer.moveTo(at);
    pointer.press(at, 1);
    pointer.release(1);
}

// The server's call to number, once there is one (a test makes one).
QString serverCallTo(PbxSimulator &sim, const QString &number)
{
    QString id;
    TestSupport::waitUntil([&] {
        for (const PbxCall &call : std::as_const(sim.model().calls))
            if (call.calledNumber == number)
                id = call.id;
        return !id.isEmpty();
    });
    return id;
}

// The quick access bar window's frame once it is shown and has held still (it fits itself to its bar's rows).
std::optional<QRect> settledBar(XvfbServer &xvfb, Program &program)
{
    if (!shownQuickAccessBar(xvfb, program))
        return std::nullopt;
    return settledWindow(xvfb, QString::fromLatin1(TVXQuickAccessBarWindowController::Title));
}

// The states the call windows titled a call with, in order.
QStringList titlesOf(const Program &program, const QString &callID)
{
    QStringList titles;
    const QByteArray prefix = "Call " + callID.toUtf8() + " is titled ";
    for (int at = program.log.indexOf(prefix); at >= 0; at = program.log.indexOf(prefix, at + 1)) {
        const int from = at + prefix.size();
        titles.append(QString::fromUtf8(program.log.mid(from, program.log.indexOf(".\n", from) - from)));
    }
    return titles;
}

// The user dials Robin Miller (2002) from the bar's dial field, Robin answers, and the user consults Sam Carter (2003)
// by the call window's Consult tab: the held call and the consultation, in one window.
struct Consultation {
    QString held;
    QString consulted;
    QRect window;
};

std::optional<Consultation> consultFromADialledCall(ProgramDesk &desk, Program &program, PbxSimulator &sim)
{
    TrayStandIn &input = *desk.input;
    const std::optional<QRect> bar = shownQuickAccessBar(desk.xvfb, program);
    if (!bar)
        return std::nullopt;
    if (!typeIntoDialField(input, program, {XK_r, XK_o},
                           [&](int mark) { return program.log.indexOf("The dial field offers", mark) > 0; }))
        return std::nullopt;
    if (!callTheOfferedNumber(input, sim).endsWith(QLatin1String("2002")))
        return std::nullopt;
    Consultation consultation;
    consultation.held = serverCallTo(sim, QStringLiteral("2002"));
    sim.scriptRemoteAnswer(consultation.held);
    const auto windows = [&] { return desk.xvfb.shownWindows(QStringLiteral("Call")); };
    const QByteArray connected = "Call " + consultation.held.toUtf8() + " is titled Active Call.";
    // The window is titled before the X server maps it.
    if (!program.waitForLog(connected.constData()) || !TestSupport::waitUntil([&] { return windows().size() == 1; }))
        return std::nullopt;

    // Consult opens the tab whose number field (under the buttons' row) takes the number.
    const QRect closed = windows().at(0);
    click(input, tabButton(closed, 1, 0));
    if (!TestSupport::waitUntil([&] { return windows().size() == 1 && windows().at(0).height() > closed.height(); }))
        return std::nullopt;
    click(input, QPoint(closed.left() + 40, tabButton(closed, 1, 0).y() + 20 + 3 + 6 + 11));
    for (const unsigned long key : {XK_2, XK_0, XK_0, XK_3, XK_Return})
        input.tapKey(key);
    consultation.consulted = serverCallTo(sim, QStringLiteral("2003"));
    const QByteArray consulting = "Call " + consultation.held.toUtf8() + " is titled Consult.";
    if (consultation.consulted.isEmpty() || !program.waitForLog(consulting.constData()) ||
        !TestSupport::waitUntil([&] { return windows().size() == 1; }))
        return std::nullopt;
    consultation.window = windows().at(0);
    return consultation;
}

} // namespace

// A tel: link handed over by a second instance fills the dial window; scripts read the server's record of a call over
// the bus, and get the script errors for an empty or non-text call ID.
TEST_F(ProgramTest, LinksFillTheDialWindowAndScriptsReadCallStates)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    const QString &home = desk.home;
    const QString &account = desk.account;
    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();

    Program second(home, {QStringLiteral("tel:+1-23-456;ext=5")});
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_TRUE(program.waitForLog("Dial window shows +1-23-456")) << program.log.toStdString();
    EXPECT_TRUE(program.logContains("tel URL: extension ignored: ext=5"));
    EXPECT_FALSE(program.logContains("Dial window dials"));

    const QString callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    QDBusInterface client(QString::fromLatin1(SingleInstance::ServiceName), QString::fromLatin1(SingleInstance::ObjectPath),
                          QString::fromLatin1(SingleInstance::ServiceName));
    // Asynchronous: the simulator answers in this process's event loop.
    const auto ask = [&](const QVariant &argument) {
        QDBusPendingCall pending = client.asyncCall(QStringLiteral("GetCallState"), argument);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return pending.isFinished(); })) << program.log.toStdString();
        return QDBusMessage(pending.reply());
    };
    const QDBusMessage state = ask(callID);
    ASSERT_EQ(state.type(), QDBusMessage::ReplyMessage) << state.errorMessage().toStdString();
    const QVariantMap record = qdbus_cast<QVariantMap>(state.arguments().value(0));
    EXPECT_EQ(record.value(QString(YXPCallKeyID)).toString(), callID);
    EXPECT_FALSE(record.value(QString(YXPCallKeyState)).toString().isEmpty());
    EXPECT_EQ(record.value(QString(YXPCallKeyCallerNumber)).toString(), QStringLiteral("0301234567"));

    // An unknown call: the failure is logged and the answer is empty.
    const QDBusMessage unknown = ask(QStringLiteral("no-such-call"));
    ASSERT_EQ(unknown.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(qdbus_cast<QVariantMap>(unknown.arguments().value(0)).isEmpty());
    EXPECT_TRUE(program.waitForLog("Error getting call state: ")) << program.log.toStdString();

    const QDBusMessage empty = ask(QString());
    EXPECT_EQ(empty.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(empty.errorName(), SingleInstance::scriptErrorName(-1703));
    const QDBusMessage number = ask(QVariant::fromValue(QDBusVariant(42)));
    EXPECT_EQ(number.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(number.errorName(), SingleInstance::scriptErrorName(-1700));

    quitAndForgetPassword(program, home, account);
}

// A call rings on the desk phone: a call window shows at the top right of the screen, a second one below it, both
// leaving the keyboard focus where it was; the hang-up button of the first rejects its call; the missed call's
// window offers the call back, which places the call the call window's way and closes that window, so the others
// move up.
TEST_F(ProgramTest, IncomingCallsShowCallWindowsThatActOnTheirCalls)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    const QString &home = desk.home;
    const QString &account = desk.account;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::CloseCallManagerOnMissedCall, false);
        settings.sync();
    }
    Program program(home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };
    // Another application has the keyboard focus, and keeps it while call windows come up.
    const unsigned long typing = xvfb.focusNewWindow(QRect(0, 0, 200, 100));
    ASSERT_NE(typing, 0UL);
    ASSERT_EQ(xvfb.focusedWindow(), typing);

    const QString first = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();
    const QRect one = windows().at(0);
    EXPECT_EQ(one.topLeft(), QPoint(1024 - one.width() - 20, 20));
    EXPECT_GE(one.width(), 300);
    const QString second = sim->scriptIncomingCall(QStringLiteral("0307654321"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 2; })) << program.log.toStdString();
    EXPECT_EQ(windows().at(0), one);
    EXPECT_EQ(windows().at(1).topLeft(), QPoint(one.x(), one.bottom() + 1 + 5));
    EXPECT_EQ(xvfb.focusedWindow(), typing);

    // Ringing on the desk phone only: the big hang-up button on its socket at the tile's right, under the 22-point
    // title bar.
    const QPoint button(one.right() - 37 + 1, one.top() + 22 + 37);
    pointer.press(button, 1);
    pointer.release(1);
    const QString hangup = QStringLiteral("yxp.v30.requests.call.hangupCall");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(hangup).isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->requests(hangup).at(0).parameters.value(0), first);

    // Missed, the call keeps its window, whose accept button (the same place) calls back.
    const QByteArray missed = "checkMissedCall missed call: " + first.toUtf8();
    ASSERT_TRUE(program.waitForLog(missed.constData())) << program.log.toStdString();
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    pointer.press(button, 1);
    pointer.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(placeCall).isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(sim->requests(placeCall).at(0).parameters.value(0).toString().endsWith(QLatin1String("1234567")));
    // The called-back call's window is gone; the second call moved up; the new outgoing call is below it.
    const QByteArray moved = "Call manager window 0 shows call " + second.toUtf8();
    EXPECT_TRUE(program.waitForLog(moved.constData())) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 2; })) << program.log.toStdString();

    quitAndForgetPassword(program, home, account);
}

// A call rings while another application has the keyboard focus: the pointer resting on the call window's first tab
// button shows the button's title, then its tool tip under the pointer, without a click into the window.
TEST_F(ProgramTest, ACallWindowShowsItsToolTipsWithoutTakingTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const unsigned long typing = xvfb.focusNewWindow(QRect(0, 0, 200, 100));
    ASSERT_NE(typing, 0UL);
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };
    sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();

    // A tool tip shows 16 points under the pointer: there, below the buttons, the window is dark, the tip light.
    const QPoint redirect = tabButton(windows().at(0), 1, 0);
    const QRect underPointer(redirect + QPoint(8, 21), QSize(30, 3));
    const auto lit = [&] {
        const QImage image = xvfb.grab(underPointer);
        int light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                light += qGray(image.pixel(x, y)) > 160;
        return light * 2 > image.width() * image.height();
    };
    ASSERT_FALSE(lit());
    desk.input->moveTo(redirect);
    desk.input->moveTo(redirect + QPoint(1, 1));
    EXPECT_TRUE(TestSupport::waitUntil(lit)) << program.log.toStdString();
    EXPECT_EQ(xvfb.focusedWindow(), typing);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A call rings on the desk phone; the user disconnects from the tray menu: the call ends for the program and its window
// goes (no live buttons for a call it can no longer act on). Connected again, the server's still ringing call is
// shown again.
TEST_F(ProgramTest, ACallWindowGoesWithTheConnectionAndComesBackWithIt)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };
    const QString call = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();

    ASSERT_TRUE(chooseConnectItem(program, *desk.input)) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateNone")) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return windows().isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->callState(call), YXPCallStateRinging);

    const int mark = int(program.log.size());
    ASSERT_TRUE(chooseConnectItem(program, *desk.input)) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateConnected", mark) > 0; }))
        << program.log.mid(mark).toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.mid(mark).toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// On a 1280×800 screen a first start puts the quick access bar window across the top, its buttons in one row from the
// middle of the screen to its right edge: a call that rings opens its window beside or below the bar's title bar and
// buttons, never over them, and a click on a bar button just after the call rang reaches that button, not the call
// window.
TEST_F(ProgramTest, ACallWindowNeverOpensOverTheBarsButtons)
{
    const QSize screen(1280, 800);
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay(screen));
    ASSERT_NO_FATAL_FAILURE(desk.startTray(QRect(0, screen.height() - 24, 24, 24)));
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    openQuickAccessBarAtLaunch(desk.home);
    XvfbServer &xvfb = desk.xvfb;
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const std::optional<QRect> bar = settledBar(xvfb, program);
    ASSERT_TRUE(bar && bar->top() < 20 && bar->width() == screen.width()) << program.log.toStdString();
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };

    const QString call = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();
    const QRect window = windows().at(0);
    EXPECT_FALSE(window.intersects(*bar)) << "call window " << window.x() << "," << window.y() << " " << window.width() << "x"
                                          << window.height() << ", bar down to " << bar->bottom();
    EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(window));

    // The bar's buttons, 66 points apart, follow its status, dial and redirect parts; Conferences is the ninth.
    const int mark = int(program.log.size());
    click(*desk.input, QPoint(bar->left() + 646 + 8 * 66, bar->top() + TVXThemeWindow::TitlebarHeight + 2 + 33));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return program.log.indexOf("Bar button of VXConferencesViewControllerWindow pressed.", mark) > 0;
    })) << program.log.mid(mark).toStdString();
    EXPECT_EQ(sim->callState(call), YXPCallStateRinging);
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.call.hangupCall")).isEmpty());

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A call rings on the user's softphone and its call window answers it by its accept button, whether the server
// announces the call before the softphone's INVITE arrives (the INVITE comes later, and no other announcement), the
// INVITE comes first, or the call rings on the desk phone too (announced at once, and again with the same state
// once the softphone rings): the softphone takes the call.
TEST_F(ProgramTest, ASoftphoneCallIsAnsweredByItsCallWindowsAcceptButton)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay());
    ASSERT_NO_FATAL_FAILURE(desk.startTray());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    SoftphoneRegistrar sip;
    ASSERT_NO_FATAL_FAILURE(desk.logInWithSoftphone(sip, sim.get()));
    Program program(desk.home, {}, onDisplay(xvfb, sip.programEnvironment()));
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const QString softphone = QStringLiteral("SIP/") + sip.softphone;
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };

    enum class Order { AnnouncedFirst, InviteFirst, AnnouncedTwice };
    for (const Order order : {Order::AnnouncedFirst, Order::InviteFirst, Order::AnnouncedTwice}) {
        SCOPED_TRACE(int(order));
        const int mark = int(program.log.size());
        QString callID;
        if (order == Order::InviteFirst) {
            callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {softphone});
        } else if (order == Order::AnnouncedTwice) {
            callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {softphone, QStringLiteral("SIP/2001")});
        } else {
            // The window shows the call while the softphone has none yet: only the big hang-up.
            callID = sim->scriptIncomingCallBeforeInvite(QStringLiteral("0301234567"), softphone);
            const QByteArray shown = "Call " + callID.toUtf8() + " shows the buttons hang up.";
            ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf(shown, mark) > 0; }))
                << program.log.mid(mark).toStdString();
            ASSERT_TRUE(sim->scriptInviteSoftphone(callID));
        }
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("OutgoingRinging"); }, 30000))
            << program.log.mid(mark).toStdString();
        const QByteArray offered = "Call " + callID.toUtf8() + " shows the buttons accept, small hang up.";
        ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf(offered, mark) > 0 && windows().size() == 1; }))
            << program.log.mid(mark).toStdString();

        // Accept: the left button of the pair on the tile's socket, under the 22-point title bar.
        const QRect window = windows().at(0);
        click(pointer, QPoint(window.right() - 70, window.top() + 22 + 38));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->callState(callID) == YXPCallStateConnected; }, 30000))
            << program.log.mid(mark).toStdString();
        EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.call.accept")).isEmpty())
            << "answered on the softphone, not by the server";

        sim->scriptRemoteHangup(callID);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                const QString state = sip.farEnd->lastCallState();
                return windows().isEmpty() && (state == QLatin1String("End") || state == QLatin1String("Released"));
            },
            30000))
            << program.log.mid(mark).toStdString();
    }

    quitAndForgetPassword(program, desk.home, desk.account);
    // The program rings itself: the SIP stack, given no ring tone, does not try to ring (and complain that it has none
    // where it finds a sound card).
    EXPECT_FALSE(program.logContains("startRingtone")) << program.logLine("startRingtone").toStdString();
    EXPECT_FALSE(program.logContains("without a ringtone to play")) << program.logLine("without a ringtone").toStdString();
}

// A call rings on the desk phone: the second tab button of its call window (the voicemail one, granted by the
// server) opens the mailbox tab under the buttons, and a click on the user's mailbox there sends the ringing call
// into it.
TEST_F(ProgramTest, CallWindowTabButtonSendsTheRingingCallToTheMailbox)
{
    sim->model().permissions.append(YXPPermissionYXIProvScoutisioning);
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };
    const QString call = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();
    const QRect closed = windows().at(0);

    // The row of four tab buttons under the 22-point title bar and the 74-point tile, 6 points in, 4 apart.
    const int row = closed.top() + 22 + 74;
    const int width = (closed.width() - 2 * 6 - 3 * 4) / 4;
    const QPoint voicemail(closed.left() + 6 + width + 4 + width / 2, row + 20);
    pointer.moveTo(voicemail);
    pointer.press(voicemail, 1);
    pointer.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows().isEmpty() && windows().at(0).height() > closed.height(); }))
        << program.log.toStdString();

    // The mailbox list fills the tab, 3 points under the buttons' row; its first line is the user's mailbox.
    const QPoint mailbox(closed.left() + closed.width() / 2, row + 40 + 3 + 10);
    pointer.press(mailbox, 1);
    pointer.release(1);
    const QString transfer = QStringLiteral("yxp.v30.requests.call.transferToVoicemailBox");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(transfer).isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->requests(transfer).at(0).parameters.value(0), call);
    EXPECT_EQ(sim->requests(transfer).at(0).parameters.value(1), QStringLiteral("mb1"));

    // Quitting at once may leave the server's answer behind; the request itself reached the server.
    quitAndForgetPassword(program, desk.home, desk.account);
    EXPECT_FALSE(program.logContains("destroyed before the request was sent")) << program.log.toStdString();
}

// Robin dialled, Sam consulted, the two joined in a conference by the call window's Conference button: the window
// never says the held call is parked on the way, and the leader's End Conference ends the room and closes the window.
TEST_F(ProgramTest, AConsultationJoinedInAConferenceIsEndedByEndConference)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    const std::optional<Consultation> consultation = consultFromADialledCall(desk, program, *sim);
    ASSERT_TRUE(consultation) << program.log.toStdString();
    const QString robin = consultation->held;

    click(*desk.input, tabButton(consultation->window, 2, 1));
    const QByteArray conference = "Call " + robin.toUtf8() + " is titled Conference.";
    ASSERT_TRUE(program.waitForLog(conference.constData())) << program.log.toStdString();
    EXPECT_TRUE(sim->callState(consultation->consulted).isEmpty()); // ended: the server forgets it
    EXPECT_FALSE(titlesOf(program, robin).contains(QStringLiteral("Call On Hold")))
        << titlesOf(program, robin).join(", ").toStdString();

    // End Conference is the big button of the conference's tile, the window's first. The server's refusal is logged
    // and the conference goes on; the next press ends it for everybody and closes the window.
    const QRect window = desk.xvfb.shownWindows(QStringLiteral("Call")).value(0);
    const QPoint endConference(window.right() - 37 + 1, window.top() + 22 + 37);
    const QString hangup = QStringLiteral("yxp.v30.requests.conferencecall.hangupCall");
    sim->injectFault(hangup, QStringLiteral("room is busy"), 1);
    click(*desk.input, endConference);
    EXPECT_TRUE(program.waitForLog("Error hanging up conference call: ")) << program.log.toStdString();
    EXPECT_TRUE(program.logContains(": room is busy")) << program.log.toStdString();
    EXPECT_EQ(desk.xvfb.shownWindows(QStringLiteral("Call")).size(), 1);
    click(*desk.input, endConference);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(hangup).size() == 2; })) << program.log.toStdString();
    for (const auto &request : sim->requests(hangup))
        EXPECT_EQ(request.parameters.value(0), robin);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Call")).isEmpty(); }))
        << program.log.toStdString();
    EXPECT_TRUE(sim->callState(robin).isEmpty());

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Robin dialled, Sam consulted, Robin handed over to Sam by the call window's Transfer button: both calls end and the
// window closes without ever saying the held call is parked.
TEST_F(ProgramTest, AConsultationTransferredNeverShowsAParkedCall)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    const std::optional<Consultation> consultation = consultFromADialledCall(desk, program, *sim);
    ASSERT_TRUE(consultation) << program.log.toStdString();

    click(*desk.input, tabButton(consultation->window, 2, 0));
    const QString transfer = QStringLiteral("yxp.v30.requests.call.transferConsultationCall");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(transfer).isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Call")).isEmpty(); }))
        << program.log.toStdString();
    EXPECT_TRUE(sim->callState(consultation->held).isEmpty()); // both ended: the server forgets them
    EXPECT_TRUE(sim->callState(consultation->consulted).isEmpty());
    EXPECT_FALSE(titlesOf(program, consultation->held).contains(QStringLiteral("Call On Hold")))
        << titlesOf(program, consultation->held).join(", ").toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}
