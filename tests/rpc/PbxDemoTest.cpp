// The demo's telephone server (PbxDemo) seen from a logged-in client: dialled numbers ring and answer (an offline
// colleague's does not), a pressed key dials, the busy lamps follow the calls, and colleagues call one at a time.
#include "PbxDemo.h"
#include "RpcTestFixture.h"
#include "TestSupport.h"
#include "YXPConstants.h"

using TestSupport::waitUntil;

namespace {

// Runs a PbxDemo with shortened delays on the fixture's simulator and compares the events the
// client's delegate recorded with expected sequences. The client logs in and subscribes in SetUp,
// before a test builds its demo, so the demo's first events are already heard. statesOf and
// lampsOf turn the record into ordered lists for one call or one key. Tests that loop over a table
// clear delegate.calls at the start of a row, so those lists hold that row's events alone. The
// demo is a local of the test body and is therefore gone before TearDown resets the simulator it
// was given.
class PbxDemoTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        // The call and function-key events, as the client subscribes them.
        ASSERT_NO_FATAL_FAILURE(
            logInAndSubscribe(QStringList{QStringLiteral("yxp.v30.events.call"), QStringLiteral("yxp.v30.events.functionKey")}));
    }

    PbxDemo::Options fast() const
    {
        // Fields not set here keep the defaults of PbxDemo::Options. A test that needs other
        // values changes its own copy, as the colleague's call does with noAnswerMs.
        PbxDemo::Options options;
        options.farEndPicksUpMs = 20;
        options.answerMs = 100;
        options.noAnswerMs = 300;
        options.colleagueHangsUpMinMs = 100;
        options.colleagueHangsUpMaxMs = 200;
        return options;
    }

    // The call states the client was told for callID, in order.
    QStringList statesOf(const QString &callID) const
    {
        QStringList states;
        // Repeated reports of one state stay in the list, so a comparison with an expected
        // sequence also fails on a doubled event.
        for (const QVariantMap &record : delegate.recordsOf(QStringLiteral("receiveCallState"), YXPCallKeyID, callID))
            states.append(record.value(YXPCallKeyState).toString());
        return states;
    }

    // The lamp states the client was told for keyID, in order.
    QStringList lampsOf(const QString &keyID) const
    {
        QStringList lamps;
        for (const QVariantMap &record :
             delegate.recordsOf(QStringLiteral("receiveFunctionKeyState"), YXPFunctionKeyKeyID, keyID))
            lamps.append(record.value(YXPFunctionKeyKeyState).toString());
        return lamps;
    }

    // Blocks until the request completes and returns the new call's ID, which stays empty if no
    // completion came in time; callers check for that. The wait uses EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    QString placeCall(const QString &number)
    {
        QString callID;
        bool done = false;
        module->placeCallWithPhone(number, QStringLiteral("SIP/2001"), {}, [&](const QVariant &result, const Error &) {
            callID = result.toString();
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return callID;
    }
};

} // namespace

TEST_F(PbxDemoTest, DialledNumbersRingAndAnswerButAnOfflineColleagueDoesNot)
{
    PbxDemo demo(sim.get(), fast());
    // The states run up to the answer or the end without one, and the lamps cover the same span.
    // The outside number has no lamp, and the offline colleague's lamp is expected not to change.
    const struct {
        const char *number;
        const char *keyID; // its busy lamp
        QStringList states;
        QStringList lamps;
    } table[] = {
        {"2002", "fk1", {"OUTGOING", "RINGBACK", "CONNECTED"}, {"FLASHY", "ACTIVE"}},
        {"0301234567", "", {"OUTGOING", "RINGBACK", "CONNECTED"}, {}},
        {"2007", "fk7", {"OUTGOING", "RINGBACK", "HANGUP"}, {}},
    };
    for (const auto &row : table) {
        delegate.calls.clear();
        const QString callID = placeCall(QString::fromLatin1(row.number));
        ASSERT_FALSE(callID.isEmpty());
        EXPECT_TRUE(waitUntil([&] { return statesOf(callID).size() >= row.states.size(); }, 10000))
            << row.number << ": " << statesOf(callID).join(QLatin1Char(' ')).toStdString();
        // The wait above ends with the last expected state, when a lamp event may still be on its
        // way. Draining lets it arrive, and also any surplus state, so the exact comparisons below
        // would catch a fourth state after OUTGOING, RINGBACK, CONNECTED.
        ASSERT_TRUE(drainEvents());
        EXPECT_EQ(statesOf(callID), row.states) << row.number;
        EXPECT_EQ(lampsOf(QString::fromLatin1(row.keyID)), row.lamps) << row.number;

        // The user hangs up (an answered call): the colleague's lamp is back at rest.
        if (sim->callState(callID).isEmpty())
            continue;
        bool hungUp = false;
        module->hangupCall(callID, [&](bool, const Error &) { hungUp = true; });
        // The request's completion and the HANGUP event are separate messages, so both are awaited
        // without relying on their order.
        ASSERT_TRUE(waitUntil([&] { return hungUp && statesOf(callID).endsWith(QStringLiteral("HANGUP")); }));
        ASSERT_TRUE(drainEvents());
        if (*row.keyID) {
            const QStringList lamps = lampsOf(QString::fromLatin1(row.keyID));
            // For 2002 the list is now FLASHY, ACTIVE and the resting state, of which only the
            // last matters here. With an empty list the index is -1, for which value() returns an
            // empty string, so the check fails instead of reading out of bounds.
            EXPECT_EQ(lamps.value(lamps.size() - 1), QStringLiteral("INACTIVE")) << row.number;
        }
    }
}

