// The tab area of a call window: the buttons by call state and permission, the open tab and its closing rules, the
// four tabs' models and views, the default video sources and the source picker, against stand-ins of the call
// model and the softphone's video on the offscreen platform.
#include "CallTabViewControllers.h"
#include "CallTabViewModels.h"
#include "CallTabsViewController.h"
#include "CallTabsViewModel.h"
#include "CallVideoServices.h"
#include "CallWindowTestSupport.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "ShellServices.h"
#include "TVXSelectVideoCaptureDeviceViewController.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Tab = CallTabsViewModel::SelectedTab;

// Name, type and display number of each source. Cameras and the test image carry 0; the screens
// carry 1 and 2, the keys by which the picker test looks up their places. The tests compare whole
// devices, so the same constants serve as input and as expected result.
const TVXVideoCaptureDevice TestImage{QStringLiteral("StaticImage: Test"), TVXVideoCaptureDevice::TestImage, 0};
const TVXVideoCaptureDevice CameraA{QStringLiteral("V4L2: Camera A"), TVXVideoCaptureDevice::Camera, 0};
const TVXVideoCaptureDevice CameraB{QStringLiteral("V4L2: Camera B"), TVXVideoCaptureDevice::Camera, 0};
const TVXVideoCaptureDevice Screen1{QStringLiteral("X11Screen-1: Left"), TVXVideoCaptureDevice::Screen, 1};
const TVXVideoCaptureDevice Screen2{QStringLiteral("X11Screen-2: Right"), TVXVideoCaptureDevice::Screen, 2};

// A new fixture object is made for each test, so the recorded requests and the video sources start
// empty. The client context, the permissions and the settings are shared by the whole process and
// outlive a test, which is why SetUp and TearDown put them into a known state.
class CallTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context gets the address of a member of this fixture, so it has to be taken out
        // again before the fixture is destroyed.
        ClientContext::program().setService<SoftphoneVideo>(&video);
        // Both permissions are the baseline. A test that needs fewer sets its own list before it
        // builds its models.
        manager()->setPermissions({YXPPermissionYXIProvScoutisioning, YXPPermissionInstantMessaging});
        // A camera remembered by an earlier test would let the video start at once where a test
        // expects the picker, and leftover URLs would add menu entries.
        for (const char *key : {SettingsKeys::SelectedCameraDevice, SettingsKeys::SelectedScreenCaptureDevice,
                                SettingsKeys::BrowserCallResponseURLs})
            Settings::standard()->removeObject(QString::fromLatin1(key));
    }
    void TearDown() override
    {
        // Runs while the video member still exists; afterwards the context would hold a dangling
        // pointer.
        ClientContext::program().setService<SoftphoneVideo>(nullptr);
        // Some tests narrow the permissions, and the connection manager would carry that into the
        // next test.
        manager()->setPermissions({YXPPermissionYXIProvScoutisioning, YXPPermissionInstantMessaging});
    }
    static ConnectionManager *manager() { return ServiceRegistry::connectionManager(); }
    // "T|Title|image|tip" per button: T enabled or - disabled, then * when its state is on.
    static QString describe(const CallTabsViewModel &model)
    {
        // An open redirect tab reads "T*|Redirect|callm_redirect_normal|Redirect Call"; a button
        // that never had an action reads "-|||".
        QStringList out;
        for (int i = 0; i < CallTabsViewModel::ButtonCount; ++i) {
            const auto &b = model.button(i);
            // The three texts go in with one arg() call, which replaces their markers in a single
            // pass, so a percent sign in a title could not be taken for a later marker.
            out.append(QStringLiteral("%1%2|%3|%4|%5")
                           .arg(b.enabled ? 'T' : '-')
                           .arg(b.state ? QStringLiteral("*") : QString())
                           .arg(b.title, b.imageName, b.toolTip));
        }
        // The separator is also what other tests split on: section(" / ", 1, 1) is the second
        // button.
        return out.join(QStringLiteral(" / "));
    }

    // Its lists collect what the models ask for, in order, as text such as "forward c1 key2".
    // Calls, bookings and conferences each have their own list, so a test also sees which service
    // was addressed.
    StandInCallServices services;
    StandInVideo video;
};

} // namespace

