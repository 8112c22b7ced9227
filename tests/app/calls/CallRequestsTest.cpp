/*
 * Drives the call, CCBS and conference controllers against a simulated server and checks which
 * requests they send, and how they handle answers, faults and events. The fixture connects a
 * client, builds a CallController on fakes for the softphone, the primary phone and call placing,
 * and turns the simulator's recorded requests into readable text. A test typically feeds records
 * in with update(), runs an operation and compares the text returned by sentRequests(), which also
 * empties the record for the next step. The last two tests withhold an answer and deliver it by
 * hand between two events, to fix the order in which the controllers merge what they read.
 */
#include "CCBSCallController.h"
#include "CallConstants.h"
#include "CallController.h"
#include "CallTestDoubles.h"
#include "CallTestSupport.h"
#include "ConferenceCallController.h"
#include "Log.h"
#include "RpcTestFixture.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Prefix = QStringLiteral("yxp.v30.requests.");
// Marks the end of a batch in sentRequests(). An operation under test that sent this request
// itself would cut its own batch short.
const QString Sentinel = QStringLiteral("yxp.v30.requests.userState.getUserName");

// The call controllers over a logged-in module and the simulator; requests are read back from the simulator.
class CallRequestsTest : public RpcTest {
protected:
    // The client has to be connected before the controller is built on its module. The controller
    // gets its settings, user and placer before any test runs, and the last call throws away the
    // requests made so far, so that a test's first sentRequests() holds only its own.
    void SetUp() override
    {
        RpcTest::SetUp();
        connectClient();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("defaults.conf")));
        settings->setValue(SIPEnabledKey, true);
        sip.name = QStringLiteral("alice");
        controller = std::make_unique<CallController>(module.data(), &sip);
        controller->setUserDefaults(settings.get());
        controller->setCurrentUser(&primary);
        controller->setPlaceCall(&placer);
        sentRequests(); // what the login sent
    }
    // The controller works on the module through a plain pointer, so it goes before the base class
    // takes the connection down. Left to the member destructors, it would outlive that step.
    void TearDown() override
    {
        controller.reset();
        RpcTest::TearDown();
    }

    // Every request the simulator got before a sentinel sent now (the stream keeps the order), as
    // "method(param, ...)" without the common prefix.
    QStringList sentRequests()
    {
        // Only the request matters here; the name it asks for is not used. Since requests arrive
        // in the order they were sent, everything sent earlier has been recorded once this one
        // shows up.
        module->getUserName();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(Sentinel).isEmpty(); }));
        QStringList out;
        for (const PbxSimulator::Request &r : sim->requests()) {
            if (r.method == Sentinel)
                break;
            QStringList params;
            // Booleans are written out as true or false and other values through toString(), so a
            // parameter without a text form appears as nothing between the commas. That is why
            // expectations such as "call.resume(c1, )" end in a comma and a blank.
            for (const QVariant &p : r.parameters)
                params.append(p.userType() == QMetaType::Bool ? (p.toBool() ? "true" : "false") : p.toString());
            out.append(QString(r.method).remove(Prefix) + "(" + params.join(", ") + ")");
        }
        // Needed for the next call: with the old sentinel still recorded, the wait would end at
        // once and the loop would stop at it, missing the newer requests.
        sim->clearRequests();
        return out;
    }

    // Members are destroyed in reverse order, so the controller goes before the fakes and settings
    // it points to, and the settings go before the directory that holds their file.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    FakeSIPController sip;
    FakePrimaryPhone primary;
    RecordingPlaceCall placer;
    std::unique_ptr<CallController> controller;
};

// The softphone's ID is "SIP/" followed by the SIP user name, so this value has to agree with the
// "alice" that SetUp() gives the fake.
const QString Soft = QStringLiteral("SIP/alice");

// Builds a call in which the softphone is the second of two peers, so that a match has to look
// through the whole list. The room is derived from the ID, for example "room-4" for call 4. Both
// keys overwrite what the caller passes in extra.
CallRecord onSoftPhone(const QString &id, const QString &state, QVariantMap extra = {})
{
    extra.insert(YXPCallKeyPeerNames, QVariantList{QStringLiteral("SIP/2001"), Soft});
    extra.insert(YXPCallKeyConferenceRoomID, QStringLiteral("room-") + id);
    return callRecord(id, state, extra);
}

} // namespace

