/*
 * Feeds call records and events straight to a CallController and checks its call list, missed-call
 * marks, connection dates, softphone matches, ringer state and posted notifications. The fixture
 * puts the controller on an unattached module, a fake SIP controller and a recording ringer; tests
 * set the fake's fields and then call the controller or sip.changed. A NotificationLog counts
 * posts from where it is declared, so its place in a test decides what is counted. Events that
 * take effect later are awaited with waitUntil.
 */
#include "CallController.h"
#include "CallConstants.h"
#include "CallTestDoubles.h"
#include "CallTestSupport.h"
#include "RingToneController.h"
#include "Settings.h"
#include "TestSupport.h"
#include "XMPPYXPModule.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A controller over a module that is not attached to a stream: events are handed in directly.
class CallControllerTest : public ::testing::Test {
protected:
    // Table tests call this again for each case to get a new controller, ringer and settings. sip
    // and module stay the same objects, and of sip only the name is set here, so a test must reset
    // the other fields it changed.
    void SetUp() override
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("defaults.conf")));
        sip.name = QStringLiteral("alice");
        auto ownedRinger = std::make_unique<RecordingRinger>();
        // Taken before the move, since the controller owns the ringer from then on; the pointer is
        // good only as long as that controller.
        ringer = ownedRinger.get();
        controller = std::make_unique<CallController>(&module, &sip, std::move(ownedRinger));
        controller->setUserDefaults(settings.get());
    }

    QStringList ids() const
    {
        QStringList out;
        for (const CallRecord &r : controller->calls())
            out.append(CallProtocol(r).id());
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    XMPPYXPModule module;
    FakeSIPController sip;
    RecordingRinger *ringer = nullptr;
    // Declared last and so destroyed first, while the module, the SIP fake and the settings it was
    // given still exist.
    std::unique_ptr<CallController> controller;
};

const QStringList CallNotifications{CallControllerMissedCallNotification, CallControllerCallsDidChangeNotification};

} // namespace

TEST_F(CallControllerTest, MergeKeepsFirstReportOrderAndPostsOncePerRecord)
{
    NotificationLog log(CallNotifications);
    controller->update(callRecord("A", YXPCallStateRinging));
    controller->update(callRecord("B", YXPCallStateOutgoing));
    const CallRecord secondA = callRecord("A", YXPCallStateConnected, {{YXPCallKeyCallerNumber, "100"}});
    controller->update(secondA);
    controller->update(secondA);
    // A was reported three times and keeps its first place.
    EXPECT_EQ(ids(), (QStringList{"A", "B"}));
    EXPECT_EQ(controller->calls().first(), secondA);
    // Four updates, four posts: the repeat of secondA counts though it changes nothing.
    EXPECT_EQ(log.count(CallControllerCallsDidChangeNotification), 4);

    controller->update(callRecord("B", YXPCallStateHangup));
    // A hung-up call stays in the list with its last state.
    ASSERT_TRUE(controller->call("B"));
    EXPECT_EQ(CallProtocol(*controller->call("B")).state(), YXPCallStateHangup);
    EXPECT_FALSE(controller->call("C"));

    // Events from the module reach the list on the main queue, in order.
    controller->receiveCallState(callRecord("C", YXPCallStateIncoming));
    controller->receiveCallState(callRecord("C", YXPCallStateRinging));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return controller->call("C").has_value() && CallProtocol(*controller->call("C")).state() == YXPCallStateRinging;
    }));
    EXPECT_EQ(ids(), (QStringList{"A", "B", "C"}));
}

