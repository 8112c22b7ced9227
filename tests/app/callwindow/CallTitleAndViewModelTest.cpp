// The call view model's DTMF and children, the title's state, text and duration rules, the call-info functions
// and the duration formatter.
#include "CallEggsViewModel.h"
#include "CallRurerureViewModel.h"
#include "CallTitleViewModel.h"
#include "CallVideoViewModel.h"
#include "CallViewModel.h"
#include "CallWindowTestSupport.h"
#include "TVXCallInfo.h"
#include "TVXTimeIntervalFormatter.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A fixed clock for the running duration.
struct FixedClock {
    // 10:00:00 UTC, given an explicit time spec so that differences against it do not depend on
    // the zone of the machine. Tests move it by assigning to it.
    QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(10, 0, 0), Qt::UTC);
    FixedClock()
    {
        // The lambda holds the address of this object and reads the member at each call, so a test
        // that changes `now` moves the model's time at once. It also means the object must stay
        // where it was constructed: a copy would leave the clock reading the first one.
        CallTitleViewModel::setClock([this] { return now; });
    }
    // The clock is static and shared by the title models, so it is replaced with an empty function
    // here; otherwise later tests would call a lambda whose object is gone.
    ~FixedClock() { CallTitleViewModel::setClock({}); }
};

} // namespace