TEST_F(CallRequestsTest, FreeingTheSoftPhoneActsByState)
{
    // Two states depend on more than the state itself: an active conference is left only by its
    // admin, and a call linked to voicemail is hung up only if the user is its caller. Each has
    // one row with the flag and one without.
    const QVariantMap admin{{YXPCallKeyConferenceAdmin, true}};
    const QVariantMap caller{{YXPCallKeyCaller, true}};
    const struct {
        CallRecord call;
        const char *request; // empty: none
    } cases[] = {
        {onSoftPhone("1", YXPCallStateHangup), ""},
        {onSoftPhone("2", YXPCallStateConnected), "call.hold(2)"},
        {onSoftPhone("3", YXPCallStateConsult), "call.hold(3)"},
        {onSoftPhone("4", YXPCallStateConferenceActive, admin), "conferencecall.leaveConference(room-4)"},
        {onSoftPhone("5", YXPCallStateConferenceActive), ""},
        {onSoftPhone("6", YXPCallStateOutgoing), "call.hangupCall(6)"},
        {onSoftPhone("7", YXPCallStateRingback), "call.hangupCall(7)"},
        {onSoftPhone("8", YXPCallStateLoginLogout), "call.hangupCall(8)"},
        {onSoftPhone("9", YXPCallStateVoicemailMain), "call.hangupCall(9)"},
        {onSoftPhone("10", YXPCallStateConferenceConsult), "call.hangupCall(10)"},
        {onSoftPhone("11", YXPCallStateVoicemailLinked, caller), "call.hangupCall(11)"},
        {onSoftPhone("12", YXPCallStateVoicemailLinked), ""},
        {onSoftPhone("13", YXPCallStateIncoming), ""},
        {onSoftPhone("14", YXPCallStateRinging), ""},
        {onSoftPhone("15", YXPCallStateParked), ""},
        {onSoftPhone("16", YXPCallStateConferenceInactive), ""},
        {onSoftPhone("17", YXPCallStateCCBS), ""},
        {onSoftPhone("18", QStringLiteral("UNKNOWN")), ""},
        {callRecord("19", YXPCallStateConnected, {{YXPCallKeyPeerNames, QVariantList{QStringLiteral("SIP/2001")}}}), ""},
    };
    // Collected in the order the calls are added, which the controller has to follow too. Sorting
    // by ID would fail, since "10" comes before "2" as text.
    QStringList expected;
    for (const auto &c : cases) {
        controller->update(c.call);
        if (*c.request)
            expected.append(QString::fromLatin1(c.request));
    }
    // A single call handles all the records at once, so the rows also show that calls needing no
    // request do not stop the others. Call 19 is connected like call 2, but the softphone is not
    // among its peers, so it is left alone.
    controller->holdOrHangupActiveSoftPhoneCalls(Soft);
    EXPECT_EQ(sentRequests(), expected);
}

