/*
 * Runs the call, conference and booking controllers against a scripted server and checks the lists
 * they build from its events. A test scripts a server event or calls a controller, then polls the
 * controller until the expected state shows, because requests and events travel through a real
 * connection. The softphone and the ringer are doubles, so ringing can be checked without sound.
 * The fixture subscribes before it builds the controllers and destroys them before the connection
 * they use.
 */
#include "CCBSCallController.h"
#include "CallConstants.h"
#include "CallController.h"
#include "CallTestDoubles.h"
#include "CallTestSupport.h"
#include "ConferenceCallController.h"
#include "RpcTestFixture.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The call controllers over the RPC module, logged in to the simulator through the loopback XMPP server and
// subscribed to the call, conference and CCBS events as the initialisation chain does.
class CallsEndToEndTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        connectClient();
        // Adding a bool counts only accepted subscriptions, so one refusal keeps the sum below 3
        // and the setup fails at the wait instead of in a later test.
        int subscribed = 0;
        for (const QString &domain : {YXPCallEvents, YXPConferenceCallEvents, YXPCCBSCallEvents})
            module->subscribeEvents(domain, [&](bool ok, const Error &) { subscribed += ok; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return subscribed == 3; }));
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("defaults.conf")));
        auto ownedRinger = std::make_unique<RecordingRinger>();
        // The plain pointer is taken before the move, because the controller owns the ringer
        // afterwards.
        ringer = ownedRinger.get();
        calls = std::make_unique<CallController>(module.data(), &sip, std::move(ownedRinger));
        calls->setUserDefaults(settings.get());
        conferences = std::make_unique<ConferenceCallController>(module.data());
        bookings = std::make_unique<CCBSCallController>(module.data());
    }
    void TearDown() override
    {
        // The controllers were given the module's pointer, so they go before the base class takes
        // the connection down.
        calls.reset();
        conferences.reset();
        bookings.reset();
        RpcTest::TearDown();
    }

    // An unknown call gives an empty string rather than a failure, so waitForState() can start
    // polling before the call's first event has arrived.
    QString stateOf(const QString &id) const
    {
        const std::optional<CallRecord> call = calls->call(id);
        return call ? CallProtocol(*call).state() : QString();
    }
    bool waitForState(const QString &id, const QString &state) const
    {
        return TestSupport::waitUntil([&] { return stateOf(id) == state; }, 20000);
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    FakeSIPController sip;
    // Owned by calls; valid only until calls is reset in TearDown().
    RecordingRinger *ringer = nullptr;
    std::unique_ptr<CallController> calls;
    std::unique_ptr<ConferenceCallController> conferences;
    std::unique_ptr<CCBSCallController> bookings;
};

const QString Desk = QStringLiteral("SIP/2001");
const QString Soft = QStringLiteral("SIP/2001-soft");

} // namespace

TEST_F(CallsEndToEndTest, IncomingCallAnsweredHeldResumedTransferred)
{
    NotificationLog log({CallControllerMissedCallNotification});
    // The softphone rings too: its INVITE carries the server's call ID.
    sip.name = QStringLiteral("2001-soft");
    const QString id = sim->scriptIncomingCall(QStringLiteral("+4930123456"));
    // The server's ID is known only once the script call has returned. The softphone's list is
    // filled before the wait, so the match is possible when the first event is handled.
    sip.calls = {{QStringLiteral("sip-1"), id, std::nullopt}};
    ASSERT_TRUE(waitForState(id, YXPCallStateRinging));
    const CallProtocol ringing(*calls->call(id));
    EXPECT_EQ(ringing.remotePartyNumber(), "+4930123456");
    EXPECT_EQ(ringing.peerNames(), (QStringList{Desk, Soft}));
    EXPECT_FALSE(ringing.isCaller());
    // Matched to the softphone call on the first event, so the external tone plays from the first event on.
    EXPECT_EQ(ringer->current(), 1u);

    sim->scriptAnswer(id, Desk);
    ASSERT_TRUE(waitForState(id, YXPCallStateConnected));
    EXPECT_EQ(ringer->current(), 0u);
    // Answering narrows the phones from the two that rang to the one that took the call.
    EXPECT_EQ(CallProtocol(*calls->call(id)).peerNames(), QStringList{Desk});
    EXPECT_TRUE(calls->connectedDate(*calls->call(id)));

    // Each action takes the record fetched anew from the controller, so it works on the current
    // state and not on the one from before the last event.
    calls->hold(*calls->call(id));
    ASSERT_TRUE(waitForState(id, YXPCallStateParked));
    calls->resume(*calls->call(id));
    ASSERT_TRUE(waitForState(id, YXPCallStateConnected));

    calls->placeConsultationCall(QStringLiteral("2002"), *calls->call(id));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls->calls().size() == 2; }, 20000));
    // The new call is appended behind the first one, so last() is the consultation call.
    const CallRecord consultation = calls->calls().last();
    EXPECT_EQ(CallProtocol(consultation).state(), YXPCallStateConsult);
    // The consultation call refers back to the call it was started from; transfer() below is given
    // only the consultation record.
    ASSERT_TRUE(calls->referencedCall(consultation));
    EXPECT_EQ(CallProtocol(*calls->referencedCall(consultation)).id(), id);
    // The held call follows its consultation call.
    EXPECT_TRUE(waitForState(id, YXPCallStateParked));

    calls->transfer(consultation);
    // The transfer ends both calls on this side, the parked one and the consultation, and neither
    // end may count as missed.
    ASSERT_TRUE(waitForState(id, YXPCallStateHangup));
    ASSERT_TRUE(waitForState(CallProtocol(consultation).id(), YXPCallStateHangup));
    EXPECT_EQ(log.count(CallControllerMissedCallNotification), 0);
    EXPECT_TRUE(calls->missedCalls().isEmpty());
}