// Every row builds a new model. That matters because a button that loses its action keeps its old
// title and image, so one model reused across the rows would show traces of the row before.
TEST_F(CallTabsTest, ButtonsByStateAndPermission)
{
    const QVariantMap chat{{YXPCallKeyJabberID, QStringLiteral("erika@example.com")}};
    // The softphone flag decides whether a softphone call with the record's ID exists. It brings
    // Interaction in the connected row, but not in the active conference, where the third button
    // stays empty despite it.
    const struct {
        QString state;
        QStringList permissions;
        QVariantMap extra;
        bool softphone;
        QString expected;
    } table[] = {
        {YXPCallStateRinging,
         {YXPPermissionYXIProvScoutisioning},
         {},
         false,
         "T|Redirect|callm_redirect_normal|Redirect Call / T|Voicemail|callm_voicemail_normal|Redirect Call to Voicemail / "
         "-||| / T|Extras|callm_extra_normal|Extras"},
        {YXPCallStateIncoming,
         {YXPPermissionYXIProvScoutisioning, YXPPermissionInstantMessaging},
         chat,
         false,
         "T|Redirect|callm_redirect_normal|Redirect Call / T|Voicemail|callm_voicemail_normal|Redirect Call to Voicemail / "
         "T|Interaction|callm_interaktion_normal|Interaction / T|Extras|callm_extra_normal|Extras"},
        // A chat address without instant messaging offers no interaction; a softphone call does.
        {YXPCallStateConnected,
         {YXPPermissionYXIProvScoutisioning},
         chat,
         false,
         "T|Consult|callm_query_normal|Place Consultation Call / T|Conference|callm_conference_normal|Start Conference / -||| / "
         "T|Extras|callm_extra_normal|Extras"},
        {YXPCallStateConnected,
         {YXPPermissionYXIProvScoutisioning},
         {},
         true,
         "T|Consult|callm_query_normal|Place Consultation Call / T|Conference|callm_conference_normal|Start Conference / "
         "T|Interaction|callm_interaktion_normal|Interaction / T|Extras|callm_extra_normal|Extras"},
        {YXPCallStateConferenceActive,
         {YXPPermissionYXIProvScoutisioning},
         {},
         true,
         "T|Consult|callm_query_normal|Place Consultation Call / T|Conference|callm_conference_normal|Add Participant to "
         "Conference / -||| / T|Extras|callm_extra_normal|Extras"},
        {YXPCallStateConsult,
         {YXPPermissionYXIProvScoutisioning},
         {},
         false,
         "T|Transfer|callm_transfer_normal|Transfer Call on Hold / T|Conference|callm_conference_normal|Start Conference with "
         "Active Call and Call on Hold / -||| / T|Extras|callm_extra_normal|Extras"},
        {YXPCallStateConferenceConsult,
         {YXPPermissionYXIProvScoutisioning},
         {},
         false,
         "-||| / T|Conference|callm_conference_normal|Add Call to Conference and Resume / -||| / "
         "T|Extras|callm_extra_normal|Extras"},
        {YXPCallStateHangup,
         {YXPPermissionYXIProvScoutisioning},
         {},
         false,
         "-||| / -||| / -||| / T|Extras|callm_extra_normal|Extras"},
        {YXPCallStateParked,
         {YXPPermissionYXIProvScoutisioning},
         {},
         false,
         "-||| / -||| / -||| / T|Extras|callm_extra_normal|Extras"},
        // Without the permission a fresh model shows the first two disabled, without title or image.
        {YXPCallStateRinging,
         {YXPPermissionInstantMessaging},
         chat,
         false,
         "-||| / -||| / T|Interaction|callm_interaktion_normal|Interaction / T|Extras|callm_extra_normal|Extras"},
    };
    for (const auto &row : table) {
        // Set before the model is built, since the row checks what the model shows straight after
        // construction.
        manager()->setPermissions(row.permissions);
        // All rows share one fixture and one call ID, so a softphone call left from an earlier row
        // would enable Interaction in rows that expect it empty.
        services.calls.softphone.calls.clear();
        if (row.softphone)
            services.calls.softphone.ring(QStringLiteral("c1"));
        const CallTabsViewModel model(callRecord(QStringLiteral("c1"), row.state, row.extra));
        EXPECT_EQ(describe(model), row.expected) << row.state.toStdString();
        // Building a model opens no tab, whatever the state, and without an open tab the selected
        // view model is null.
        EXPECT_TRUE(model.isTabViewHidden());
        EXPECT_EQ(model.selectedTabViewModel(), nullptr);
    }
}

TEST_F(CallTabsTest, CommandsAndRedialAfterAnAvailableBooking)
{
    // During a consultation the first two buttons send their request at once instead of opening a
    // tab, so both commands leave an entry in the request list.
    CallTabsViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConsult));
    model.button(0).command();
    model.button(1).command();
    EXPECT_EQ(services.calls.requests,
              (QStringList{QStringLiteral("transferConsultation c1"), QStringLiteral("transferToConference c1")}));

    // HANGUP with an AVAILABLE booking offers Redial; without it the button keeps its look but is disabled.
    services.bookings.bookings = {
        {{QStringLiteral("id"), QStringLiteral("c1")}, {YXPCCBSCallKeyCCBSCallState, YXPCCBSCallStateAvailable}}};
    // The booking is stored first because nothing is posted here: the new record is what makes the
    // model look at the bookings again.
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateHangup));
    EXPECT_EQ(describe(model).section(QStringLiteral(" / "), 1, 1), QStringLiteral("T|Redial|callm_redial_normal|Redial"));
    // The same button now has another command, and its request goes to the bookings, not to the
    // calls.
    model.button(1).command();
    EXPECT_EQ(services.bookings.requests, QStringList{QStringLiteral("ccbs c1")});
    services.bookings.bookings.clear();
    // Starts connected so that the second button has a look to keep. After the hangup its title
    // and image are still those of Conference, while the tooltip is empty; a model built in HANGUP
    // would show "-|||".
    CallTabsViewModel other(callRecord(QStringLiteral("c2"), YXPCallStateConnected));
    other.setCall(callRecord(QStringLiteral("c2"), YXPCallStateHangup));
    EXPECT_EQ(describe(other).section(QStringLiteral(" / "), 1, 1), QStringLiteral("-|Conference|callm_conference_normal|"));
    other.button(1).command(); // does nothing
    // Still the two requests of the consultation: Redial went to the bookings, and the disabled
    // button's command added nothing.
    EXPECT_EQ(services.calls.requests.size(), 2);
}