TEST_F(CallRequestsTest, FreeingTheSoftPhoneOnlyForTheSoftPhone)
{
    // Stays connected through all rows: sending a hold does not change the controller's own
    // record, so each row that frees the phone finds the same call again.
    controller->update(onSoftPhone("c", YXPCallStateConnected));
    // The phone is compared exactly, including case, with the ID made from the SIP user name, and
    // the softphone must be enabled. If no phone is given, the primary phone takes its place. An
    // empty phone counts as given, so it matches nothing even when the primary phone is the
    // softphone.
    const struct {
        const char *name;
        bool sipEnabled;
        std::optional<QString> userName;
        std::optional<QString> primaryPhone;
        std::optional<QString> phoneID;
        bool frees;
    } cases[] = {
        {"softphone given", true, QStringLiteral("alice"), std::nullopt, Soft, true},
        {"softphone off", false, QStringLiteral("alice"), std::nullopt, Soft, false},
        {"no SIP user", true, std::nullopt, std::nullopt, Soft, false},
        {"lower-case prefix", true, QStringLiteral("alice"), std::nullopt, QStringLiteral("sip/alice"), false},
        {"other case", true, QStringLiteral("alice"), std::nullopt, QStringLiteral("SIP/Alice"), false},
        {"empty phone is not replaced", true, QStringLiteral("alice"), Soft, QString(), false},
        {"other phone", true, QStringLiteral("alice"), Soft, QStringLiteral("SIP/2001"), false},
        {"primary is the softphone", true, QStringLiteral("alice"), Soft, std::nullopt, true},
        {"no phone known", true, QStringLiteral("alice"), std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        settings->setValue(SIPEnabledKey, c.sipEnabled);
        sip.name = c.userName;
        primary.phone = c.primaryPhone;
        controller->holdOrHangupActiveSoftPhoneCalls(c.phoneID);
        EXPECT_EQ(sentRequests(), c.frees ? QStringList{"call.hold(c)"} : QStringList{}) << c.name;
    }
}

TEST_F(CallRequestsTest, WillPlaceCallFreesTheSoftPhoneOnlyForACallOnIt)
{
    primary.phone = Soft;
    controller->update(onSoftPhone("c", YXPCallStateConnected));
    // The phone is taken from the notification if it is text. A missing value or the number 7
    // falls back to the primary phone, which is the softphone here, so both of those rows hold the
    // call.
    const struct {
        QVariantMap userInfo;
        bool frees;
    } cases[] = {{{{"phoneID", "SIP/2001"}}, false}, {{{"phoneID", Soft}}, true}, {{}, true}, {{{"phoneID", 7}}, true}};
    for (const auto &c : cases) {
        // Switched on again for each row, so that finding it off afterwards shows the notification
        // cleared it, also in the row where no call is held.
        sip.mute = true;
        NotificationCenter::defaultCenter()->post(TVXWillPlaceCallNotification, nullptr, c.userInfo);
        EXPECT_EQ(sentRequests(), c.frees ? QStringList{"call.hold(c)"} : QStringList{}) << dump(c.userInfo);
        EXPECT_FALSE(sip.mute);
    }
}

TEST_F(CallRequestsTest, EveryRequestSendsItsMethodAndParameters)
{
    primary.phone = Soft;
    // A second call, on the softphone, reveals which operations free that phone first. In the
    // expected list a "call.hold(busy)" stands directly before the resume and before the grab from
    // the voicemail box, and nowhere else.
    controller->update(onSoftPhone("busy", YXPCallStateConnected));
    sentRequests();
    const CallRecord call = callRecord("c1", YXPCallStateConnected);
    controller->forward(call, "300");
    controller->placeConsultationCall("400", call);
    controller->hold(call);
    controller->resume(call);
    controller->hangup(call);
    controller->transfer(call, "mb1");
    controller->transfer(call);
    controller->transferToConference(call);
    controller->switchPhone(call);
    controller->monitor(call);
    controller->grabCallFromVoicemailBox(call);
    controller->play("12#", call);
    // A record without an ID is not filtered out: the request still goes to the server, with an
    // empty ID.
    controller->hold(CallRecord{});
    EXPECT_EQ(sentRequests(),
              (QStringList{"call.forward(c1, 300)", "call.placeConsultationCallWithPhone(400, , , c1)", "call.hold(c1)",
                           "call.hold(busy)", "call.resume(c1, )", "call.hangupCall(c1)", "call.transferToVoicemailBox(c1, mb1)",
                           "call.transferConsultationCall(c1)", "call.transferToConferenceConsultationCall(c1)",
                           "call.switchPhone(c1)", "call.monitor(c1)", "call.hold(busy)",
                           "call.grabVoicemailBoxCallerWithPhone(c1, )", "call.playDtmf(c1, 12#)", "call.hold()"}));

    // DTMF into a softphone call and answering on it stay local; answering elsewhere asks the server.
    sip.calls = {{"s1", QStringLiteral("soft"), std::nullopt}};
    // The fake SIP call s1 is tied to the call ID "soft", so the tone and the answer for "soft" go
    // to the SIP side under s1. "desk" has no such SIP call, and its answer becomes an accept
    // request.
    controller->update(callRecord("soft", YXPCallStateRinging));
    controller->play("5", callRecord("soft", {}));
    controller->answer(callRecord("soft", {}));
    controller->answer(callRecord("desk", {}));
    EXPECT_EQ(sentRequests(), QStringList{"call.accept(desk, )"});
    EXPECT_EQ(sip.dtmf.size(), 1);
    EXPECT_EQ(sip.answered, QStringList{"s1"});

    // Placing a call sends nothing from here; it is handed to the placer with the server as the
    // source of the number and no phone chosen, which leaves that choice to the placer.
    controller->placeCall("0301234");
    ASSERT_EQ(placer.placed.size(), 1);
    EXPECT_EQ(placer.placed.first().number, "0301234");
    EXPECT_EQ(placer.placed.first().source, TVXPhoneNumberSourceServer);
    EXPECT_FALSE(placer.placed.first().phoneID);
}

TEST_F(CallRequestsTest, FailuresAreLoggedAndChangeNothing)
{
    QStringList errors;
    const int handler = Log::addHandler(
        Log::Level::Error, [&](Log::Level, const QString &message, const char *, const char *, int) { errors.append(message); });
    sim->injectFault("yxp.v30.requests.call.hold", "no such call");
    sim->injectFault("yxp.v30.requests.ccbscall.removeAvailableCcbs", "no booking");
    sim->injectFault("yxp.v30.requests.ccbscall.ccbs", "busy subscriber is free");
    sim->injectFault("yxp.v30.requests.conferencecall.muteToConference", "no participant");
    controller->update(callRecord("c1", YXPCallStateConnected));
    // Copied after the update, so the comparison at the end shows that a refused hold leaves the
    // connected call as it was.
    const QList<CallRecord> before = controller->calls();
    CCBSCallController ccbs(module.data());
    ConferenceCallController conference(module.data());
    // Created after the controllers and the update, so only notifications caused by the failing
    // requests are counted, and there must be none.
    NotificationLog log({CallControllerCallsDidChangeNotification, CCBSCallControllerCCBSCallsDidChangeNotification,
                         ConferenceCallControllerConferenceCallsDidChangeNotification});
    controller->hold(callRecord("c1", {}));
    ccbs.removeCCBS("c1");
    ccbs.ccbs("c1");
    conference.set(true, "p1");
    // Does not end the test on a timeout, because the handler refers to the local error list and
    // has to be removed on the next line in either case. The size is then asserted before single
    // entries are read.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return errors.size() >= 4; }));
    Log::removeHandler(handler);
    ASSERT_EQ(errors.size(), 4);
    // The four lines are expected in the order of the operations above. Each starts with the text
    // of its operation, and where the server's reason is checked, it is passed on in the same
    // line.
    EXPECT_TRUE(errors.at(0).startsWith("Error holding call: ")) << errors.at(0).toStdString();
    EXPECT_TRUE(errors.at(0).contains("no such call"));
    EXPECT_TRUE(errors.at(1).startsWith("Error removing CCBS: "));
    EXPECT_TRUE(errors.at(2).startsWith("Error starting or stopping CCBS: ")) << errors.at(2).toStdString();
    EXPECT_TRUE(errors.at(2).contains("busy subscriber is free")) << errors.at(2).toStdString();
    EXPECT_TRUE(errors.at(3).startsWith("Error setting mute in conference call: "));
    EXPECT_EQ(controller->calls(), before);
    EXPECT_TRUE(log.posted.isEmpty());
}

// Each operation's failure line names the operation that sent the request as its function, as the operation's debug
// line does; never the completion that logs it.
TEST_F(CallRequestsTest, EveryFailureLineNamesItsOperation)
{
    struct Line {
        Log::Level level;
        QString message;
        QString function;
    };
    // Guards the list that the log handler fills and that the two lambdas below and the loop read
    // or clear.
    QMutex mutex;
    QList<Line> lines;
    const int handler = Log::addHandler(Log::Level::Debug,
                                        [&](Log::Level level, const QString &message, const char *, const char *function, int) {
                                            const QMutexLocker locker(&mutex);
                                            lines.append({level, message, QString::fromLatin1(function)});
                                        });
    // The loop can leave the test early through an ASSERT, so removal cannot wait for the last
    // line. Declared after the list and the mutex, the guard runs before they are destroyed, and
    // the handler never sees them gone.
    const auto removeHandler = qScopeGuard([handler] { Log::removeHandler(handler); });
    // Looks for the server's word "refused" as well as the prefix, so an unrelated error does not
    // count. The line is returned as a copy and stays valid when the lock is released and the list
    // is cleared.
    const auto errorLine = [&](const QString &prefix) -> std::optional<Line> {
        const QMutexLocker locker(&mutex);
        for (const Line &line : lines)
            if (line.level == Log::Level::Error && line.message.startsWith(prefix) && line.message.contains("refused"))
                return line;
        return std::nullopt;
    };
    // Recognises an operation's debug line by its first word, which must end in "Controller", and
    // takes the first such line. The result is empty if the operation wrote none, and the caller
    // then skips the comparison.
    const auto debugFunction = [&]() {
        const QMutexLocker locker(&mutex);
        for (const Line &line : lines)
            if (line.level == Log::Level::Debug &&
                line.message.section(QLatin1Char(' '), 0, 0).endsWith(QLatin1String("Controller")))
                return line.function;
        return QString();
    };

    primary.phone = Soft;
    CCBSCallController ccbs(module.data());
    ConferenceCallController conference(module.data());
    const CallRecord call = callRecord("c1", YXPCallStateConnected);
    // The two transfer rows share a function name but send different methods, depending on whether
    // a mailbox is given. The method therefore appears in the failure messages next to the
    // function.
    const struct {
        const char *function;
        const char *method; // without the common prefix
        std::function<void()> operation;
        const char *prefix;
    } rows[] = {
        {"forward", "call.forward", [&] { controller->forward(call, "300"); }, "Error forwarding call: "},
        {"placeConsultationCall", "call.placeConsultationCallWithPhone", [&] { controller->placeConsultationCall("400", call); },
         "Error placing consultation call: "},
        {"hold", "call.hold", [&] { controller->hold(call); }, "Error holding call: "},
        {"resume", "call.resume", [&] { controller->resume(call); }, "Error resuming call: "},
        {"hangup", "call.hangupCall", [&] { controller->hangup(call); }, "Error hanging up call: "},
        {"transfer", "call.transferToVoicemailBox", [&] { controller->transfer(call, "mb1"); },
         "Error transfering call to mailbox: "},
        {"transfer", "call.transferConsultationCall", [&] { controller->transfer(call); },
         "Error transfering consultation call: "},
        {"transferToConference", "call.transferToConferenceConsultationCall", [&] { controller->transferToConference(call); },
         "Error transfering consultation call to conference: "},
        {"switchPhone", "call.switchPhone", [&] { controller->switchPhone(call); }, "Error switching phone: "},
        {"monitor", "call.monitor", [&] { controller->monitor(call); }, "Error toggling monitor: "},
        {"grabCallFromVoicemailBox", "call.grabVoicemailBoxCallerWithPhone", [&] { controller->grabCallFromVoicemailBox(call); },
         "Error grabbing call from voicemail box: "},
        {"play", "call.playDtmf", [&] { controller->play("12#", call); }, ""},
        {"answer", "call.accept", [&] { controller->answer(call); }, "Error accepting call: "},
        {"holdOrHangupActiveSoftPhoneCalls", "call.hold",
         [&] {
             // The softphone call is added only in this row. If it were there from the start, the
             // resume and grab rows would also send a hold for it, and their log would mix two
             // operations.
             controller->update(onSoftPhone("busy", YXPCallStateConnected));
             controller->holdOrHangupActiveSoftPhoneCalls(Soft);
         },
         "Error holding call: "},
        {"ccbs", "ccbscall.ccbs", [&] { ccbs.ccbs("c1"); }, "Error starting or stopping CCBS: "},
        {"removeCCBS", "ccbscall.removeAvailableCcbs", [&] { ccbs.removeCCBS("c1"); }, "Error removing CCBS: "},
        {"set", "conferencecall.muteToConference", [&] { conference.set(true, "p1"); },
         "Error setting mute in conference call: "},
        {"fetchConferenceCalls", "conferencecall.getAllConferenceCallsInRoom", [&] { conference.fetchConferenceCalls("room1"); },
         "Error getting conference calls in room: "},
    };
    for (const auto &row : rows) {
        {
            const QMutexLocker locker(&mutex);
            // Two rows expect the same "Error holding call: " prefix, so a line left from the
            // earlier one would end the wait at once and name the wrong function.
            lines.clear();
        }
        // Set before the operation runs, so that its request is the one refused. The method gets
        // the common prefix back here.
        sim->injectFault(Prefix + QString::fromLatin1(row.method), QStringLiteral("refused"), 1);
        row.operation();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return errorLine(QString::fromLatin1(row.prefix)).has_value(); }))
            << row.function << " " << row.method;
        Log::flush();
        EXPECT_EQ(errorLine(QString::fromLatin1(row.prefix))->function, QString::fromLatin1(row.function)) << row.method;
        // Where the operation has a debug line, both name the same function.
        if (const QString debug = debugFunction(); !debug.isEmpty()) {
            EXPECT_EQ(debug, QString::fromLatin1(row.function)) << row.method;
        }
        // The result is ignored; the call waits until this row's requests have reached the
        // simulator and clears them before the next row starts.
        sentRequests();
    }
}