TEST_F(CallsEndToEndTest, RingOutRaisesExactlyOneMissedCall)
{
    NotificationLog log({CallControllerMissedCallNotification});
    const QString id = sim->scriptIncomingCall(QStringLiteral("+4940555"), {Desk});
    ASSERT_TRUE(waitForState(id, YXPCallStateRinging));
    EXPECT_EQ(ringer->current(), 0u); // rings on the desk phone only
    sim->scriptRingOut(id);
    ASSERT_TRUE(waitForState(id, YXPCallStateHangup));
    ASSERT_EQ(log.count(CallControllerMissedCallNotification), 1) << "announced before the list changes";
    // The notification carries the whole call record as a map, so a receiver can show the caller
    // without asking the controller.
    const QVariantMap missed = log.notifications.first().userInfo.value(CallControllerNotificationUserInfoKeyCall).toMap();
    EXPECT_EQ(CallProtocol(missed).callerNumber(), "+4940555");
    EXPECT_EQ(calls->missedCalls(), QSet<QString>{id});

    // The server renames the call: the mark follows.
    const QString second = sim->scriptIncomingCall(QStringLiteral("+4940556"), {Desk});
    ASSERT_TRUE(waitForState(second, YXPCallStateRinging));
    EXPECT_EQ(log.count(CallControllerMissedCallNotification), 1) << "one for the first call, by the next call's event";
    // From here the call is known only as "renamed". The final set therefore holds the first ID
    // and the new one, and the ID in second must not be left in it.
    sim->scriptCallIDChange(second, QStringLiteral("renamed"));
    ASSERT_TRUE(waitForState(QStringLiteral("renamed"), YXPCallStateRinging));
    sim->scriptRingOut(QStringLiteral("renamed"));
    ASSERT_TRUE(waitForState(QStringLiteral("renamed"), YXPCallStateHangup));
    EXPECT_EQ(calls->missedCalls(), (QSet<QString>{id, QStringLiteral("renamed")}));
    EXPECT_EQ(log.count(CallControllerMissedCallNotification), 2);
}

TEST_F(CallsEndToEndTest, OutgoingCallFollowsTheFarEnd)
{
    QString id;
    module->placeCallWithPhone(QStringLiteral("0301234"), Desk, {},
                               [&](const QVariant &result, const Error &) { id = result.toString(); });
    // The ID stays empty until the server's reply sets it, so a non-empty ID means that the
    // request was answered.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !id.isEmpty(); }, 20000));
    ASSERT_TRUE(waitForState(id, YXPCallStateOutgoing));
    sim->scriptRemoteRinging(id);
    ASSERT_TRUE(waitForState(id, YXPCallStateRingback));
    // Ringing at the far end is not yet a connection: the connected date appears only after the
    // answer.
    EXPECT_FALSE(calls->connectedDate(*calls->call(id)));
    sim->scriptRemoteAnswer(id);
    ASSERT_TRUE(waitForState(id, YXPCallStateConnected));
    const CallProtocol call(*calls->call(id));
    EXPECT_TRUE(call.isCaller());
    EXPECT_EQ(call.remotePartyNumber(), "0301234");
    // For an outgoing call the roles are turned round: the caller's side is the local one and
    // carries the user's own number.
    EXPECT_EQ(call.localPartyNumber(), sim->model().ownNumber());
    EXPECT_TRUE(calls->connectedDate(*calls->call(id)));
    sim->scriptRemoteHangup(id);
    ASSERT_TRUE(waitForState(id, YXPCallStateHangup));
    // The call was connected and outgoing, so its end leaves no missed-call mark.
    EXPECT_TRUE(calls->missedCalls().isEmpty());
}