TEST_F(CallTabsTest, TabsOpenCloseAndFollowTheCall)
{
    CallTabsViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateRinging));

    // Redirect twice: open, closed; its button on only while open.
    model.button(0).command();
    // The command of a tab button toggles: it opens the tab when closed and closes it when open.
    EXPECT_EQ(model.selectedTab(), Tab::Redirect);
    EXPECT_TRUE(model.button(0).state);
    EXPECT_FALSE(model.isTabViewHidden());
    // Redirect and consult share one view model object. Its state tells which of them it stands
    // for, so comparing pointers alone does not tell these tabs apart.
    EXPECT_EQ(model.selectedTabViewModel(), model.conferenceConsultTabViewModel());
    EXPECT_EQ(model.conferenceConsultTabViewModel()->state(), CallConferenceConsultTabViewModel::State::Redirect);
    model.button(0).command();
    EXPECT_EQ(model.selectedTab(), Tab::None);
    EXPECT_FALSE(model.button(0).state);
    EXPECT_TRUE(model.isTabViewHidden());

    // The redirect tab of a call that is answered becomes the consult tab on the same button.
    model.button(0).command();
    // Answering neither closes the tab nor moves it to another button. The selected tab goes from
    // Redirect to Consult, the button stays First, and the shared view model changes its state
    // along with it.
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    EXPECT_EQ(model.selectedTab(), Tab::Consult);
    EXPECT_EQ(model.selectedButton(), CallTabsViewModel::SelectedButton::First);
    EXPECT_EQ(model.conferenceConsultTabViewModel()->state(), CallConferenceConsultTabViewModel::State::Consult);

    // The consult tab closes when the call leaves CONNECTED (a record that repeats the state: the server test).
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateParked));
    EXPECT_EQ(model.selectedTab(), Tab::None);

    // The mailbox tab closes when the caller hangs up.
    CallTabsViewModel ringing(callRecord(QStringLiteral("c2"), YXPCallStateIncoming));
    // For an incoming call the second button is Voicemail, so its command opens the mailbox tab.
    ringing.button(1).command();
    EXPECT_EQ(ringing.selectedTabViewModel(), ringing.mailboxTabViewModel());
    ringing.setCall(callRecord(QStringLiteral("c2"), YXPCallStateHangup));
    EXPECT_TRUE(ringing.isTabViewHidden());
    // The selected view model goes back to null together with the hidden area, so whoever follows
    // it must cope with null.
    EXPECT_EQ(ringing.selectedTabViewModel(), nullptr);
}

// The buttons follow what they read besides the record, with no new record: the CCBS booking, the permissions, the
// softphone call matched to the call.
TEST_F(CallTabsTest, ButtonsFollowTheirSourcesBesideTheRecord)
{
    CallTabsViewModel ended(callRecord(QStringLiteral("c1"), YXPCallStateHangup));
    // The starting point has to be disabled, or the wait below would succeed without any update
    // having happened.
    ASSERT_FALSE(ended.button(1).enabled);
    services.bookings.bookings = {
        {{QStringLiteral("id"), QStringLiteral("c1")}, {YXPCCBSCallKeyCCBSCallState, YXPCCBSCallStateAvailable}}};
    // Changing the list alone tells nobody; the notification is what makes the model read the
    // bookings again. No setCall() follows, so the change cannot come from a record.
    NotificationCenter::defaultCenter()->post(CCBSCallControllerCCBSCallsDidChangeNotification);
    // Waits on the title, because the update need not have arrived when post() returns.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ended.button(1).title == QLatin1String("Redial"); }));
    EXPECT_TRUE(ended.button(1).enabled);

    // Taken away before the model is built, so that it starts with its first two buttons disabled
    // and the grant below is the one thing that changes.
    manager()->setPermissions({});
    CallTabsViewModel ringing(callRecord(QStringLiteral("c2"), YXPCallStateRinging));
    ASSERT_FALSE(ringing.button(0).enabled);
    manager()->setPermissions({YXPPermissionYXIProvScoutisioning});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ringing.button(0).enabled && ringing.button(1).enabled; }));
    EXPECT_EQ(ringing.button(0).title, QStringLiteral("Redirect"));

    // Kept in a variable so that the very same record can be posted again below: the call's data
    // does not change, just the softphone's side of it.
    const CallRecord connected = callRecord(QStringLiteral("c3"), YXPCallStateConnected);
    CallTabsViewModel talking(connected);
    // The record has no chat address, so a softphone call with the same ID is what can enable
    // Interaction here.
    ASSERT_FALSE(talking.button(2).enabled);
    services.calls.softphone.ring(QStringLiteral("c3"));
    // Posting the unchanged record gives the model the occasion to match the softphone call that
    // was added just before.
    services.calls.post({connected});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return talking.button(2).enabled; }));
}

// The consultation tab's function keys leave out whoever joins the conference while the tab is open.
TEST_F(CallTabsTest, TheFunctionKeysFilterFollowsTheRoomsParticipants)
{
    const QString sam = QStringLiteral("sam@example.com");
    // The room ID ties call and participants together: the participant added below counts because
    // it carries the same "r1".
    CallConferenceConsultTabViewModel model(
        callRecord(QStringLiteral("c1"), YXPCallStateConferenceActive, {{YXPCallKeyConferenceRoomID, QStringLiteral("r1")}}));
    // Created after the model, so nothing from its construction is counted and any entry stems
    // from the participant.
    QSignalSpy changed(&model, &CallConferenceConsultTabViewModel::functionKeysFilterPredicateChanged);
    EXPECT_FALSE(model.functionKeysFilterPredicate().excludedChatIDs.contains(sam));
    services.conferences.records = {
        participantRecord(QStringLiteral("p1"), QStringLiteral("r1"), {{YXPConferenceCallKeyJabberID, sam}})};
    NotificationCenter::defaultCenter()->post(ConferenceCallControllerConferenceCallsDidChangeNotification);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !changed.isEmpty(); }));
    // The filter is fetched again after the signal; one fetched before the participant joined
    // would not show whether the model had updated.
    EXPECT_TRUE(model.functionKeysFilterPredicate().excludedChatIDs.contains(sam));
}