TEST_F(CallRequestsTest, LoginRefreshesCalls)
{
    // Off: only the known calls are fetched again.
    sim->model().calls.clear();
    const QString live = sim->scriptIncomingCall(QStringLiteral("+4930123456"), QStringList{QStringLiteral("SIP/2001")});
    sentRequests();
    // The local record is set to hangup although the server's call is ringing. Seeing it ring
    // after the login therefore shows that the state was fetched from the server.
    controller->update(callRecord(live, YXPCallStateHangup));
    // The server does not know this call. It is asked about all the same, which makes two state
    // requests, and the record keeps its hangup state.
    controller->update(callRecord("forgotten", YXPCallStateHangup));
    controller->xmppYXPModuleDidLogIn(module.data());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests("yxp.v30.requests.call.getCallState").size() == 2; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return CallProtocol(*controller->call(live)).state() == YXPCallStateRinging; }));
    EXPECT_EQ(CallProtocol(*controller->call("forgotten")).state(), YXPCallStateHangup);
    EXPECT_TRUE(sim->requests("yxp.v30.requests.call.getCallIds").isEmpty());

    // On: every call the server has is fetched.
    sim->clearRequests();
    // Started on the server and not given to update(), so the state requests for known calls would
    // not cover it.
    const QString other = sim->scriptIncomingCall(QStringLiteral("+4930999"), QStringList{QStringLiteral("SIP/2001")});
    settings->setValue(OpenCallManagerForCallsOnLaunchKey, true);
    controller->xmppYXPModuleDidLogIn(module.data());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->call(other).has_value(); }));
    // The list of calls is asked for once, and only with the setting on; the first half of the
    // test expects no such request.
    EXPECT_EQ(sim->requests("yxp.v30.requests.call.getCallIds").size(), 1);
}