TEST_F(CallsEndToEndTest, StreamLossEndsEveryCallAndLoginFetchesThemAgain)
{
    const QString id = sim->scriptIncomingCall(QStringLiteral("+4930777"), {Desk});
    ASSERT_TRUE(waitForState(id, YXPCallStateRinging));
    client->disconnectFromServer();
    // No server event ends this call: the lost connection alone sets it to hangup. Although it was
    // still ringing, it is not marked as missed.
    ASSERT_TRUE(waitForState(id, YXPCallStateHangup));
    EXPECT_TRUE(calls->missedCalls().isEmpty());

    // After the next login the known call is fetched again; the server still has it ringing.
    const int logins = delegate.didLogIn;
    client->connectToServer(client->configuration());
    // Compared with the count taken before connecting, so the login made during the setup does not
    // satisfy the wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.didLogIn > logins; }, 20000));
    // A hangup set by the lost connection is not final: the fetched record puts the call back to
    // ringing.
    ASSERT_TRUE(waitForState(id, YXPCallStateRinging));
}

TEST_F(CallsEndToEndTest, ConferenceParticipantsAndBookingsFollowTheServer)
{
    NotificationLog log(
        {ConferenceCallControllerConferenceCallsDidChangeNotification, CCBSCallControllerCCBSCallsDidChangeNotification});
    const QString first = sim->scriptConferenceParticipant("room1", "Jordan Lee", "2003");
    const QString second = sim->scriptConferenceParticipant("room1", "Sam Park", "2004");
    sim->scriptConferenceParticipant("room2", "Other", "2005");
    // Without an argument the list spans all rooms: two participants in room1 and one in room2.
    // With a call it is narrowed to that call's room, which gives two below.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return conferences->conferenceCalls().size() == 3; }, 20000));
    const CallRecord conferenceCall = callRecord("c1", YXPCallStateConferenceActive, {{YXPCallKeyConferenceRoomID, "room1"}});
    QList<QVariantMap> room = conferences->conferenceCalls(conferenceCall);
    ASSERT_EQ(room.size(), 2);
    EXPECT_EQ(ConferenceCallProtocol(room.at(0)).id(), first);
    // A call without a room ID has no participants to show.
    EXPECT_TRUE(conferences->conferenceCalls(callRecord("c2", YXPCallStateConnected)).isEmpty());

    conferences->set(true, second);
    conferences->hangup(first);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            // The list is read again on each poll and kept outside the lambda, so the check after
            // the wait sees the same records that ended it.
            room = conferences->conferenceCalls(conferenceCall);
            return ConferenceCallProtocol(room.at(1)).isMuted() &&
                   ConferenceCallProtocol(room.at(0)).state() == YXPCallStateHangup;
        },
        20000));
    EXPECT_EQ(ConferenceCallProtocol(room.at(0)).id(), first); // kept in place, ended

    // A fetch merges the room's participants again, one notification each.
    const int before = log.count(ConferenceCallControllerConferenceCallsDidChangeNotification);
    conferences->fetchConferenceCalls("room1");
    // Two more notifications, for the two participants of room1; the one in room2 is not fetched.
    // The merge replaces records, so the total stays at three.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return log.count(ConferenceCallControllerConferenceCallsDidChangeNotification) == before + 2; }, 20000));
    EXPECT_EQ(conferences->conferenceCalls().size(), 3);

    // CCBS: the server offers a booking, the user takes it, then removes it.
    sim->scriptCCBSBooking("busy1", YXPCCBSCallStateAvailable);
    // The later waits dereference the result of ccbsCall(), which holds no value until the booking
    // has arrived; this wait makes sure that it has.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return bookings->ccbsCall(callRecord("busy1", YXPCallStateHangup)).has_value(); }, 20000));
    bookings->ccbs("busy1");
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return CCBSCallProtocol(*bookings->ccbsCall(callRecord("busy1", {}))).ccbsCallState() == YXPCCBSCallStateActive; },
        20000));
    bookings->removeCCBS("busy1");
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            // Removing a booking does not delete its record, it only turns inactive, so the list
            // still has one entry afterwards.
            return CCBSCallProtocol(*bookings->ccbsCall(callRecord("busy1", {}))).ccbsCallState() == YXPCCBSCallStateInactive;
        },
        20000));
    EXPECT_EQ(bookings->ccbsCalls().size(), 1);
    // One notification for each step: available, active, inactive.
    EXPECT_EQ(log.count(CCBSCallControllerCCBSCallsDidChangeNotification), 3);
    EXPECT_FALSE(bookings->ccbsCall(callRecord("other", {})));
}