TEST_F(CallTabsTest, InteractionClosesWithItsButtonAndExtrasFollowsEveryRecord)
{
    // Without a chat address in the record, this softphone call is what enables the third button.
    services.calls.softphone.ring(QStringLiteral("c1"));
    CallTabsViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    model.button(2).command();
    EXPECT_EQ(model.selectedTab(), Tab::Interaction);
    // The hangup disables Interaction, and a tab whose button is disabled may not stay open.
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateHangup));
    EXPECT_FALSE(model.button(2).enabled);
    EXPECT_EQ(model.selectedTab(), Tab::None);
    EXPECT_EQ(model.selectedTabViewModel(), nullptr);

    // The extras tab stays open across states, and always shows the latest record's model.
    CallTabsViewModel other(callRecord(QStringLiteral("c2"), YXPCallStateRinging));
    other.button(3).command();
    // Kept for comparison by address. After the next setCall() it must not be dereferenced, as the
    // model is replaced by another one.
    CallExtrasTabViewModel *first = other.extrasTabViewModel();
    EXPECT_EQ(other.selectedTabViewModel(), first);
    // The selected tab remains Extras, so a view that watched just the tab would keep the old
    // model. The pointer change has its own signal, sent once for the new record.
    QSignalSpy repointed(&other, &CallTabsViewModel::selectedTabViewModelChanged);
    other.setCall(callRecord(QStringLiteral("c2"), YXPCallStateConnected));
    EXPECT_EQ(other.selectedTab(), Tab::Extras);
    EXPECT_NE(other.extrasTabViewModel(), first);
    EXPECT_EQ(other.selectedTabViewModel(), other.extrasTabViewModel());
    EXPECT_EQ(repointed.size(), 1);
    EXPECT_EQ(CallProtocol(other.extrasTabViewModel()->call()).state(), YXPCallStateConnected);
    // A connected call can be recorded; the extras test shows the button disabled for an active
    // conference.
    EXPECT_TRUE(other.extrasTabViewModel()->isRecordingButtonEnabled());
}

TEST_F(CallTabsTest, ConferenceConsultTabFiltersKeysAndForwardsOrConsultsByState)
{
    // One participant in the call's room, one in the same room who has hung up, and one in another
    // room. Of these, the first alone may be left out of the keys.
    services.conferences.records = {
        participantRecord(QStringLiteral("p1"), QStringLiteral("room"), {{YXPConferenceCallKeyJabberID, QStringLiteral("a@x")}}),
        participantRecord(
            QStringLiteral("p2"), QStringLiteral("room"),
            {{YXPConferenceCallKeyJabberID, QStringLiteral("b@x")}, {YXPConferenceCallKeyState, YXPCallStateHangup}}),
        participantRecord(QStringLiteral("p3"), QStringLiteral("other"), {{YXPConferenceCallKeyJabberID, QStringLiteral("c@x")}}),
    };
    // The call partner's own address is excluded too, although no participant record names it.
    CallConferenceConsultTabViewModel model(
        callRecord(QStringLiteral("c1"), YXPCallStateConferenceActive,
                   {{YXPCallKeyJabberID, QStringLiteral("partner@x")}, {YXPCallKeyConferenceRoomID, QStringLiteral("room")}}));
    const FunctionKeysFilter filter = model.functionKeysFilterPredicate();
    EXPECT_TRUE(filter.matches(YXPFunctionKeyTypeBusyLampField, QStringLiteral("b@x"))); // hung up: offered again
    // A key without a chat address can match nobody in the room, so it is offered.
    EXPECT_TRUE(filter.matches(YXPFunctionKeyTypeQuickDial, QString()));
    // This address belongs to a participant of the other room, which has no bearing on this call.
    EXPECT_TRUE(filter.matches(YXPFunctionKeyTypeQuickDial, QStringLiteral("c@x")));
    EXPECT_FALSE(filter.matches(YXPFunctionKeyTypeBusyLampField, QStringLiteral("a@x")));
    EXPECT_FALSE(filter.matches(YXPFunctionKeyTypeBusyLampField, QStringLiteral("partner@x")));
    // Nobody excludes this address, so the refusal comes from the key's type alone.
    EXPECT_FALSE(filter.matches(YXPFunctionKeyTypeDoNotDisturb, QStringLiteral("z@x")));

    // Flags follow the mode; the same mode again announces nothing.
    EXPECT_TRUE(model.isHoldButtonHidden());
    EXPECT_FALSE(model.showBlindTransferButtons());
    // Counts announcements from here on: setting Consult twice must give one, for the change out
    // of the initial mode.
    QSignalSpy hold(&model, &CallConferenceConsultTabViewModel::isHoldButtonHiddenChanged);
    model.setState(CallConferenceConsultTabViewModel::State::Consult);
    EXPECT_FALSE(model.isHoldButtonHidden());
    EXPECT_TRUE(model.showBlindTransferButtons());
    model.setState(CallConferenceConsultTabViewModel::State::Consult);
    EXPECT_EQ(hold.size(), 1);
    model.setState(CallConferenceConsultTabViewModel::State::Conference);
    EXPECT_TRUE(model.isHoldButtonHidden());
    EXPECT_FALSE(model.showBlindTransferButtons());

    // By the call's state, not the tab's mode; hold leaves a conference.
    model.hold();
    // The call is still the active conference, so the key starts a consultation. The hold before
    // it went to the conferences as "leave room" and not to the calls.
    model.forwardOrConsultWithFunctionKey(QStringLiteral("key1"));
    // The same method forwards now, because the call is ringing, while the tab's mode is still
    // Conference.
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    model.forwardOrConsultWithFunctionKey(QStringLiteral("key2"));
    // Outside a conference, hold is an ordinary request to the calls.
    model.hold();
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateParked));
    // A parked call can be neither forwarded nor consulted by this method, so "key3" appears in no
    // list.
    model.forwardOrConsultWithFunctionKey(QStringLiteral("key3"));
    // The explicit forward does not choose by state: it sends its request even for the parked
    // call.
    model.forwardWithFunctionKey(QStringLiteral("key4"));
    EXPECT_EQ(services.conferences.requests, QStringList{QStringLiteral("leave room")});
    EXPECT_EQ(services.calls.requests, (QStringList{QStringLiteral("consult c1 key1"), QStringLiteral("forward c1 key2"),
                                                    QStringLiteral("hold c1"), QStringLiteral("forward c1 key4")}));

    // The number field: only spaces beep; a typed number forwards the ringing call and leaves the field.
    int beeps = 0;
    // The context keeps a pointer to this local object and its callback counts into a local
    // variable, so the service is taken out again at the end of the test.
    DesktopEffects desktop{[&] { ++beeps; }, {}};
    ClientContext::program().setService(&desktop);
    // Declared after the model, so it is destroyed first and does not outlive what it shows.
    CallConferenceConsultTabViewController view;
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    model.setState(CallConferenceConsultTabViewModel::State::Redirect);
    view.setViewModel(&model);
    // The view is never shown in this test, so isVisible() would be false for every part of it.
    // isHidden() tells whether the button itself was hidden.
    EXPECT_TRUE(view.holdButton()->isHidden());
    view.numberField()->setText(QStringLiteral("   "));
    // Trimmed, the text is empty: a beep and no request.
    view.forwardOrConsult();
    EXPECT_EQ(beeps, 1);
    // The surrounding spaces are cut off, so the request reads "forward c1 2002".
    view.numberField()->setText(QStringLiteral(" 2002 "));
    view.forwardOrConsult();
    EXPECT_EQ(services.calls.requests.last(), QStringLiteral("forward c1 2002"));
    // A number sent is not left for the window's next call.
    EXPECT_TRUE(view.numberField()->text().isEmpty());
    // The view follows a change of mode by itself, without setViewModel() being called again.
    model.setState(CallConferenceConsultTabViewModel::State::Consult);
    EXPECT_FALSE(view.holdButton()->isHidden());
    ClientContext::program().setService<DesktopEffects>(nullptr);
}