// Each case plays reports for one call. A step from ringing to hang-up counts as missed when there
// is a called number and no forwarder. "rings out twice" takes that step twice and gives 2;
// "hang-up reported twice" goes from hang-up to hang-up the second time and stays at 1. The mark
// is separate from the count: a later connection clears it.
TEST_F(CallControllerTest, MissedCallRules)
{
    const QVariantMap called{{YXPCallKeyCalledNumber, "100"}};
    const struct {
        const char *name;
        QList<CallRecord> sequence;
        int missedNotifications;
        bool markedAtEnd;
    } cases[] = {
        {"rings out", {callRecord("x", YXPCallStateRinging, called), callRecord("x", YXPCallStateHangup, called)}, 1, true},
        {"forwarded",
         {callRecord("x", YXPCallStateRinging, called),
          callRecord("x", YXPCallStateHangup, {{YXPCallKeyCalledNumber, "100"}, {YXPCallKeyForwarderCallerIDNumber, "200"}})},
         0,
         false},
        {"no called number", {callRecord("x", YXPCallStateRinging), callRecord("x", YXPCallStateHangup)}, 0, false},
        {"first report is hang-up", {callRecord("x", YXPCallStateHangup, called)}, 0, false},
        {"answered elsewhere",
         {callRecord("x", YXPCallStateRinging, called), callRecord("x", YXPCallStateConnected, called),
          callRecord("x", YXPCallStateHangup, called)},
         0,
         false},
        {"hang-up reported twice",
         {callRecord("x", YXPCallStateRinging, called), callRecord("x", YXPCallStateHangup, called),
          callRecord("x", YXPCallStateHangup, called)},
         1,
         true},
        {"rings out twice",
         {callRecord("x", YXPCallStateRinging, called), callRecord("x", YXPCallStateHangup, called),
          callRecord("x", YXPCallStateRinging, called), callRecord("x", YXPCallStateHangup, called)},
         2,
         true},
        {"connected later clears the mark",
         {callRecord("x", YXPCallStateRinging, called), callRecord("x", YXPCallStateHangup, called),
          callRecord("x", YXPCallStateConnected, called)},
         1,
         false},
    };
    for (const auto &c : cases) {
        SetUp();
        NotificationLog log(CallNotifications);
        QList<int> ringingWhenNotified;
        // The checks run inside the post, which is what shows that the notification goes out
        // before the list takes the hang-up.
        NotificationCenter::defaultCenter()->addObserver(&log, CallControllerMissedCallNotification, [&](const Notification &n) {
            // Observers still see the ringing record, and get the ended one.
            EXPECT_EQ(CallProtocol(*controller->call("x")).state(), YXPCallStateRinging) << c.name;
            EXPECT_EQ(CallProtocol(n.userInfo.value(CallControllerNotificationUserInfoKeyCall).toMap()).state(),
                      YXPCallStateHangup);
            EXPECT_EQ(n.object, controller.get());
        });
        for (const CallRecord &r : c.sequence)
            controller->update(r);
        EXPECT_EQ(log.count(CallControllerMissedCallNotification), c.missedNotifications) << c.name;
        EXPECT_EQ(controller->missedCalls().contains("x"), c.markedAtEnd) << c.name;
        EXPECT_EQ(log.count(CallControllerCallsDidChangeNotification), c.sequence.size()) << c.name;
        if (c.missedNotifications > 0) {
            // For "rings out" the log reads change, missed, change: missedAt is 1, and entry 2
            // must be the change posted for the same hang-up.
            const int missedAt = int(log.posted.indexOf(CallControllerMissedCallNotification));
            EXPECT_EQ(log.posted.at(missedAt + 1), CallControllerCallsDidChangeNotification) << c.name;
        }
    }
}

TEST_F(CallControllerTest, ConnectedDateIsWrittenOnceFromTheReportedDuration)
{
    // The clock is read on both sides of the update because the exact moment the controller uses
    // is not known; less 65 seconds, the two readings bound the date.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The duration is text in milliseconds: 65000 puts the connection 65 seconds back.
    controller->update(callRecord("a", YXPCallStateConnected, {{YXPCallKeyDuration, "65000"}}));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const std::optional<QDateTime> date = controller->connectedDate(callRecord("a", YXPCallStateConnected));
    ASSERT_TRUE(date);
    EXPECT_GE(*date, before.addSecs(-65));
    EXPECT_LE(*date, after.addSecs(-65));
    // Reckoned from this report the connection would be 1 second old; the first date must stand.
    controller->update(callRecord("a", YXPCallStateConnected, {{YXPCallKeyDuration, "1000"}}));
    EXPECT_EQ(controller->connectedDate(callRecord("a", {})), date);

    // A call that goes from ringing to hang-up without a connected report gets no date.
    for (const QString &state : {YXPCallStateIncoming, YXPCallStateRinging, YXPCallStateHangup})
        controller->update(callRecord("b", state));
    EXPECT_FALSE(controller->connectedDate(callRecord("b", {})));
}

TEST_F(CallControllerTest, SoftPhoneMatchPrefersTheCallIDHeader)
{
    // X stands in the third field of s1 and s2 and in the second field of s3. s3 comes last and
    // must still win, so list order does not decide.
    sip.calls = {{"s1", std::nullopt, QStringLiteral("X")},
                 {"s2", std::nullopt, QStringLiteral("X")},
                 {"s3", QStringLiteral("X"), std::nullopt}};
    controller->update(callRecord("X", YXPCallStateRinging));
    ASSERT_TRUE(controller->sipCall(callRecord("X", {})));
    EXPECT_EQ(controller->sipCall(callRecord("X", {}))->ID, "s3");

    // An earlier match stays when the softphone no longer lists the header, and answering goes to the softphone.
    sip.calls = {{"s3", std::nullopt, std::nullopt}};
    controller->update(callRecord("X", YXPCallStateRinging));
    controller->answer(callRecord("X", YXPCallStateRinging));
    EXPECT_EQ(sip.answered, QStringList{"s3"});

    // The softphone dropped the call: no SIP call.
    sip.calls.clear();
    // No update comes before this check: the earlier match alone is not enough once the softphone
    // lists no calls.
    EXPECT_FALSE(controller->sipCall(callRecord("X", {})));
}