TEST_F(PbxDemoTest, PressedKeysDialOrSwitch)
{
    PbxDemo demo(sim.get(), fast());
    const struct {
        const char *keyID;
        const char *dials; // empty: no call
        const char *named; // the called party's name in the server's call record
        const char *lamp;  // the key's own new state, for a switch
    } table[] = {
        {"fk1", "2002", "Robin Miller", ""},
        {"fk4", "100", "Reception", ""},
        {"fk2", "", "", "ACTIVE"},
        {"fk5", "", "", "INACTIVE"},
    };
    for (const auto &row : table) {
        delegate.calls.clear();
        bool pressed = false;
        module->pressKey(QString::fromLatin1(row.keyID), {}, [&](const Error &) { pressed = true; });
        ASSERT_TRUE(waitUntil([&] { return pressed; }));
        if (*row.dials) {
            ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("receiveCallState")) > 0; })) << row.keyID;
            // The record was cleared before the press, so its first call event is the start of the
            // call this key dialled.
            const QVariantMap call = delegate.named(QStringLiteral("receiveCallState")).first().argument.toMap();
            EXPECT_EQ(call.value(YXPCallKeyCalledNumber).toString(), QString::fromLatin1(row.dials));
            EXPECT_EQ(call.value(YXPCallKeyCalledName).toString(), QString::fromLatin1(row.named));
            EXPECT_EQ(call.value(YXPCallKeyState).toString(), QStringLiteral("OUTGOING"));
            sim->scriptRemoteHangup(call.value(YXPCallKeyID).toString());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !lampsOf(QString::fromLatin1(row.keyID)).isEmpty(); })) << row.keyID;
            // The whole list is compared, so one press must report exactly one new state.
            EXPECT_EQ(lampsOf(QString::fromLatin1(row.keyID)), QStringList{QString::fromLatin1(row.lamp)});
        }
        // Lets the events of this row's hangup arrive before the next row clears the record. A
        // late HANGUP of the fk1 call could otherwise be the first call event of the fk4 row,
        // where OUTGOING is expected.
        ASSERT_TRUE(drainEvents());
    }
}