TEST_F(CallTabsTest, MailboxAndExtrasTabs)
{
    CallMailboxTabViewModel mailbox(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    CallMailboxTabViewController mailboxView;
    mailboxView.setViewModel(&mailbox);
    // A tag that is a number and not a mailbox ID is ignored, so the list below holds "mb1" alone.
    mailboxView.forwardToMailbox(42);
    mailboxView.forwardToMailbox(QStringLiteral("mb1"));
    EXPECT_EQ(services.calls.requests, QStringList{QStringLiteral("transfer c1 mb1")});

    // Of the six entries three are kept: "CRM" with true, the one without a name, and "Edited"
    // with 1. "Hidden" has no flag, "Off" has 0, and "Text" has the string "true", which does not
    // count as a set flag.
    Settings::standard()->setValue(
        QString::fromLatin1(SettingsKeys::BrowserCallResponseURLs),
        QVariantList{
            QVariantMap{{QStringLiteral("name"), QStringLiteral("CRM")}, {QStringLiteral("showInMenu"), true}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Hidden")}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Text")}, {QStringLiteral("showInMenu"), QStringLiteral("true")}},
            QVariantMap{{QStringLiteral("showInMenu"), true}},
            // the editor stores its check box as 0 or 1
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Edited")}, {QStringLiteral("showInMenu"), 1}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Off")}, {QStringLiteral("showInMenu"), 0}}});
    CallExtrasTabViewModel extras(
        callRecord(QStringLiteral("c1"), YXPCallStateConferenceActive, {{YXPCallKeyCallerNumber, QStringLiteral("0301234")}}));
    // Asserted, not just expected, because index 2 is read next.
    ASSERT_EQ(extras.browserConfigs().size(), 3);
    EXPECT_EQ(extras.browserConfigs().at(2).value(QStringLiteral("name")), QStringLiteral("Edited"));
    EXPECT_FALSE(extras.isContactsButtonEnabled()); // a conference, and no lookup before login
    EXPECT_FALSE(extras.isRecordingButtonEnabled());
    EXPECT_EQ(extras.contactsButtonTitle(), QStringLiteral("Add to Address Book"));
    CallExtrasTabViewController extrasView;
    extrasView.setViewModel(&extras);
    // The menu is filled at this point, so its actions can be read only after the call.
    extrasView.menuWillOpen();
    QStringList titles;
    for (QAction *action : extrasView.browserMenu()->actions())
        titles.append(action->text());
    // The entry without a name passes the filter and shows up as an action with an empty text.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("CRM"), QString(), QStringLiteral("Edited")}));
    EXPECT_FALSE(extrasView.recordingSwitch()->isEnabled());

    // The same model gets a new record, and the view bound to it has to follow: connected enables
    // the recording switch, and the recorder flag checks it.
    extras.setCall(callRecord(QStringLiteral("c1"), YXPCallStateConnected, {{YXPCallKeyRecorder, true}}));
    EXPECT_TRUE(extrasView.recordingSwitch()->isEnabled());
    EXPECT_TRUE(extrasView.recordingSwitch()->isChecked());
    EXPECT_TRUE(extrasView.switchPhoneButton()->isEnabled());
    // A click would normally flip a checkable button. Here it sends a request and the switch
    // returns to what the record says, so it never shows a state the server has not confirmed.
    extrasView.recordingSwitch()->click();
    extrasView.switchPhoneButton()->click();
    EXPECT_TRUE(extrasView.recordingSwitch()->isChecked()); // until the server's next record
    EXPECT_EQ(extrasView.recordingSwitch()->alternateTitle(), QStringLiteral("Recording"));
    // The first entry is the mailbox request from the start of this test, so the comparison begins
    // at index 1.
    EXPECT_EQ(services.calls.requests.mid(1), (QStringList{QStringLiteral("monitor c1"), QStringLiteral("switchPhone c1")}));

    Settings::standard()->removeObject(QString::fromLatin1(SettingsKeys::BrowserCallResponseURLs));
    // Filled anew at each opening: the three entries from before are gone, and one disabled line
    // takes their place.
    extrasView.menuWillOpen();
    ASSERT_EQ(extrasView.browserMenu()->actions().size(), 1);
    EXPECT_EQ(extrasView.browserMenu()->actions().at(0)->text(), QStringLiteral("No Call Response URLs"));
    EXPECT_FALSE(extrasView.browserMenu()->actions().at(0)->isEnabled());

    // The menu row pops the menu up right of its divider, under the row, filled as it opens.
    Settings::standard()->setValue(
        QString::fromLatin1(SettingsKeys::BrowserCallResponseURLs),
        QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("CRM")}, {QStringLiteral("showInMenu"), true}}});
    // The view must be on screen from here on, since the menu's position is worked out from the
    // row's global position.
    extrasView.show();
    TVXCallManagerMenuButton *browser = extrasView.browserMenuButton();
    EXPECT_EQ(browser->height(), TVXCallManagerMenuButton::Height);
    browser->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return extrasView.browserMenu()->isVisible(); }));
    // The offset starts at the row's top left corner: x 42 lies just past the divider at x 40, and
    // a row 36 high gives y 36 + 3 = 39.
    EXPECT_EQ(extrasView.browserMenu()->pos(), browser->mapToGlobal(QPoint(42, browser->height() + 3)));
    // menuWillOpen() is not called by the test this time, so the entry proves that opening the
    // menu fills it.
    ASSERT_EQ(extrasView.browserMenu()->actions().size(), 1);
    EXPECT_EQ(extrasView.browserMenu()->actions().at(0)->text(), QStringLiteral("CRM"));
    // An open popup menu takes mouse and keyboard input, so it is closed before the test ends.
    extrasView.browserMenu()->hide();
    Settings::standard()->removeObject(QString::fromLatin1(SettingsKeys::BrowserCallResponseURLs));
}