// A server call announced before the softphone's INVITE is matched when the softphone call arrives, not at the call's
// next event: the calls are posted as changed once, and answering goes to the softphone.
TEST_F(CallControllerTest, ASoftphoneCallArrivingAfterItsServerCallIsMatchedAtOnce)
{
    controller->update(callRecord("X", YXPCallStateRinging));
    EXPECT_FALSE(controller->sipCall(callRecord("X", {})));
    // Started after the first update, so the count of 1 below comes from sip.changed alone.
    NotificationLog log(CallNotifications);
    sip.calls = {{"s1", QStringLiteral("X"), std::nullopt}};
    sip.changed();
    ASSERT_TRUE(controller->sipCall(callRecord("X", {})));
    EXPECT_EQ(controller->sipCall(callRecord("X", {}))->ID, "s1");
    EXPECT_EQ(log.count(CallControllerCallsDidChangeNotification), 1);
    controller->answer(callRecord("X", YXPCallStateRinging));
    EXPECT_EQ(sip.answered, QStringList{"s1"});
    // A change that matches nothing new posts nothing.
    sip.changed();
    EXPECT_EQ(log.count(CallControllerCallsDidChangeNotification), 1);
}

TEST_F(CallControllerTest, CallIDChangeRenamesAndMovesTheMarks)
{
    const QVariantMap called{{YXPCallKeyCalledNumber, "100"}, {YXPCallKeyCallerNumber, "555"}};
    sip.calls = {{"s7", QStringLiteral("7"), std::nullopt}};
    controller->update(callRecord("1", YXPCallStateConnected));
    // The new ID of the rename below is already in the list, with a record of its own.
    controller->update(callRecord("9", YXPCallStateHangup));
    controller->update(callRecord("7", YXPCallStateRinging, called));
    // Ringing and then hang-up with a called number marks 7 as missed, which gives the rename a
    // mark to move.
    controller->update(callRecord("7", YXPCallStateHangup, called));
    controller->update(callRecord("2", YXPCallStateConnected));
    ASSERT_TRUE(controller->missedCalls().contains("7"));

    NotificationLog log(CallNotifications);
    controller->handle({{YXPCallChangesIDKeyOldID, "7"}, {YXPCallChangesIDKeyNewID, "9"}});
    // Four calls become three: the record of 7 takes over the ID 9, and the former 9 is gone. The
    // caller number 555 came with 7, which tells the two records apart.
    EXPECT_EQ(ids(), (QStringList{"1", "9", "2"}));
    EXPECT_EQ(CallProtocol(*controller->call("9")).callerNumber(), "555");
    EXPECT_EQ(log.count(CallControllerCallsDidChangeNotification), 1);
    EXPECT_EQ(controller->missedCalls(), QSet<QString>{"9"});
    // The softphone still lists s7 under 7, so 9 can have it only through the match moved from 7.
    ASSERT_TRUE(controller->sipCall(callRecord("9", {})));
    EXPECT_EQ(controller->sipCall(callRecord("9", {}))->ID, "s7");
    EXPECT_FALSE(controller->sipCall(callRecord("7", {})));

    // Invalid events change nothing and post nothing.
    for (const QVariantMap &bad : {QVariantMap{{YXPCallChangesIDKeyOldID, "1"}}, QVariantMap{{YXPCallChangesIDKeyNewID, "1"}},
                                   QVariantMap{{YXPCallChangesIDKeyOldID, 1}, {YXPCallChangesIDKeyNewID, "3"}}})
        controller->handle(bad);
    EXPECT_EQ(log.count(CallControllerCallsDidChangeNotification), 1);
    EXPECT_EQ(ids(), (QStringList{"1", "9", "2"}));

    // A change that matches nothing still posts.
    controller->handle({{YXPCallChangesIDKeyOldID, "nope"}, {YXPCallChangesIDKeyNewID, "also"}});
    EXPECT_EQ(log.count(CallControllerCallsDidChangeNotification), 2);
}