TEST_F(PbxDemoTest, AColleagueCallsOneCallAtATimeAndHangsUp)
{
    PbxDemo::Options options = fast();
    options.colleagueCalls = true;
    options.colleagueCallMinMs = 50;
    options.colleagueCallMaxMs = 60;
    // Replaces the 300 ms of fast(), so that the no-answer limit lies far above the time the
    // checks and the accept below normally take.
    options.noAnswerMs = 5000;
    PbxDemo demo(sim.get(), options);
    // The colleague with the idle lamp (Robin Miller, 2002) calls; no second call comes while it rings.
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("receiveCallState")) > 0; }, 10000));
    const QVariantMap ringing = delegate.named(QStringLiteral("receiveCallState")).first().argument.toMap();
    EXPECT_EQ(ringing.value(YXPCallKeyState).toString(), QStringLiteral("RINGING"));
    EXPECT_EQ(ringing.value(YXPCallKeyCallerNumber).toString(), QStringLiteral("2002"));
    EXPECT_EQ(ringing.value(YXPCallKeyCallerName).toString(), QStringLiteral("Robin Miller"));
    const QString callID = ringing.value(YXPCallKeyID).toString();
    // A calling colleague's lamp goes straight to ACTIVE, whereas a dialled colleague's is FLASHY
    // first.
    EXPECT_TRUE(waitUntil([&] { return lampsOf(QStringLiteral("fk1")) == QStringList{QStringLiteral("ACTIVE")}; }));

    // The user answers; the colleague hangs up a while later.
    bool accepted = false;
    module->accept(callID, QStringLiteral("SIP/2001"), [&](const Error &) { accepted = true; });
    ASSERT_TRUE(waitUntil([&] { return accepted; }));
    EXPECT_TRUE(waitUntil([&] { return statesOf(callID).endsWith(QStringLiteral("HANGUP")); }, 10000))
        << statesOf(callID).join(QLatin1Char(' ')).toStdString();
    // Only the first two states are compared here; the wait above has already looked for the
    // closing HANGUP.
    EXPECT_EQ(statesOf(callID).mid(0, 2), (QStringList{QStringLiteral("RINGING"), QStringLiteral("CONNECTED")}));
    // A next call of a colleague comes only after this one ended.
    bool ended = false;
    // Replays the events in order, with ended following the latest state of the first call. For
    // RINGING, CONNECTED, HANGUP of that call and then RINGING of another, ended is true when the
    // other appears; had the other come before the HANGUP, ended would still be false and the
    // check would fail.
    for (const auto &call : delegate.named(QStringLiteral("receiveCallState"))) {
        const QVariantMap record = call.argument.toMap();
        if (record.value(YXPCallKeyID).toString() == callID)
            ended = record.value(YXPCallKeyState).toString() == QLatin1String("HANGUP");
        else
            EXPECT_TRUE(ended) << record.value(YXPCallKeyID).toString().toStdString();
    }
    // Looks for INACTIVE anywhere in the list, because the same colleague may call again within 50
    // to 60 ms and add another ACTIVE.
    EXPECT_TRUE(waitUntil([&] { return lampsOf(QStringLiteral("fk1")).contains(QStringLiteral("INACTIVE")); }));
}

// Every call that ends goes to the user's call list, announced as a new entry, newest first.
TEST_F(PbxDemoTest, EndedCallsGoToTheCallList)
{
    // Adds the call list to the events subscribed in SetUp; the call events are still needed to
    // see CONNECTED below.
    ASSERT_NO_FATAL_FAILURE(subscribe(QStringList{QStringLiteral("yxp.v30.events.callList")}));
    PbxDemo demo(sim.get(), fast());
    const struct {
        const char *number;
        bool userHangsUp;
        QStringList entry; // direction, result, called number, description
    } table[] = {
        {"2002", true, {"OUTBOUND", "ANSWERED", "2002", "Robin Miller"}},
        {"2007", false, {"OUTBOUND", "MISSED", "2007", "Lee Park"}},
    };
    for (const auto &row : table) {
        delegate.calls.clear();
        const QString callID = placeCall(QString::fromLatin1(row.number));
        // Only the answered call is ended by the user. The call to 2007 is left alone until it
        // ends unanswered, which gives the MISSED entry.
        if (row.userHangsUp) {
            ASSERT_TRUE(waitUntil([&] { return statesOf(callID).contains(QStringLiteral("CONNECTED")); }, 10000));
            // The completion is ignored because the new list entry is the sign awaited next. It
            // captures nothing, so it may run after this row's locals are gone.
            module->hangupCall(callID, [](bool, const Error &) {});
        }
        ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("newCallListEntry")) == 1; }, 10000)) << row.number;
        const QVariantMap entry = delegate.named(QStringLiteral("newCallListEntry")).first().argument.toMap();
        EXPECT_EQ(
            (QStringList{entry.value(YXPCallListEntryKeyDirection).toString(), entry.value(YXPCallListEntryKeyResult).toString(),
                         entry.value(YXPCallListEntryKeyCalledNumber).toString(),
                         entry.value(YXPCallListEntryKeyCallDescription).toString()}),
            row.entry);
        EXPECT_EQ(entry.value(YXPCallListEntryKeyCallerNumber).toString(), sim->model().ownNumber());
        // secsTo compares instants, so the entry's time zone does not matter; a start up to a
        // minute before or after now passes.
        EXPECT_LE(qAbs(entry.value(YXPCallListEntryKeyStartTime).toDateTime().secsTo(QDateTime::currentDateTimeUtc())), 60);
        // The model keeps the newest entry first, so its head must be the one just announced.
        EXPECT_EQ(sim->model().callList.first().value(YXPCallListEntryKeyID), entry.value(YXPCallListEntryKeyID));
    }
}