TEST_F(CallTabsTest, DefaultSourcesAndVideoState)
{
    CallInteractionTabViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    Settings *settings = Settings::standard();
    const QString cameraKey = QString::fromLatin1(SettingsKeys::SelectedCameraDevice);
    // An empty "remembered" means that the setting is absent, and an empty "expected" that there
    // is no default and the user has to be asked.
    const struct {
        QList<TVXVideoCaptureDevice> devices;
        std::optional<QString> remembered;
        quint64 type;
        std::optional<TVXVideoCaptureDevice> expected;
    } table[] = {
        {{TestImage, CameraA}, QStringLiteral("V4L2: Camera B"), TVXVideoCaptureDevice::Camera, CameraA}, // the only one
        {{TestImage, CameraA, CameraB}, std::nullopt, TVXVideoCaptureDevice::Camera, std::nullopt},
        {{TestImage, CameraA, CameraB}, QStringLiteral("V4L2: Camera B"), TVXVideoCaptureDevice::Camera, CameraB},
        {{CameraA, CameraB}, QStringLiteral("V4L2: Gone"), TVXVideoCaptureDevice::Camera, std::nullopt},
        {{TestImage}, std::nullopt, TVXVideoCaptureDevice::TestImage, TestImage}, // the only one, even the test image
        {{TestImage, TestImage}, std::nullopt, TVXVideoCaptureDevice::TestImage, std::nullopt},
        {{CameraA}, std::nullopt, TVXVideoCaptureDevice::Screen, std::nullopt},
    };
    for (const auto &row : table) {
        // The sources are replaced while the model lives, so it has to read the list at each
        // question and may not keep an earlier one.
        video.devices = row.devices;
        if (row.remembered)
            settings->setValue(cameraKey, *row.remembered);
        else
            settings->removeObject(cameraKey);
        // The rule in numbers: one source of the asked type wins even over another remembered
        // name. With two, the remembered name decides if it is among them. With none, or with two
        // and no matching name, there is no default. The test image does not count as a camera.
        EXPECT_EQ(model.defaultDeviceOf(row.type), row.expected) << row.remembered.value_or(QString()).toStdString();
    }
    model.setDefaultDevice(CameraB, TVXVideoCaptureDevice::Camera);
    // The device's name is what is stored, so a camera is recognised by name when it is looked up
    // again.
    EXPECT_EQ(settings->stringForKey(cameraKey), CameraB.name);
    // Setting no device removes the key instead of storing an empty name.
    model.setDefaultDevice(std::nullopt, TVXVideoCaptureDevice::Camera);
    EXPECT_FALSE(settings->contains(cameraKey));
    model.setDefaultDevice(TestImage, TVXVideoCaptureDevice::TestImage); // never remembered
    EXPECT_FALSE(settings->contains(cameraKey));

    // The state is the softphone's; the test image counts as off.
    QSignalSpy sending(&model, &CallInteractionTabViewModel::sendingVideoChanged);
    // Reports a source the way the softphone does. The model is not told directly and has to pick
    // the change up from the service.
    video.send(CameraA);
    EXPECT_TRUE(model.sendingVideo());
    EXPECT_EQ(model.videoState(), CallInteractionTabViewModel::VideoState::Video);
    // Camera video and screen sharing exclude each other: switching to a screen ends the first and
    // starts the second in one step.
    video.send(Screen1);
    EXPECT_FALSE(model.sendingVideo());
    EXPECT_TRUE(model.sharingScreen());
    video.send(TestImage);
    EXPECT_EQ(model.videoState(), CallInteractionTabViewModel::VideoState::Off);
    EXPECT_FALSE(model.sharingScreen());
    // Counted after the switch to the test image, so that the repeat below is measured alone:
    // reporting the same source again must not signal.
    const int changes = int(sending.size());
    video.send(TestImage);
    EXPECT_EQ(sending.size(), changes);
}