TEST_F(CallControllerTest, DisconnectMarksEveryCallEnded)
{
    {
        // An empty call list still posts one change. The block ends this log before the second
        // part starts its own.
        NotificationLog log(CallNotifications);
        controller->xmppStreamDidDisconnect(nullptr, QStringLiteral("nil"));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return log.count(CallControllerCallsDidChangeNotification) == 1; }));
    }
    controller->update(callRecord("a", YXPCallStateConnected));
    // Ringing with a called number, b would count as missed on a hang-up report; the checks at the
    // end show that a disconnect does not count it.
    controller->update(callRecord("b", YXPCallStateRinging, {{YXPCallKeyCalledNumber, "100"}}));
    controller->update(callRecord("c", YXPCallStateHangup));
    NotificationLog log(CallNotifications);
    controller->xmppStreamDidDisconnect(nullptr, QStringLiteral("nil"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.count(CallControllerCallsDidChangeNotification) == 1; }));
    EXPECT_EQ(ids(), (QStringList{"a", "b", "c"}));
    for (const CallRecord &r : controller->calls())
        EXPECT_EQ(CallProtocol(r).state(), YXPCallStateHangup);
    EXPECT_EQ(log.count(CallControllerMissedCallNotification), 0);
    EXPECT_TRUE(controller->missedCalls().isEmpty());
}

TEST_F(CallControllerTest, QueriesAndSoftPhoneID)
{
    // Three kinds of reference: consult names a call in the list, orphan one that is not there,
    // and main names none. Only the first finds a record.
    controller->update(callRecord("main", YXPCallStateParked));
    controller->update(callRecord("consult", YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, "main"}}));
    controller->update(callRecord("orphan", YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, "gone"}}));
    EXPECT_EQ(CallProtocol(*controller->referencedCall(*controller->call("consult"))).id(), "main");
    EXPECT_FALSE(controller->referencedCall(*controller->call("orphan")));
    EXPECT_FALSE(controller->referencedCall(*controller->call("main")));

    EXPECT_EQ(controller->softPhoneID(), QStringLiteral("SIP/alice"));
    // Each condition fails alone: first the status with the name in place, then, with 200 set, the
    // missing name.
    sip.status = 408;
    EXPECT_FALSE(controller->softPhoneID());
    sip.status = 200;
    sip.name.reset();
    EXPECT_FALSE(controller->softPhoneID());
}

// The expected state is 1 when an external call rings on the softphone, 2 when only internal ones
// do, and 0 otherwise. "desk" matches no entry of sip.calls, so it rings elsewhere and gives 0;
// with both kinds ringing the external one decides.
TEST_F(CallControllerTest, RingerTable)
{
    const QVariantMap internal{{QStringLiteral("internalCall"), true}};
    sip.calls = {{"s1", QStringLiteral("r1"), std::nullopt}, {"s2", QStringLiteral("r2"), std::nullopt}};
    const struct {
        const char *name;
        QList<CallRecord> calls;
        bool softPhoneActive;
        uint state;
    } cases[] = {
        {"desk phone only", {callRecord("desk", YXPCallStateRinging)}, false, 0},
        {"internal", {callRecord("r1", YXPCallStateRinging, internal)}, false, 2},
        {"external", {callRecord("r1", YXPCallStateRinging)}, false, 1},
        {"internal and external",
         {callRecord("r1", YXPCallStateRinging, internal), callRecord("r2", YXPCallStateRinging)},
         false,
         1},
        {"two internal",
         {callRecord("r1", YXPCallStateRinging, internal), callRecord("r2", YXPCallStateRinging, internal)},
         false,
         2},
        {"softphone busy", {callRecord("r1", YXPCallStateRinging)}, true, 0},
        {"answered", {callRecord("r1", YXPCallStateRinging), callRecord("r1", YXPCallStateConnected)}, false, 0},
        {"ended", {callRecord("r1", YXPCallStateRinging), callRecord("r1", YXPCallStateHangup)}, false, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        // SetUp leaves sip.calls and sip.active alone, so both are set for each case; the busy
        // call of one case would otherwise last into the next.
        sip.calls = {{"s1", QStringLiteral("r1"), std::nullopt}, {"s2", QStringLiteral("r2"), std::nullopt}};
        sip.active =
            c.softPhoneActive ? QList<SoftPhoneCallRecord>{{"busy", std::nullopt, std::nullopt}} : QList<SoftPhoneCallRecord>{};
        for (const CallRecord &r : c.calls)
            controller->update(r);
        EXPECT_EQ(ringer->current(), c.state) << c.name;
        EXPECT_EQ(ringer->states.size(), c.calls.size()) << c.name; // set on every change
    }
}

// The notification is handled before post returns, so sip.mute can be read straight after it.
TEST_F(CallControllerTest, WillPlaceCallFreesTheSoftPhoneAndUnmutes)
{
    sip.mute = true;
    NotificationCenter::defaultCenter()->post(TVXWillPlaceCallNotification, nullptr, {{"phoneID", "SIP/2001"}});
    EXPECT_FALSE(sip.mute);
    sip.mute = true;
    // A phoneID that is a number instead of text still unmutes.
    NotificationCenter::defaultCenter()->post(TVXWillPlaceCallNotification, nullptr, {{"phoneID", 5}});
    EXPECT_FALSE(sip.mute);
}