// Fractions of a second are cut off, not rounded: 59.99 stays 0:59 and does not become 1:00.
// Minutes are padded only when hours stand before them, as 3725 = 1 * 3600 + 2 * 60 + 5 gives
// 1:02:05.
TEST(TimeIntervalFormatter, WritesMinutesBelowAnHourAndHoursFromAnHourOn)
{
    // Both columns are variants because the transformer takes and returns them. A negative number
    // is clamped to 0:00, while a string, even one that reads as a number, and an invalid variant
    // give an invalid variant. The last row, 1080000 seconds, shows that hours run on past a day:
    // 300:00:00.
    const struct {
        QVariant seconds;
        QVariant text;
    } cases[] = {
        {59, QStringLiteral("0:59")},      {59.99, QStringLiteral("0:59")},
        {60, QStringLiteral("1:00")},      {3599, QStringLiteral("59:59")},
        {3600, QStringLiteral("1:00:00")}, {3725, QStringLiteral("1:02:05")},
        {-5, QStringLiteral("0:00")},      {QStringLiteral("12"), QVariant()},
        {QVariant(), QVariant()},          {qint64(36000 * 30), QStringLiteral("300:00:00")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TVXTimeIntervalFormatterValueTransformer::transformedValue(c.seconds), c.text)
            << c.seconds.toString().toStdString();
}

TEST(CallInfo, RemotePartyIsTheCalledSideOfAPlacedCallUnlessParked)
{
    // Both parties are filled in with different names and numbers, so a result taken from the
    // wrong side shows up at once.
    const CallRecord placed{{YXPCallKeyState, YXPCallStateConnected},
                            {YXPCallKeyCaller, true},
                            {YXPCallKeyCallerName, QStringLiteral("Me")},
                            {YXPCallKeyCallerNumber, QStringLiteral("2001")},
                            {YXPCallKeyCalledName, QStringLiteral("Robin")},
                            {YXPCallKeyCalledNumber, QStringLiteral("2002")},
                            {YXPCallKeyID, QStringLiteral("c1")},
                            {YXPCallKeyJabberID, QStringLiteral("robin@localhost")}};
    EXPECT_EQ(TVXCallInfoRemoteName(placed), "Robin");
    EXPECT_EQ(TVXCallInfoRemoteNumber(placed), "2002");
    EXPECT_TRUE(TVXCallInfoIsCaller(placed));
    EXPECT_EQ(TVXCallInfoCallID(placed), "c1");
    EXPECT_EQ(TVXCallInfoJabberID(placed), "robin@localhost");
    CallRecord parked = placed;
    // The insert replaces the state in the copy and leaves the caller flag true, so the state
    // alone turns the remote party from the called side, Robin, to the caller side, Me.
    parked.insert(YXPCallKeyState, YXPCallStateParked);
    EXPECT_EQ(TVXCallInfoRemoteName(parked), "Me");
    EXPECT_EQ(TVXCallInfoRemoteNumber(parked), "2001");
    // A record without state reads as ended, one without the caller flag as not placed by the user.
    EXPECT_EQ(TVXCallInfoState({}), YXPCallStateHangup);
    EXPECT_FALSE(TVXCallInfoIsCaller({}));
    // A state of the wrong type, here the number 7, must read as ended too and not as the text
    // "7".
    EXPECT_EQ(TVXCallInfoState({{YXPCallKeyState, 7}}), YXPCallStateHangup);
}

// Two conditions have to hold before a tone goes out: the state carries tones, and at least one
// typed character is a DTMF character. Letters a to d count in either case and are sent as
// capitals, and other characters are dropped, so "1a#x" is played as "1A#".
TEST(CallViewModel, PlaysOnlyDTMFCharactersInStatesThatCarryTones)
{
    StandInCallServices services;
    const struct {
        QString state;
        QString typed;
        // The expected return value; `tones` is compared only where this is true.
        bool sent;
        QString tones;
    } cases[] = {
        {YXPCallStateConnected, QStringLiteral("1a#x"), true, QStringLiteral("1A#")},
        {YXPCallStateOutgoing, QStringLiteral("*"), true, QStringLiteral("*")},
        {YXPCallStateConsult, QStringLiteral("d"), true, QStringLiteral("D")},
        {YXPCallStateConferenceActive, QStringLiteral("5"), true, QStringLiteral("5")},
        {YXPCallStateVoicemailLinked, QStringLiteral("0"), true, QStringLiteral("0")},
        {YXPCallStateVoicemailMain, QStringLiteral("9"), true, QStringLiteral("9")},
        {YXPCallStateConferenceConsult, QStringLiteral("B"), true, QStringLiteral("B")},
        {YXPCallStateConnected, QStringLiteral("xyz!"), false, {}},
        {YXPCallStateConnected, QString(), false, {}},
        {YXPCallStateRinging, QStringLiteral("1"), false, {}},
        {YXPCallStateHangup, QStringLiteral("1"), false, {}},
        {YXPCallStateParked, QStringLiteral("1"), false, {}},
        {YXPCallStateRingback, QStringLiteral("1"), false, {}},
    };
    for (const auto &c : cases) {
        // One set of services serves all the rows, so requests of the row before would otherwise
        // be counted in this one.
        services.calls.requests.clear();
        CallViewModel model(callRecord(QStringLiteral("c1"), c.state));
        EXPECT_EQ(model.playDTMFWithCharacters(c.typed), c.sent) << c.state.toStdString() << " " << c.typed.toStdString();
        // A refused input must leave the request list empty as well as return false. For the first
        // row the expected request is "play c1 1A#".
        EXPECT_EQ(services.calls.requests, c.sent ? QStringList{QStringLiteral("play c1 ") + c.tones} : QStringList())
            << c.state.toStdString();
    }
}

TEST(CallViewModel, ANewCallMakesEveryChildAndHandsItDown)
{
    // Declared before the model so that it is destroyed after it; the other tests with these
    // services keep the same order.
    StandInCallServices services;
    CallViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    const CallRecord door = callRecord(QStringLiteral("c2"), YXPCallStateConnected,
                                       {{YXPCallKeyRurerureCamURL, QStringLiteral("http://door.local/cam.jpg")}});
    // The new record is set before any child has been asked for, so each child below has to show
    // c2 and not the c1 the model was constructed with.
    model.setCall(door);
    EXPECT_EQ(model.callTitleViewModel()->call(), door);
    EXPECT_EQ(model.callRurerureViewModel()->call(), door);
    EXPECT_EQ(model.callVideoViewModel()->call(), door);
    EXPECT_EQ(model.callEggsViewModel()->call(), door);
    EXPECT_EQ(model.callRurerureViewModel()->URL(), QUrl(QStringLiteral("http://door.local/cam.jpg")));
    // The children stay; a later record reaches them.
    CallTitleViewModel *title = model.callTitleViewModel();
    model.setCall(callRecord(QStringLiteral("c3"), YXPCallStateHangup));
    // Compared by pointer: whoever holds the child from before the change keeps a valid object
    // that now shows the new call.
    EXPECT_EQ(model.callTitleViewModel(), title);
    EXPECT_EQ(CallProtocol(title->call()).id(), "c3");
}

// Image and text are chosen by separate rules. For the image, a consultation comes first, then a
// missed call, then the caller flag, and what is left gets the incoming icon. So a ringback
// without the caller flag shows the incoming icon next to "Outgoing Call", and a conference
// consultation reads "Consult" without the query icon.
TEST(CallTitleViewModel, StateImageAndDescriptionByTheFirstMatchingRule)
{
    StandInCallServices services;
    // Whether a call was missed comes from the call model by its ID, not from the record: the rows
    // for "missed" and "c" in the hangup state differ only in that ID.
    services.calls.missed = {QStringLiteral("missed")};
    // A consultation whose main call is still there, and one whose main call has ended.
    services.calls.list = {callRecord(QStringLiteral("held"), YXPCallStateParked),
                           callRecord(QStringLiteral("gone"), YXPCallStateHangup)};
    // The reference is only an ID, which has to be looked up in the call list. The parked call
    // makes the ringback a consultation; the ended one is passed over, and the ringback reads as
    // an ordinary outgoing call.
    const QVariantMap consultsHeld{{YXPCallKeyReferenceOfConsultation, QStringLiteral("held")}};
    const QVariantMap consultsGone{{YXPCallKeyReferenceOfConsultation, QStringLiteral("gone")}};
    const QVariantMap placed{{YXPCallKeyCaller, true}};
    // The last row holds a state no rule knows: it falls through to the incoming icon and an empty
    // text.
    const struct {
        CallRecord call;
        QString image;
        QString text;
    } cases[] = {
        {callRecord(QStringLiteral("c"), YXPCallStateRingback, consultsHeld), QStringLiteral("callm_icon_query"),
         QStringLiteral("Consult")},
        {callRecord(QStringLiteral("c"), YXPCallStateRingback, consultsGone), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Outgoing Call")},
        {callRecord(QStringLiteral("c"), YXPCallStateConsult), QStringLiteral("callm_icon_query"), QStringLiteral("Consult")},
        {callRecord(QStringLiteral("missed"), YXPCallStateHangup), QStringLiteral("callm_icon_missed"),
         QStringLiteral("Missed Call")},
        {callRecord(QStringLiteral("c"), YXPCallStateHangup, placed), QStringLiteral("callm_icon_outgoing"),
         QStringLiteral("Ended Call")},
        {callRecord(QStringLiteral("c"), YXPCallStateHangup), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Ended Call")},
        {callRecord(QStringLiteral("c"), YXPCallStateIncoming), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Incoming Call")},
        {callRecord(QStringLiteral("c"), YXPCallStateRinging), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Incoming Call")},
        {callRecord(QStringLiteral("c"), YXPCallStateOutgoing, placed), QStringLiteral("callm_icon_outgoing"),
         QStringLiteral("Outgoing Call")},
        {callRecord(QStringLiteral("c"), YXPCallStateConnected), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Active Call")},
        {callRecord(QStringLiteral("c"), YXPCallStateParked), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Call On Hold")},
        {callRecord(QStringLiteral("c"), YXPCallStateConferenceConsult), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Consult")},
        {callRecord(QStringLiteral("c"), YXPCallStateConferenceActive), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Conference")},
        {callRecord(QStringLiteral("c"), YXPCallStateConferenceInactive), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Conference On Hold")},
        {callRecord(QStringLiteral("c"), YXPCallStateCCBS), QStringLiteral("callm_icon_incoming"), QStringLiteral("CCBS")},
        {callRecord(QStringLiteral("c"), YXPCallStateVoicemailLinked), QStringLiteral("callm_icon_incoming"),
         QStringLiteral("Call to Voicemail")},
        {callRecord(QStringLiteral("c"), YXPCallStateVoicemailMain), QStringLiteral("callm_icon_incoming"), QString()},
        {callRecord(QStringLiteral("c"), YXPCallStateLoginLogout), QStringLiteral("callm_icon_incoming"), QString()},
        {callRecord(QStringLiteral("c"), QStringLiteral("SOMETHING_NEW")), QStringLiteral("callm_icon_incoming"), QString()},
    };
    for (const auto &c : cases) {
        // A model per row, so the results come from the record given at construction, with nothing
        // carried over from an earlier state.
        CallTitleViewModel model(c.call);
        EXPECT_EQ(model.callStateImageName(), c.image) << CallProtocol(c.call).state().toStdString();
        EXPECT_EQ(model.callDescription(), c.text) << CallProtocol(c.call).state().toStdString();
    }
}

TEST(CallTitleViewModel, DurationRunsFromTheConnectedDateWithOneTimer)
{
    StandInCallServices services;
    FixedClock clock;
    // The start of the call is kept by the call model under the call ID; the record itself carries
    // no start time here.
    services.calls.connected.insert(QStringLiteral("c1"), clock.now.addSecs(-59));
    CallTitleViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    EXPECT_EQ(model.duration(), "0:59");
    // An assertion that ends the test, because the timer is dereferenced below.
    ASSERT_TRUE(model.durationTimer());
    const QTimer *timer = model.durationTimer();
    // Exactly 59 s have passed, so the next whole second is a full 1000 ms away.
    EXPECT_EQ(timer->interval(), 1000);

    // Two more records while connected, 1 ms before the next whole second: still that one timer, armed for that
    // second, which announces the duration.
    QSignalSpy announced(&model, &CallTitleViewModel::durationChanged);
    // Now 59.999 s have passed since the call was connected, which leaves 1 ms until the text
    // changes to 1:00.
    clock.now = clock.now.addMSecs(999);
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateConnected, {{YXPCallKeyRecorded, true}}));
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateConnected, {{YXPCallKeyRecorded, true}}));
    // The same object after two more records: it is armed anew, not joined by a second timer that
    // would announce each second twice.
    EXPECT_EQ(model.durationTimer(), timer);
    EXPECT_EQ(timer->interval(), 1);
    EXPECT_TRUE(model.isRecording());
    // The wait runs the event loop, which the timer needs in order to fire. The timer runs in real
    // time although the test's clock stands still; 3000 ms is only the upper limit.
    EXPECT_TRUE(announced.wait(3000));

    // The 999 ms from above remain, so 59.999 + 3666 = 3725.999 s have passed, cut to 3725. The
    // duration is computed from the clock when it is read, without waiting for the timer.
    clock.now = clock.now.addSecs(3725 - 59);
    EXPECT_EQ(model.duration(), "1:02:05");

    // Held: no timer, no duration.
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateParked));
    EXPECT_FALSE(model.durationTimer());
    EXPECT_EQ(model.duration(), QString());
    // The parked record has no recording key, and nothing is carried over from the record before
    // it.
    EXPECT_FALSE(model.isRecording());
}

// For a call in the hangup state, the missed list decides first: a missed call shows the time from
// its timestamp, another one the length stored in its record.
TEST(CallTitleViewModel, EndedCallsShowTheirLengthOrTheTimeTheyRang)
{
    StandInCallServices services;
    services.calls.missed = {QStringLiteral("missed")};
    const QDateTime rang(QDate(2026, 5, 4), QTime(9, 41, 0), Qt::LocalTime);
    CallTitleViewModel missed(callRecord(QStringLiteral("missed"), YXPCallStateHangup, {{YXPCallKeyTimestamp, rang}}));
    // The expected text is built with the default locale as well, so the test does not depend on a
    // 12 or 24 hour format.
    EXPECT_EQ(missed.duration(), QLocale().toString(QTime(9, 41), QLocale::ShortFormat));
    CallTitleViewModel missedWithoutTime(callRecord(QStringLiteral("missed"), YXPCallStateHangup));
    EXPECT_EQ(missedWithoutTime.duration(), QString());
    // The stored length is a string in milliseconds: "3725000" is 3725 s.
    CallTitleViewModel ended(
        callRecord(QStringLiteral("c2"), YXPCallStateHangup, {{YXPCallKeyDuration, QStringLiteral("3725000")}}));
    EXPECT_EQ(ended.duration(), "1:02:05");
    EXPECT_FALSE(ended.durationTimer());
    // Connected, but the call model does not know since when: nothing to show, no timer.
    CallTitleViewModel unknown(callRecord(QStringLiteral("c3"), YXPCallStateConnected));
    EXPECT_EQ(unknown.duration(), QString());
    EXPECT_FALSE(unknown.durationTimer());
    CallTitleViewModel voicemail(callRecord(QStringLiteral("c4"), YXPCallStateVoicemailMain));
    EXPECT_EQ(voicemail.duration(), QString());
}

TEST(CallTitleViewModel, ANewRecordAnnouncesTheStateAndADurationItChanges)
{
    StandInCallServices services;
    CallTitleViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    // The spies are attached after construction, so they count only what the later records
    // announce.
    QSignalSpy image(&model, &CallTitleViewModel::callStateImageNameChanged);
    QSignalSpy text(&model, &CallTitleViewModel::callDescriptionChanged);
    QSignalSpy duration(&model, &CallTitleViewModel::durationChanged);
    QSignalSpy recording(&model, &CallTitleViewModel::recordingChanged);
    // An equal record still announces image and text once each, whereas duration and recording are
    // announced only when their value differs.
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    EXPECT_EQ(image.size(), 1);
    EXPECT_EQ(text.size(), 1);
    EXPECT_EQ(duration.size(), 0);
    EXPECT_EQ(recording.size(), 0);
    // The recorder key switches recording on here, as the recorded key does in the duration test.
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateRinging, {{YXPCallKeyRecorder, true}}));
    EXPECT_EQ(recording.size(), 1);

    // Ended, it shows its length: announced with the record.
    const CallRecord ended =
        callRecord(QStringLiteral("c1"), YXPCallStateHangup, {{YXPCallKeyDuration, QStringLiteral("42000")}});
    // 42000 ms is 42 s; the duration goes from empty to 0:42, which is its first announcement.
    model.setCall(ended);
    EXPECT_EQ(model.duration(), QStringLiteral("0:42"));
    EXPECT_EQ(duration.size(), 1);
    // Counted as missed by the call model, with no new record: the missed call's text and time (none here).
    text.clear();
    // Changing the list alone tells the model nothing; the post that follows makes it look again.
    services.calls.missed = {QStringLiteral("c1")};
    services.calls.post({ended});
    // The duration spy was not cleared, so 2 means one announcement more, for the change from 0:42
    // to empty. Waiting allows for a notification that is not delivered within the post.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return duration.size() == 2 && !text.isEmpty(); }));
    EXPECT_EQ(model.callDescription(), QStringLiteral("Missed Call"));
    // The record still holds its 42000 ms, but the missed rule comes first, and without a
    // timestamp it gives nothing.
    EXPECT_EQ(model.duration(), QString());
}

TEST(CallRurerureViewModel, OnlyWebAddressesOfTheCameraCount)
{
    const struct {
        QString camera;
        bool valid;
    } cases[] = {
        {QStringLiteral("http://10.0.0.5/still.jpg"), true},
        {QStringLiteral("https://door.example.com:8443/cam?id=2"), true},
        {QString(), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("ftp://door/cam.jpg"), false},
        {QStringLiteral("not a url at all"), false},
        {QStringLiteral("http://"), false},
        {QStringLiteral("javascript:alert(1)"), false},
    };
    for (const auto &c : cases) {
        CallRurerureViewModel model(
            callRecord(QStringLiteral("c"), YXPCallStateConnected, {{YXPCallKeyRurerureCamURL, c.camera}}));
        EXPECT_EQ(!model.URL().isEmpty(), c.valid) << c.camera.toStdString();
    }
    // The address is announced only when the camera string changes.
    CallRurerureViewModel model(callRecord(QStringLiteral("c"), YXPCallStateConnected));
    QSignalSpy announced(&model, &CallRurerureViewModel::URLChanged);
    // Only the state differs, and the camera is absent from both records, so there is nothing to
    // announce.
    model.setCall(callRecord(QStringLiteral("c"), YXPCallStateRinging));
    EXPECT_EQ(announced.size(), 0);
    // The state stays the same this time, so the one announcement comes from the camera address
    // that was added.
    model.setCall(
        callRecord(QStringLiteral("c"), YXPCallStateRinging, {{YXPCallKeyRurerureCamURL, QStringLiteral("http://a/b")}}));
    EXPECT_EQ(announced.size(), 1);
}