TEST_F(CallTabsTest, InteractionTabStartsVideoOrAsksForTheSource)
{
    services.calls.softphone.ring(QStringLiteral("c1"));
    CallInteractionTabViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    CallInteractionTabViewController view;
    view.setViewModel(&model);
    view.move(700, 100); // room for the picker on its left
    view.show();
    EXPECT_FALSE(view.videoButton()->isHidden());
    // The field's parent is what is hidden, so the whole chat row disappears and not just the
    // field.
    EXPECT_TRUE(view.chatTextField()->parentWidget()->isHidden()); // no chat address

    // One camera and another remembered: it starts at once with the one.
    video.devices = {TestImage, CameraA};
    Settings::standard()->setValue(QString::fromLatin1(SettingsKeys::SelectedCameraDevice), CameraB.name);
    view.addOrRemoveVideo();
    // The source is handed to the softphone, and the request to add video goes to the calls. Both
    // are needed for a start.
    EXPECT_EQ(video.chosen, QList<std::optional<TVXVideoCaptureDevice>>{CameraA});
    EXPECT_EQ(services.calls.requests, QStringList{QStringLiteral("addVideo c1")});
    // Starting with the one camera present is not a choice by the user, so the remembered camera
    // stays as it was and can be used again once it is back.
    EXPECT_EQ(Settings::standard()->stringForKey(QString::fromLatin1(SettingsKeys::SelectedCameraDevice)), CameraB.name);
    // The request alone does not check the button; it is checked once the softphone reports that
    // the camera is sending.
    video.send(CameraA);
    EXPECT_TRUE(view.videoButton()->isChecked());
    // The same method now removes the video, because the model says that it is being sent.
    view.addOrRemoveVideo();
    EXPECT_EQ(services.calls.requests.last(), QStringLiteral("removeVideo c1"));
    // No source at all: back to the state in which the next call starts video instead of removing
    // it.
    video.send(std::nullopt);

    // Two cameras and none remembered: the button stays off and the picker opens left of it; choosing with the check
    // box off forgets the remembered camera and starts with the chosen one.
    video.devices = {TestImage, CameraA, CameraB};
    Settings::standard()->removeObject(QString::fromLatin1(SettingsKeys::SelectedCameraDevice));
    view.addOrRemoveVideo();
    // The picker is dereferenced in the lines that follow, so the test must stop here if it did
    // not open.
    ASSERT_NE(view.picker(), nullptr);
    EXPECT_FALSE(view.videoButton()->isChecked());
    // Both sides are in screen coordinates: the right edge of the picker's window against the left
    // edge of the button.
    EXPECT_LE(view.picker()->geometry().right(), view.videoButton()->mapToGlobal(QPoint(0, 0)).x());
    // The test image is present but not offered, as the picker lists sources of the asked type.
    EXPECT_EQ(view.picker()->devices(), (QList<TVXVideoCaptureDevice>{CameraA, CameraB}));
    EXPECT_EQ(view.picker()->label()->text(), QStringLiteral("Choose a camera for the video call:"));
    // Set before the choice, because selecting a tile reports at once and takes the box as it
    // stands.
    view.picker()->saveSelectionCheckBox()->setChecked(true);
    view.picker()->selectItemAt(1);
    EXPECT_EQ(Settings::standard()->stringForKey(QString::fromLatin1(SettingsKeys::SelectedCameraDevice)), CameraB.name);
    EXPECT_EQ(video.chosen.last(), CameraB);
    // Either outcome counts as closed: the view's pointer is already null, or the window still
    // exists but is no longer visible.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !view.picker() || !view.picker()->isVisible(); })); // closed itself

    // Option-click always asks, even with a remembered camera.
    view.addOrRemoveVideo(true);
    ASSERT_NE(view.picker(), nullptr);
    // Index 0 is camera A. The box is off again in this new picker although it was on in the last
    // one, so the choice also removes camera B from the settings.
    view.picker()->selectItemAt(0); // check box off
    EXPECT_FALSE(Settings::standard()->contains(QString::fromLatin1(SettingsKeys::SelectedCameraDevice)));
    EXPECT_EQ(video.chosen.last(), CameraA);

    // A chat message closes the tab and goes to the partner's chat; an empty field does nothing.
    model.setCall(
        callRecord(QStringLiteral("c1"), YXPCallStateConnected, {{YXPCallKeyJabberID, QStringLiteral("erika@example.com")}}));
    // The chat row appears with the new record, without the view model being set again.
    EXPECT_FALSE(view.chatTextField()->parentWidget()->isHidden());
    QSignalSpy closed(&view, &CallInteractionTabViewController::closeTabRequested);
    view.sendMessage();
    EXPECT_TRUE(closed.isEmpty());
    view.chatTextField()->setText(QStringLiteral("Hello"));
    view.sendMessage(); // no chat controller yet: nothing is sent, and nothing fails
    // One in all: the attempt with the empty field did not ask for the tab to be closed.
    EXPECT_EQ(closed.size(), 1);
    EXPECT_TRUE(view.chatTextField()->text().isEmpty());
}