TEST_F(CallRequestsTest, ConferenceAndCCBSRequests)
{
    CCBSCallController ccbs(module.data());
    ConferenceCallController conference(module.data());
    conference.hangup("p1");
    conference.leave("room1");
    conference.join("room1");
    conference.wantToTalk("c1");
    // The flag comes first in the call but second in the request, so muting off for p1 is sent as
    // "muteToConference(p1, false)". Speaking and listening are separate switches with requests of
    // their own.
    conference.set(false, "p1");
    conference.setCanListen(true, "p2");
    conference.setAllCanSpeak("room1");
    conference.setAllCanListen("room1");
    ccbs.ccbs("");
    ccbs.removeCCBS("c9");
    EXPECT_EQ(sentRequests(),
              (QStringList{"conferencecall.hangupCall(p1)", "conferencecall.leaveConference(room1)",
                           "conferencecall.joinToConference(room1, )", "conferencecall.wantToTalkToConference(c1)",
                           "conferencecall.muteToConference(p1, false)", "conferencecall.listenToConference(p2, true)",
                           "conferencecall.allCanSpeakInRoom(room1)", "conferencecall.allHearInRoom(room1)", "ccbscall.ccbs()",
                           "ccbscall.removeAvailableCcbs(c9)"}));
}

// A state answer read between two call events is merged between them: a stale answer never brings back a call that
// a later event ended.
TEST_F(CallRequestsTest, StateAnswersAndCallEventsAreMergedInTheOrderTheyWereRead)
{
    const QString getCallState = Prefix + QStringLiteral("call.getCallState");
    const QString event = QStringLiteral("yxp.v30.events.call.receiveCallState");
    // All records of P1 carry the same called number, so they differ only in their state.
    const QVariantMap called{{YXPCallKeyCalledNumber, QStringLiteral("100")}};
    controller->update(callRecord("P1", YXPCallStateRinging, called));
    // Keeps the state request open, so that the test can deliver the answer itself at a chosen
    // moment.
    sim->injectNoAnswer(getCallState, 1);
    controller->xmppYXPModuleDidLogIn(module.data()); // fetches the known call again
    ASSERT_TRUE(waitForRequests(getCallState));

    NotificationLog log({CallControllerMissedCallNotification, CallControllerCallsDidChangeNotification});
    const QXmppRpcInvokeIq other = serverEvent(event, callRecord("P2", YXPCallStateConnected));
    const QXmppRpcResponseIq stale =
        serverAnswer(sim->requests(getCallState).first().id, callRecord("P1", YXPCallStateConnected, called));
    const QXmppRpcInvokeIq ended = serverEvent(event, callRecord("P1", YXPCallStateHangup, called));
    // P1 goes from ringing to connected through the answer and then to hangup through the last
    // event. Merged after both events, the answer would leave P1 connected although it has ended.
    readInOneGo({&other, &stale, &ended});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.count(CallControllerCallsDidChangeNotification) == 3; }));
    // Comes before the final checks so that late effects have had time to show; the second count
    // of three would then reveal a fourth change.
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(CallProtocol(*controller->call("P1")).state(), YXPCallStateHangup);
    EXPECT_EQ(CallProtocol(*controller->call("P2")).state(), YXPCallStateConnected);
    EXPECT_EQ(log.count(CallControllerCallsDidChangeNotification), 3);
    EXPECT_EQ(log.count(CallControllerMissedCallNotification), 0); // it was answered before it ended
}