TEST_F(CallTabsTest, PickerListsScreensByTheirPlaceAndFollowsTheSources)
{
    const TVXVideoCaptureDevice screen3{QStringLiteral("X11Screen-3: Other X screen"), TVXVideoCaptureDevice::Screen, 3};
    // Screens 2 and 3 both begin at the origin and screen 1 begins at x 1920, which gives one
    // clear order and one tie.
    const QHash<quint32, QRect> places{
        {1, QRect(1920, 0, 1920, 1080)}, {2, QRect(0, 0, 1920, 1080)}, {3, QRect(0, 0, 1024, 768)}};
    const auto lookup = [&](quint32 display) -> std::optional<TVXSelectVideoCaptureDeviceViewController::DisplayPlace> {
        if (!places.contains(display))
            return std::nullopt;
        // The second value is 1 for display 3 and 0 for the others, marking it as belonging to
        // another X screen, where equal coordinates do not mean the same spot.
        return TVXSelectVideoCaptureDeviceViewController::DisplayPlace{places.value(display), int(display == 3)};
    };
    // Side by side: left first; the same place (two X screens): by number.
    EXPECT_EQ(TVXSelectVideoCaptureDeviceViewController::sortedScreens({Screen1, screen3, Screen2}, lookup),
              (QList<TVXVideoCaptureDevice>{Screen2, screen3, Screen1}));
    // Both begin at x 0, so the vertical position has to decide: y 0 comes before y 1080, which
    // reverses the order of the input.
    const QHash<quint32, QRect> stacked{{1, QRect(0, 1080, 1920, 1080)}, {2, QRect(0, 0, 1920, 1080)}};
    const auto stackedLookup = [&](quint32 display) {
        return std::optional(TVXSelectVideoCaptureDeviceViewController::DisplayPlace{stacked.value(display), 0});
    };
    EXPECT_EQ(TVXSelectVideoCaptureDeviceViewController::sortedScreens({Screen1, Screen2}, stackedLookup),
              (QList<TVXVideoCaptureDevice>{Screen2, Screen1}));

    video.devices = {TestImage, CameraA, Screen1, Screen2};
    int reported = 0;
    auto *picker = new TVXSelectVideoCaptureDeviceViewController(&video, TVXVideoCaptureDevice::Screen);
    picker->setDisplayPlaces(lookup);
    // Replaces the real screen grab, so the test does not depend on what the platform can capture.
    picker->setSnapshot([](quint32 display) {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(display == 2 ? Qt::red : Qt::blue);
        return picture;
    });
    // The checks inside run only if the delegate is called, so the counter is needed to notice a
    // call that never comes or comes too early.
    picker->setDelegate([&](auto *, const TVXVideoCaptureDevice &device, bool save) {
        ++reported;
        EXPECT_EQ(device, Screen1);
        EXPECT_FALSE(save);
    });
    // Set up before show(), so that a picture that arrives early is counted as well.
    QSignalSpy pictures(picker, &TVXSelectVideoCaptureDeviceViewController::snapshotSet);
    picker->show();
    // The camera and the test image are filtered out, and screen 2 at x 0 comes before screen 1 at
    // x 1920.
    EXPECT_EQ(picker->devices(), (QList<TVXVideoCaptureDevice>{Screen2, Screen1}));
    EXPECT_EQ(picker->label()->text(), QStringLiteral("Choose a display for screen sharing:"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pictures.size() == 2; }));
    // A source that comes while it is open: the list reloads, nothing selected.
    video.devices.append(screen3);
    // Appending to the list goes unnoticed; this signal is what makes the open picker reload.
    emit video.videoCaptureDevicesChanged();
    EXPECT_EQ(picker->devices().size(), 3);
    EXPECT_TRUE(picker->collectionView()->selectedItems().isEmpty());
    // Becomes null if the picker deletes itself after closing, which the wait at the end has to
    // allow for.
    QPointer<QWidget> alive(picker);
    picker->selectItemAt(7); // no such tile: nothing
    EXPECT_EQ(reported, 0);
    // After the reload the order is screen 2, screen 3, screen 1, so index 2 is the screen the
    // delegate expects. Before the reload this index did not exist.
    picker->selectItemAt(2);
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive || !alive->isVisible(); }));
}

TEST_F(CallTabsTest, TabsViewShowsTheOpenTab)
{
    CallTabsViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    CallTabsViewController view;
    view.setViewModel(&model);
    view.show();
    EXPECT_EQ(view.button(0)->text(), QStringLiteral("Redirect"));
    // No chat address and no softphone call, so Interaction has nothing to offer.
    EXPECT_FALSE(view.button(2)->isEnabled());
    EXPECT_TRUE(view.tabsBackgroundView()->isHidden());

    // The row's tab buttons draw by the model: icon on the normal background, the inactive one while disabled.
    EXPECT_EQ(view.button(0)->backgroundImage(), view.button(0)->normalBackgroundImage());
    EXPECT_FALSE(view.button(0)->icon().isNull());
    EXPECT_EQ(view.button(2)->backgroundImage(), view.button(2)->inactiveBackgroundImage());

    // The click runs the model's command, and the view then shows the result: button, background
    // and tab page all follow the selected tab.
    view.button(1)->click();
    EXPECT_TRUE(view.button(1)->isChecked());
    // click() sends no enter event, so the button does not count as hovered and shows the selected
    // background.
    EXPECT_EQ(view.button(1)->backgroundImage(), view.button(1)->selectedBackgroundImage());
    EXPECT_FALSE(view.tabsBackgroundView()->isHidden());
    EXPECT_TRUE(view.mailboxTabViewController()->isVisible());
    // Goes straight from one tab to another. The pages replace each other and the first button is
    // released without the area being closed in between.
    view.button(3)->click();
    EXPECT_FALSE(view.mailboxTabViewController()->isVisible());
    EXPECT_TRUE(view.extrasTabViewController()->isVisible());
    // The page sits three points inside the background on the left and at the top.
    EXPECT_EQ(view.extrasTabViewController()->geometry().topLeft(), QPoint(3, 3));
    EXPECT_TRUE(view.button(3)->isChecked());
    EXPECT_FALSE(view.button(1)->isChecked());
    view.closeTab();
    EXPECT_TRUE(view.tabsBackgroundView()->isHidden());
    // Closing from the view has to reach the model as well, or the button of the closed tab would
    // stay checked.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(view.button(i)->isChecked());
}