// The same for a room's participants: the room's list read between two participant events is merged between them.
TEST_F(CallRequestsTest, RoomAnswersAndParticipantEventsAreMergedInTheOrderTheyWereRead)
{
    ConferenceCallController rooms(module.data());
    const QString fetch = Prefix + QStringLiteral("conferencecall.getAllConferenceCallsInRoom");
    const QString event = QStringLiteral("yxp.v30.events.conferencecall.receiveConferenceCallState");
    const auto participant = [](const QString &id, const QString &state) {
        return QVariantMap{{YXPConferenceCallKeyID, id},
                           {YXPConferenceCallKeyRoomID, QStringLiteral("room-1")},
                           {YXPConferenceCallKeyState, state}};
    };
    // Without this the simulator would answer the room request by itself, and the list could not
    // be placed between the two events.
    sim->injectNoAnswer(fetch, 1);
    rooms.fetchConferenceCalls(QStringLiteral("room-1"));
    ASSERT_TRUE(waitForRequests(fetch));

    NotificationLog log({ConferenceCallControllerConferenceCallsDidChangeNotification});
    const QXmppRpcInvokeIq joined = serverEvent(event, participant("P2", YXPCallStateConnected));
    // The list holds only P1, although P2 has already joined by an event that is read earlier. P2
    // is still expected at the end, so a room's answer must not drop participants it does not
    // mention.
    const QXmppRpcResponseIq stale =
        serverAnswer(sim->requests(fetch).first().id, QVariantList{participant("P1", YXPCallStateConnected)});
    const QXmppRpcInvokeIq left = serverEvent(event, participant("P1", YXPCallStateHangup));
    readInOneGo({&joined, &stale, &left});
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return log.count(ConferenceCallControllerConferenceCallsDidChangeNotification) == 3; }));
    ASSERT_TRUE(roundTrip());
    QStringList states;
    for (const QVariantMap &record : rooms.conferenceCalls())
        states.append(ConferenceCallProtocol(record).id() + QLatin1Char(' ') + ConferenceCallProtocol(record).state());
    // P2 comes first because its event is merged before the list brings in P1. P1 keeps its place
    // when it hangs up: the record is updated to the new state and stays in the list.
    EXPECT_EQ(states, (QStringList{"P2 " + YXPCallStateConnected, "P1 " + YXPCallStateHangup}));
}
