// Against the loopback XMPP server and the simulator, with the real connection manager and call model: placing calls
// in each connection state, the tiles' avatars and contacts, and a consultation turned into a conference followed
// window by window.
#include "CCBSCallController.h"
#include "CacheManagerProtocol.h"
#include "CallConstants.h"
#include "CallController.h"
#include "CallEggViewController.h"
#include "CallEggViewModel.h"
#include "CallEggsViewController.h"
#include "CallEggsViewModel.h"
#include "CallManagerWindowsController.h"
#include "CallRurerureViewController.h"
#include "CallTabViewControllers.h"
#include "CallTabViewModels.h"
#include "CallTabsViewController.h"
#include "CallTabsViewModel.h"
#include "CallTitleBarViewController.h"
#include "CallTitleViewModel.h"
#include "CallViewController.h"
#include "CallViewModel.h"
#include "CallWindowDrawing.h"
#include "CallWindowTestSupport.h"
#include "ClientContext.h"
#include "ConferenceCallController.h"
#include "ConferenceCallEggViewController.h"
#include "ConferenceCallEggViewModel.h"
#include "ConferenceParticipantEggViewController.h"
#include "ConferenceParticipantEggViewModel.h"
#include "ConnectionTestFixture.h"
#include "DoorCamera.h"
#include "LoggedLines.h"
#include "NotificationCenter.h"
#include "PlaceCall.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "ShellServices.h"
#include "TVXCacheManager.h"
#include "TVXCallManagerWindowController.h"
#include "TVXMouseOverButton.h"
#include "TVXNumberNormaliser.h"
#include "TVXRurerureImageViewController.h"
#include "TestSupport.h"
#include "XMPPYXPModulePromises.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString P = QStringLiteral("yxp.v30.requests.");
const QString PlaceCallMethod = P + QStringLiteral("call.placeCallWithPhone");

// What happened around placing a call, in order: "beep", "notification <phoneID or ->" with the connection state
// and the number of place-call requests the simulator had seen by then, "error <code>".
class PlacingLog : public QObject {
public:
    PlacingLog(PbxSimulator *sim, ConnectionManager *manager) : m_sim(sim), m_manager(manager)
    {
        m_desktop.beep = [this] { events.append(QStringLiteral("beep")); };
        ClientContext::program().setService(&m_desktop);
        NotificationCenter::defaultCenter()->addObserver(this, TVXWillPlaceCallNotification, [this](const Notification &n) {
            notificationStates.append(m_manager->connectionState());
            requestsAtNotification.append(int(m_sim->requests(PlaceCallMethod).size()));
            events.append(QStringLiteral("notification ") +
                          n.userInfo.value(WillPlaceCallPhoneIDKey, QStringLiteral("-")).toString());
            userInfos.append(n.userInfo);
        });
        NotificationCenter::defaultCenter()->addObserver(
            this, QString::fromLatin1(XMPPYXPModulePromises::ErrorNotification), [this](const Notification &n) {
                const Error error = n.userInfo.value(QStringLiteral("error")).value<Error>();
                events.append(QStringLiteral("error %1").arg(error.code()));
            });
    }
    ~PlacingLog() override { ClientContext::program().setService<DesktopEffects>(nullptr); }

    QStringList events;
    QList<int> notificationStates;
    QList<int> requestsAtNotification;
    QList<QVariantMap> userInfos;

private:
    DesktopEffects m_desktop;
    PbxSimulator *m_sim;
    ConnectionManager *m_manager;
};

// A contact lookup whose answers the test gives, one number at a time.
class HeldContactLookup : public ContactLookupProtocol {
public:
    QHash<QString, Promise<std::optional<AddressBookContact>>> pending;
    QImage picture;
    Promise<std::optional<AddressBookContact>> contact(const QString &number, TVXPhoneNumberSource) override
    {
        Promise<std::optional<AddressBookContact>> answer;
        pending.insert(number, answer);
        return answer;
    }
    Promise<QImage> image(const AddressBookContact &) override { return Promise<QImage>::fulfilled(picture); }
    void openContactsApp(const QString &, bool) override {}
    void saveContactAndOpenInContactsApp(const AddressBookContact &, bool) override {}
};

struct CallWindows;

class CallWindowServerTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        if (HasFatalFailure())
            return;
        CallPlacing::setNotConnectedDelay(200);
        calls = std::make_unique<CallController>(manager->YXPModule(), &softphone);
        conferences = std::make_unique<ConferenceCallController>(manager->YXPModule());
        bookings = std::make_unique<CCBSCallController>(manager->YXPModule());
        ServiceRegistry::setCallController(calls.get());
        ServiceRegistry::setConferenceCallController(conferences.get());
        ServiceRegistry::setCCBSCallController(bookings.get());
        calls->setPlaceCall(CallPlacing::shared());
    }
    void TearDown() override
    {
        CallPlacing::setNotConnectedDelay(1000);
        ServiceRegistry::setContactLookupFactory({});
        ServiceRegistry::setCallController(nullptr);
        ServiceRegistry::setConferenceCallController(nullptr);
        ServiceRegistry::setCCBSCallController(nullptr);
        calls.reset();
        conferences.reset();
        bookings.reset();
        ConnectionTest::TearDown();
    }
    QList<PbxSimulator::Request> placed() const { return sim->requests(PlaceCallMethod); }
    bool waitForRequestsOf(const QString &method, int count)
    {
        return TestSupport::waitUntil([&] { return sim->requests(method).size() >= count; });
    }
    QString stateOf(const QString &id) const
    {
        const std::optional<CallRecord> call = calls->call(id);
        return call ? CallProtocol(*call).state() : QString();
    }

    // Robin calls the user's desk phone: true once the call's window is shown.
    bool robinCalls(const CallWindows &ui, QString &robin);
    // The user answers call on the desk phone: true once the server has it connected.
    bool answerOnTheDeskPhone(const QString &call)
    {
        sim->scriptAnswer(call, QStringLiteral("SIP/2001"));
        return TestSupport::waitUntil([&] { return stateOf(call) == YXPCallStateConnected; });
    }

    StandInSoftphone softphone;
    std::unique_ptr<CallController> calls;
    std::unique_ptr<ConferenceCallController> conferences;
    std::unique_ptr<CCBSCallController> bookings;
};

// The windows of a windows controller: how many are shown, and the tiles of each as letters: E the call's tile, C the
// consultation's, K the conference's, P a participant's, T the tab area.
class WindowStacks {
public:
    explicit WindowStacks(CallManagerWindowsController &windows) : m_windows(windows) {}
    int shown() const
    {
        int count = 0;
        for (TVXCallManagerWindowController *controller : m_windows.windowControllers())
            count += controller->window()->isVisible();
        return count;
    }
    CallEggsViewController *eggs(int i) const
    {
        return m_windows.windowControllers().at(i)->contentViewController()->callEggsViewController();
    }
    QString stack(int i) const
    {
        QString letters;
        CallEggsViewController *controller = eggs(i);
        for (QWidget *child : controller->childViewControllers()) {
            if (child == static_cast<QWidget *>(controller->primaryCallEggViewController()))
                letters += 'E';
            else if (child == static_cast<QWidget *>(controller->consultationCallEggViewController()))
                letters += 'C';
            else if (child == static_cast<QWidget *>(controller->conferenceCallEggViewController()))
                letters += 'K';
            else if (child == static_cast<QWidget *>(controller->tabsViewController()))
                letters += 'T';
            else
                letters += 'P';
        }
        return letters;
    }
    // The n-th participant tile of window i.
    ConferenceParticipantEggViewController *participant(int i, int n) const
    {
        QList<ConferenceParticipantEggViewController *> tiles;
        for (QWidget *child : eggs(i)->childViewControllers())
            if (auto *tile = qobject_cast<ConferenceParticipantEggViewController *>(child))
                tiles.append(tile);
        return tiles.value(n);
    }

private:
    CallManagerWindowsController &m_windows;
};

// The call windows the program opens for the server's calls, over the user's default settings (with overrides) in a
// folder of their own.
struct CallWindows {
    explicit CallWindows(const QVariantMap &overrides = {}) : windows(withDefaults(settings, overrides)), stacks(windows) {}

    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("defaults.conf"))};
    CallManagerWindowsController windows;
    WindowStacks stacks;

private:
    static Settings *withDefaults(Settings &settings, const QVariantMap &overrides)
    {
        SettingsKeys::setupUserDefaults(&settings);
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            settings.setValue(it.key(), it.value());
        return &settings;
    }
};

bool CallWindowServerTest::robinCalls(const CallWindows &ui, QString &robin)
{
    robin = sim->scriptIncomingCall(QStringLiteral("+4930555111"), {QStringLiteral("SIP/2001")});
    return TestSupport::waitUntil([&] { return ui.stacks.shown() == 1; });
}

// Every state text a title showed, in order.
class TitleLog {
public:
    explicit TitleLog(CallTitleViewModel *title)
    {
        texts.append(title->callDescription());
        QObject::connect(title, &CallTitleViewModel::callDescriptionChanged, &m_context, [this, title] {
            if (texts.last() != title->callDescription())
                texts.append(title->callDescription());
        });
    }
    QStringList texts;

private:
    QObject m_context;
};

} // namespace

TEST_F(CallWindowServerTest, ConnectedCallsGoOutAtOnceAfterTheNotification)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    PlacingLog log(sim.get(), manager.get());
    const QString expected =
        manager->numberNormaliser()->dialStringForPhoneNumber(QStringLiteral("+49 30 7654321"), TVXPhoneNumberSourceDialField);
    ASSERT_FALSE(expected.isEmpty());
    PlaceCall(QStringLiteral("+49 30 7654321"), TVXPhoneNumberSourceDialField, QStringLiteral("SIP/2001-soft"));
    // Nothing happens inside the call.
    EXPECT_TRUE(log.events.isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return placed().size() == 1; }));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("notification SIP/2001-soft")});
    EXPECT_EQ(log.requestsAtNotification, QList<int>{0});
    EXPECT_EQ(placed().at(0).parameters, (QVariantList{expected, QStringLiteral("SIP/2001-soft"), QString()}));

    // No phone: no user info at all, an empty phone ID to the server.
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceContact);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return placed().size() == 2; }));
    EXPECT_TRUE(log.userInfos.at(1).isEmpty());
    EXPECT_EQ(placed().at(1).parameters.value(1), QString());
    // The call model placed it too (a call back goes this way).
    calls->placeCall(QStringLiteral("2003"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return placed().size() == 3; }));
    EXPECT_EQ(states.count(TVXConnectionStateConnecting), 1);
}

TEST_F(CallWindowServerTest, DisconnectedCallsLogInFirstAndGoOutAfterTheChain)
{
    PlacingLog log(sim.get(), manager.get());
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceDialField);
    // The login starts before the function returns.
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnecting);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return placed().size() == 1; }, 30000));
    EXPECT_EQ(log.notificationStates, QList<int>{TVXConnectionStateConnected});
    EXPECT_EQ(log.requestsAtNotification, QList<int>{0});
    // Without a normaliser at the start, the number is only trimmed.
    EXPECT_EQ(placed().at(0).parameters.value(0), QStringLiteral("2002"));
    EXPECT_EQ(states.count(TVXConnectionStateConnecting), 1);
}

TEST_F(CallWindowServerTest, WhileALoginIsUnderWayNoSecondOneStarts)
{
    // A slow chain: the call is attempted after the wait, while the chain still runs.
    sim->injectDelay(P + QStringLiteral("userState.getUserState"), 3000, 1);
    PlacingLog log(sim.get(), manager.get());
    manager->login();
    ASSERT_EQ(manager->connectionState(), TVXConnectionStateConnecting);
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceDialField);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.notificationStates.isEmpty(); }, 30000));
    EXPECT_NE(log.notificationStates.at(0), TVXConnectionStateConnected);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }, 30000));
    EXPECT_EQ(states.count(TVXConnectionStateConnecting), 1);
}

TEST_F(CallWindowServerTest, AFailedLoginPlacesNothing)
{
    credentials->setPassword(QStringLiteral("wrong"));
    PlacingLog log(sim.get(), manager.get());
    TestSupport::LoggedLines errors;
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceDialField);
    ASSERT_TRUE(errors.waitFor(QStringLiteral("Error placing call: "), 30000));
    EXPECT_EQ(delegate.failures.size(), 1);
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_TRUE(placed().isEmpty());
}

TEST_F(CallWindowServerTest, ANumberWithoutDialStringOnlyBeeps)
{
    PlacingLog log(sim.get(), manager.get());
    // Blanks only, before any login: trimmed to nothing.
    PlaceCall(QStringLiteral("  \n "), TVXPhoneNumberSourceDialField);
    EXPECT_EQ(log.events, QStringList{QStringLiteral("beep")});
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateNone);
    // With the normaliser of a login: letters of a number from the server give no dial string.
    ASSERT_TRUE(loginAndWait().isFulfilled());
    log.events.clear();
    ASSERT_TRUE(
        manager->numberNormaliser()->dialStringForPhoneNumber(QStringLiteral("Unknown"), TVXPhoneNumberSourceServer).isEmpty());
    PlaceCall(QStringLiteral("Unknown"), TVXPhoneNumberSourceServer);
    // Nothing was started: the beep is all.
    EXPECT_EQ(log.events, QStringList{QStringLiteral("beep")});
}

TEST_F(CallWindowServerTest, AFaultOrAnEmptyAnswerIsThePlaceCallClientError)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    PlacingLog log(sim.get(), manager.get());
    sim->injectFault(PlaceCallMethod, QStringLiteral("Number busy"), 1);
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceDialField);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.events.size() == 2; }));
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("notification -"), QStringLiteral("error 256")}));
    sim->injectAnswer(PlaceCallMethod, QString(), 1);
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceDialField);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.events.size() == 4; }));
    EXPECT_EQ(log.events.at(3), QStringLiteral("error 256"));
    // The call-back request fails the same way.
    sim->injectFault(P + QStringLiteral("callList.placeCallbackCallWithPhone"), QStringLiteral("No such entry"), 1);
    PlaceCallbackCall(QStringLiteral("cl1"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.events.size() == 6; }));
    EXPECT_EQ(log.events.at(5), QStringLiteral("error 256"));
}

TEST_F(CallWindowServerTest, CallBackAndFunctionKeyRequests)
{
    PlacingLog log(sim.get(), manager.get());
    // A key press needs no login: the notification comes at once and the request fails while logged out.
    PlaceCallWithFunctionKey(QStringLiteral("fk1"));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("notification -")});
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateNone);

    ASSERT_TRUE(loginAndWait().isFulfilled());
    log.events.clear();
    PlaceCallbackCall(QStringLiteral("cl1"), QStringLiteral("SIP/2001"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !sim->requests(P + QStringLiteral("callList.placeCallbackCallWithPhone")).isEmpty(); }));
    EXPECT_EQ(sim->requests(P + QStringLiteral("callList.placeCallbackCallWithPhone")).at(0).parameters,
              (QVariantList{QStringLiteral("cl1"), QStringLiteral("SIP/2001"), QString()}));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("notification SIP/2001")});
    PlaceCallWithFunctionKey(QStringLiteral("fk1"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(P + QStringLiteral("functionKey.pressKey")).isEmpty(); }));
    EXPECT_EQ(sim->requests(P + QStringLiteral("functionKey.pressKey")).at(0).parameters,
              (QVariantList{QStringLiteral("fk1"), QVariantList{}}));
}

TEST_F(CallWindowServerTest, AvatarsComeFromTheCacheOrTheServerAndAreCachedOnlyForALiveTile)
{
    // From an empty cache: a repeated run would find the pictures an earlier one cached.
    ASSERT_TRUE(TVXCacheManager::defaultCacheManager()->emptyCache());
    ASSERT_TRUE(loginAndWait().isFulfilled());
    const QString method = P + QStringLiteral("call.getImageOfHash");
    const auto call = [](const QString &hash) {
        return callRecord(QStringLiteral("c1"), YXPCallStateRinging, {{YXPCallKeyAvatarHash, hash}});
    };
    CallEggViewModel first(call(QStringLiteral("avatar-jordan")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !first.avatarImage().isNull(); }));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !ServiceRegistry::cacheManager()->imageForHash(QStringLiteral("avatar-jordan")).isNull(); }));
    CallEggViewModel second(call(QStringLiteral("avatar-jordan")));
    EXPECT_FALSE(second.avatarImage().isNull());
    EXPECT_EQ(sim->requests(method).size(), 1);

    // An unknown hash: no picture; an empty hash clears it.
    first.setCall(call(QStringLiteral("no-such-hash")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(method).size() == 2; }));
    first.setCall(call(QString()));
    EXPECT_TRUE(first.avatarImage().isNull());

    // The tile goes before the answer comes: nothing is cached. A second request, as late, answers after it.
    sim->injectDelay(method, 500, 2);
    auto gone = std::make_unique<CallEggViewModel>(call(QStringLiteral("avatar-robin")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(method).size() == 3; }));
    gone.reset();
    bool answered = false;
    manager->YXPModule()->getImageOfHash(QStringLiteral("avatar-robin"),
                                         [&](const QVariant &, const Error &) { answered = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answered; }));
    EXPECT_TRUE(ServiceRegistry::cacheManager()->imageForHash(QStringLiteral("avatar-robin")).isNull());
}

TEST_F(CallWindowServerTest, TheContactOfTheCurrentNumberNamesTheCallerAndAStaleOneIsDropped)
{
    auto lookup = std::make_shared<HeldContactLookup>();
    lookup->picture = QImage(8, 8, QImage::Format_RGB32);
    lookup->picture.fill(Qt::red);
    ServiceRegistry::setContactLookupFactory([lookup](std::shared_ptr<const TVXNumberNormaliser>) { return lookup; });
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_EQ(manager->contactLookup(), lookup);

    const auto from = [](const QString &number) {
        return callRecord(QStringLiteral("c1"), YXPCallStateRinging,
                          {{YXPCallKeyCallerNumber, number}, {YXPCallKeyCallerName, QStringLiteral("Server Name")}});
    };
    CallEggViewModel model(from(QStringLiteral("2002")));
    QStringList names;
    QObject::connect(&model, &CallEggViewModel::remoteNameChanged, [&] { names.append(model.remoteName()); });
    ASSERT_TRUE(lookup->pending.contains(QStringLiteral("2002")));
    // The number changes while the lookup runs: its answer, which comes first, is dropped.
    model.setCall(from(QStringLiteral("2003")));
    lookup->pending.value(QStringLiteral("2002")).fulfill(AddressBookContact{QStringLiteral("old"), QStringLiteral("Old")});
    lookup->pending.value(QStringLiteral("2003"))
        .fulfill(AddressBookContact{QStringLiteral("id7"), QStringLiteral("Robin"), QStringLiteral("Miller")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.contact().has_value(); }));
    EXPECT_EQ(model.remoteName(), "Robin Miller");
    EXPECT_FALSE(names.contains(QStringLiteral("Old")));
    // The call has no avatar of the server's: the contact's picture is shown.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model.avatarImage().isNull(); }));
    EXPECT_EQ(model.avatarImage().pixelColor(0, 0), QColor(Qt::red));

    // A failed lookup counts as no contact.
    TestSupport::LoggedLines errors;
    model.setCall(from(QStringLiteral("2004")));
    EXPECT_FALSE(model.contact());
    lookup->pending.value(QStringLiteral("2004")).reject(Error(QStringLiteral("Contacts"), 1, QStringLiteral("no access")));
    EXPECT_TRUE(errors.waitFor(QStringLiteral("Error getting contat: no access")));
    EXPECT_FALSE(model.contact());
    EXPECT_EQ(model.remoteName(), "Server Name");
}

// The server names its own users in the call records: a call to a colleague's internal number shows the colleague's
// name (the name the dial field's key suggestions know), as does the colleague calling in; an outside number without
// a contact shows the number.
TEST_F(CallWindowServerTest, CallsWithTheServersUsersShowTheirNames)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceDialField);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls->calls().size() == 1; }));
    CallEggViewModel placedCall(calls->calls().at(0));
    EXPECT_EQ(placedCall.remoteName(), QStringLiteral("Robin Miller"));
    EXPECT_EQ(placedCall.remoteNumber(), QStringLiteral("2002"));
    sim->scriptRemoteHangup(CallProtocol(calls->calls().at(0)).id());

    const QString sam = sim->scriptIncomingCall(QStringLiteral("2003"), {QStringLiteral("SIP/2001")}, true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls->call(sam).has_value(); }));
    EXPECT_EQ(CallEggViewModel(*calls->call(sam)).remoteName(), QStringLiteral("Sam Carter"));
    const QString outside = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls->call(outside).has_value(); }));
    EXPECT_EQ(CallEggViewModel(*calls->call(outside)).remoteName(), QStringLiteral("0301234567"));

    // A number the user's quick-dial key names is named so, dialled or calling.
    PlaceCall(QStringLiteral("100"), TVXPhoneNumberSourceDialField);
    std::optional<CallRecord> reception;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (const CallRecord &call : calls->calls())
            if (CallProtocol(call).calledNumber() == QLatin1String("100"))
                reception = call;
        return reception.has_value();
    }));
    EXPECT_EQ(CallEggViewModel(*reception).remoteName(), QStringLiteral("Reception"));
    const QString calling = sim->scriptIncomingCall(QStringLiteral("100"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls->call(calling).has_value(); }));
    EXPECT_EQ(CallEggViewModel(*calls->call(calling)).remoteName(), QStringLiteral("Reception"));
}

// A consultation turned into a conference, followed window by window: the held call never shows as parked on its
// way there, and the leader's End Conference ends the room for every participant and closes the window.
TEST_F(CallWindowServerTest, AConsultationTurnedIntoAConferenceWindowByWindow)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    CallWindows ui;

    // Robin calls; the user answers on the desk phone.
    QString robin;
    ASSERT_TRUE(robinCalls(ui, robin));
    EXPECT_EQ(ui.stacks.stack(0), "ET");
    CallViewModel *model = ui.windows.callViewModels().at(0);
    const TitleLog titles(model->callTitleViewModel());
    ASSERT_TRUE(answerOnTheDeskPhone(robin));

    // The user consults Kim: Robin waits; one window, Robin's tile, Kim's below, the tab area on Kim's call.
    calls->placeConsultationCall(QStringLiteral("2004"), *calls->call(robin));
    ASSERT_TRUE(waitForRequestsOf(P + QStringLiteral("call.placeConsultationCallWithPhone"), 1));
    QString kim;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        kim = CallProtocol(*calls->call(robin)).referenceOfConsultation();
        return !kim.isEmpty() && stateOf(kim) == YXPCallStateConsult && stateOf(robin) == YXPCallStateParked;
    }));
    EXPECT_EQ(ui.stacks.shown(), 1);
    EXPECT_EQ(ui.stacks.stack(0), "ECT");
    EXPECT_EQ(CallProtocol(model->callEggsViewModel()->callTabsViewModel()->call()).id(), kim);
    EXPECT_EQ(model->callTitleViewModel()->callDescription(), "Consult");

    // The three become a conference that the user leads: the conference tile, Robin and Kim, the tab area.
    calls->transferToConference(*calls->call(kim));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ui.stacks.stack(0) == QLatin1String("KPPT"); }, 20000))
        << ui.stacks.stack(0).toStdString();
    EXPECT_EQ(ui.stacks.shown(), 1);
    EXPECT_TRUE(waitForRequestsOf(P + QStringLiteral("conferencecall.getAllConferenceCallsInRoom"), 1));
    const QString room = CallProtocol(*calls->call(robin)).conferenceRoomID();
    ConferenceCallEggViewModel *conference = model->callEggsViewModel()->conferenceCallEggViewModel();
    EXPECT_EQ(conference->name(), sim->model().userName());
    EXPECT_FALSE(conference->isHangupButtonHidden());
    QStringList names;
    for (ConferenceParticipantEggViewModel *participant : model->callEggsViewModel()->conferenceParticipantViewModelsCache())
        names.append(participant->name());
    EXPECT_EQ(names.size(), 2);
    EXPECT_TRUE(model->callEggsViewModel()->conferenceParticipantViewModelsCache().at(0)->isAdmin());
    // Active Call, Consult, Conference: never a parked call on the way.
    EXPECT_FALSE(titles.texts.contains(QStringLiteral("Call On Hold"))) << titles.texts.join(", ").toStdString();
    EXPECT_EQ(titles.texts.last(), "Conference");

    // Kim asks to speak and is muted by the server: the tile follows.
    const QString kimLeg =
        ConferenceCallProtocol(model->callEggsViewModel()->conferenceParticipantViewModelsCache().at(1)->conferenceCall()).id();
    sim->scriptParticipant(kimLeg, {{YXPConferenceCallKeyWantToSpeak, true}, {YXPConferenceCallKeyMuted, true}});
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return model->callEggsViewModel()->conferenceParticipantViewModelsCache().at(1)->isMuted(); }));
    EXPECT_EQ(model->callEggsViewModel()->conferenceParticipantViewModelsCache().at(1)->overlayImageName(), "overlay_redewunsch");

    // A member would leave by the room's ID.
    sim->scriptCall(robin, [](PbxCall &call) { call.conferenceAdmin = false; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !conference->isAdmin(); }));
    ui.stacks.eggs(0)->conferenceCallEggViewController()->leave();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !sim->requests(P + QStringLiteral("conferencecall.leaveConference")).isEmpty(); }));
    EXPECT_EQ(sim->requests(P + QStringLiteral("conferencecall.leaveConference")).at(0).parameters.value(0), room);
    sim->scriptCall(robin, [](PbxCall &call) { call.conferenceAdmin = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return conference->isAdmin(); }));

    // The leader's End Conference hangs up the leg by its call ID: the room ends for everybody in it, and with
    // CloseCallManagerOnHangup the window goes.
    ui.stacks.eggs(0)->conferenceCallEggViewController()->hangupButton()->click();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !sim->requests(P + QStringLiteral("conferencecall.hangupCall")).isEmpty(); }));
    EXPECT_EQ(sim->requests(P + QStringLiteral("conferencecall.hangupCall")).at(0).parameters.value(0), robin);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ui.stacks.shown() == 0; }));
    EXPECT_EQ(stateOf(robin), YXPCallStateHangup);
    const auto legStates = [&] {
        QStringList states;
        for (const QVariantMap &leg : conferences->conferenceCalls(*calls->call(robin)))
            states.append(ConferenceCallProtocol(leg).name() + QLatin1Char(' ') + ConferenceCallProtocol(leg).state());
        return states;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return legStates().size() == 3; })) << legStates().join(", ").toStdString();
    for (const QString &leg : legStates())
        EXPECT_TRUE(leg.endsWith(QLatin1String(" HANGUP"))) << leg.toStdString();
}

// The leader removes the participants one by one: a room of two goes on, a room of one ends, and with it the user's
// leg and its window. A failed removal is only logged.
TEST_F(CallWindowServerTest, RemovingTheParticipantsDownToOneEndsTheRoom)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    CallWindows ui;
    QString robin;
    ASSERT_TRUE(robinCalls(ui, robin));
    ASSERT_TRUE(answerOnTheDeskPhone(robin));
    const QString kim = sim->scriptConsultation(robin, QStringLiteral("2004"));
    sim->scriptConference(kim, true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ui.stacks.stack(0) == QLatin1String("KPPT"); }, 20000))
        << ui.stacks.stack(0).toStdString();

    // The server refuses a removal: the client logs it as its request's failure, and the room stays as it was.
    TestSupport::LoggedLines errors;
    const QString hangup = P + QStringLiteral("conferencecall.hangupCall");
    sim->injectFault(hangup, QStringLiteral("no such participant"), 1);
    ui.stacks.participant(0, 0)->hangupButton()->click();
    EXPECT_TRUE(errors.waitFor(QStringLiteral("Error hanging up conference call: ")));
    EXPECT_TRUE(errors.waitFor(QStringLiteral("no such participant")));
    EXPECT_EQ(ui.stacks.stack(0), "KPPT");

    // Two others, then one: the room goes on while somebody is left to talk with.
    ui.stacks.participant(0, 0)->hangupButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ui.stacks.stack(0) == QLatin1String("KPT"); }))
        << ui.stacks.stack(0).toStdString();
    EXPECT_EQ(stateOf(robin), YXPCallStateConferenceActive);
    ui.stacks.participant(0, 0)->hangupButton()->click();
    ASSERT_TRUE(waitForRequestsOf(hangup, 3));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ui.stacks.shown() == 0; }));
    EXPECT_EQ(stateOf(robin), YXPCallStateHangup);
    const auto ownLeg = [&] {
        for (const QVariantMap &leg : conferences->conferenceCalls(*calls->call(robin)))
            if (ConferenceCallProtocol(leg).id() == robin)
                return ConferenceCallProtocol(leg).state();
        return QString();
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ownLeg() == YXPCallStateHangup; })) << ownLeg().toStdString();
}

// A consultation completed as a transfer: the held call never shows as parked while the two calls end.
TEST_F(CallWindowServerTest, ATransferredConsultationNeverShowsAParkedCall)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    CallWindows ui;
    QString robin;
    ASSERT_TRUE(robinCalls(ui, robin));
    const TitleLog titles(ui.windows.callViewModels().at(0)->callTitleViewModel());
    ASSERT_TRUE(answerOnTheDeskPhone(robin));
    calls->placeConsultationCall(QStringLiteral("2004"), *calls->call(robin));
    QString kim;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        kim = CallProtocol(*calls->call(robin)).referenceOfConsultation();
        return !kim.isEmpty() && stateOf(kim) == YXPCallStateConsult;
    }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ui.stacks.stack(0) == QLatin1String("ECT"); }));

    calls->transfer(*calls->call(kim));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return stateOf(robin) == YXPCallStateHangup && stateOf(kim) == YXPCallStateHangup; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ui.stacks.shown() == 0; }));
    EXPECT_FALSE(titles.texts.contains(QStringLiteral("Call On Hold"))) << titles.texts.join(", ").toStdString();
}

// In a connected call's window the user switches recording on and off in the extras tab and holds the call from the
// consult tab: the server's records carry each change, and the title bar and the switch show it.
TEST_F(CallWindowServerTest, RecordingAndHoldShowInTheCallWindow)
{
    sim->model().permissions.append(YXPPermissionYXIProvScoutisioning);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    CallWindows ui;
    QString robin;
    ASSERT_TRUE(robinCalls(ui, robin));
    ASSERT_TRUE(answerOnTheDeskPhone(robin));
    CallViewController *content = ui.windows.windowControllers().at(0)->contentViewController();
    CallTitleBarViewController *title = content->titleBarViewController();
    CallTabsViewController *tabs = ui.stacks.eggs(0)->tabsViewController();
    const QString monitor = P + QStringLiteral("call.monitor");

    QTest::mouseClick(tabs->button(3), Qt::LeftButton);
    CallExtrasTabViewController *extras = tabs->extrasTabViewController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return extras->isVisible() && extras->recordingSwitch()->isEnabled(); }));
    EXPECT_TRUE(title->recordingView()->isHidden());
    for (const bool on : {true, false}) {
        QTest::mouseClick(extras->recordingSwitch(), Qt::LeftButton);
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return title->viewModel()->isRecording() == on && !title->recordingView()->isHidden() == on &&
                   tabs->extrasTabViewController()->recordingSwitch()->isChecked() == on;
        })) << on;
        EXPECT_EQ(CallProtocol(*calls->call(robin)).isRecorder(), on);
    }
    EXPECT_EQ(sim->requests(monitor).size(), 2);

    // Held: the server reports the call as parked; the title says it is on hold.
    QTest::mouseClick(tabs->button(0), Qt::LeftButton);
    CallConferenceConsultTabViewController *consult = tabs->conferenceConsultTabViewController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return consult->isVisible() && !consult->holdButton()->isHidden(); }));
    QTest::mouseClick(consult->holdButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stateOf(robin) == YXPCallStateParked; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return title->descriptionLabel()->text() == QStringLiteral("Call On Hold"); }))
        << title->descriptionLabel()->text().toStdString();
    // Recording is switched only in conversation: the server refuses it for a held call.
    TestSupport::LoggedLines errors;
    calls->monitor(*calls->call(robin));
    EXPECT_TRUE(errors.waitFor(QStringLiteral("Error toggling monitor: ")));
    EXPECT_FALSE(CallProtocol(*calls->call(robin)).isRecorder());
}

TEST_F(CallWindowServerTest, MissedCallsAndAvailableCCBSKeepTheirWindowsByTheSettings)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    CallWindows ui({{SettingsKeys::CloseCallManagerOnMissedCall, false}});
    const auto visible = [&] {
        QStringList ids;
        for (TVXCallManagerWindowController *controller : ui.windows.windowControllers())
            if (controller->window()->isVisible() && controller->call())
                ids.append(CallProtocol(*controller->call()).id());
        return ids;
    };
    const QString missed = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visible() == QStringList{missed}; }));
    sim->scriptRingOut(missed);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls->missedCalls().contains(missed); }));
    EXPECT_EQ(visible(), QStringList{missed});
    EXPECT_EQ(ui.windows.callViewModels().at(0)->callTitleViewModel()->callDescription(), "Missed Call");

    // A busy call placed by the user ends; its CCBS entry turns available and it keeps its window.
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceDialField);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visible().size() == 2; }));
    const QString busy = visible().at(1);
    sim->scriptCCBSBooking(busy, YXPCCBSCallStateAvailable);
    sim->scriptRemoteHangup(busy);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stateOf(busy) == YXPCallStateHangup; }));
    EXPECT_EQ(visible(), (QStringList{missed, busy}));
    // Withdrawn: the ended call has no reason left for a window.
    sim->scriptCCBSBooking(busy, YXPCCBSCallStateInactive);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return visible() == QStringList{missed}; }));
}

TEST_F(CallWindowServerTest, ADoorCallShowsItsCameraAndOpensTheDoor)
{
    DoorCamera camera;
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(loginAndWait().isFulfilled());
    CallWindows ui;
    const QString door =
        sim->scriptDoorCall(QStringLiteral("2099"), camera.url(), QStringLiteral("#9"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !ui.windows.windowControllers().isEmpty(); }));
    CallViewController *content = ui.windows.windowControllers().at(0)->contentViewController();
    CallRurerureViewController *band = content->rurerureViewController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return band->rurerureImageViewController() != nullptr; }));
    EXPECT_TRUE(band->isVisibleTo(content));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !band->rurerureImageViewController()->image().isNull(); }));

    // Picked up on the desk phone: the open-door button beside the small hang-up plays the door's digits.
    sim->scriptAnswer(door, QStringLiteral("SIP/2001"));
    CallEggViewController *egg = content->callEggsViewController()->primaryCallEggViewController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return egg->openDoorButton()->isVisibleTo(egg); }));
    EXPECT_TRUE(egg->smallHangupButton()->isVisibleTo(egg));
    egg->openDoor();
    ASSERT_TRUE(waitForRequestsOf(P + QStringLiteral("call.playDtmf"), 1));
    EXPECT_EQ(sim->requests(P + QStringLiteral("call.playDtmf")).at(0).parameters, (QVariantList{door, QStringLiteral("#9")}));

    // The door hangs up: the band goes with the window.
    sim->scriptRemoteHangup(door);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !ui.windows.windowControllers().at(0)->window()->isVisible(); }));
}

// The tab buttons of real call windows, following the server's calls: the mailbox tab lists the user's voicemail
// boxes and sends the ringing call into one; the interaction tab comes with the partner's chat address; an ended
// busy call with an available call completion offers Redial, which books it on the server.
TEST_F(CallWindowServerTest, TabsFollowTheServersCallsAndActOnThem)
{
    // Both permissions: the server grants the softphone's too.
    sim->model().permissions.append(YXPPermissionYXIProvScoutisioning);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(manager->permissions().contains(YXPPermissionYXIProvScoutisioning));
    CallWindows ui({{SettingsKeys::CloseCallManagerOnMissedCall, false}});
    const QString ringing = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return ui.windows.callViewModels().size() == 1 && stateOf(ringing) == YXPCallStateRinging; }));
    CallTabsViewModel *tabs = ui.windows.callViewModels().at(0)->callEggsViewModel()->callTabsViewModel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tabs->button(1).title == QStringLiteral("Voicemail"); }));
    EXPECT_TRUE(tabs->button(1).enabled);  // the server granted the permission
    EXPECT_FALSE(tabs->button(2).enabled); // no chat address

    tabs->button(1).command();
    auto *mailbox = qobject_cast<CallMailboxTabViewModel *>(tabs->selectedTabViewModel());
    ASSERT_NE(mailbox, nullptr);
    ASSERT_EQ(mailbox->mailboxes().size(), 1);
    EXPECT_EQ(mailbox->mailboxes().at(0).toMap().value(YXPMailboxKeyName), QStringLiteral("Alex"));
    CallMailboxTabViewController view;
    view.setViewModel(mailbox);
    view.show();
    ASSERT_EQ(view.tableView()->count(), 1);
    emit view.tableView()->itemClicked(view.tableView()->item(0));
    const QString transfer = P + QStringLiteral("call.transferToVoicemailBox");
    ASSERT_TRUE(waitForRequestsOf(transfer, 1));
    EXPECT_EQ(sim->requests(transfer).at(0).parameters.value(0), ringing);
    EXPECT_EQ(sim->requests(transfer).at(0).parameters.value(1), QStringLiteral("mb1"));
    // Linked to the voicemail box, the call is no longer ringing: the mailbox tab closes.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tabs->isTabViewHidden(); }));

    // The partner's chat address arrives with a record: the interaction tab is offered.
    sim->scriptCall(ringing, [](PbxCall &call) {
        call.state = YXPCallStateConnected;
        call.jabberID = QStringLiteral("erika@example.com");
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tabs->button(2).enabled; }));
    EXPECT_EQ(tabs->button(0).title, QStringLiteral("Consult"));

    // A busy call the user placed ends with call completion available: Redial books it.
    PlaceCall(QStringLiteral("2002"), TVXPhoneNumberSourceDialField);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ui.windows.callViewModels().size() == 2; }));
    CallTabsViewModel *busyTabs = ui.windows.callViewModels().at(1)->callEggsViewModel()->callTabsViewModel();
    const QString busy = CallProtocol(busyTabs->call()).id();
    sim->scriptCCBSBooking(busy, YXPCCBSCallStateAvailable);
    sim->scriptRemoteHangup(busy);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return busyTabs->button(1).title == QStringLiteral("Redial"); }));
    EXPECT_TRUE(busyTabs->button(1).enabled);
    busyTabs->button(1).command();
    const QString ccbs = P + QStringLiteral("ccbscall.ccbs");
    ASSERT_TRUE(waitForRequestsOf(ccbs, 1));
    EXPECT_EQ(sim->requests(ccbs).at(0).parameters.value(0), busy);
}

// The redirect tab the user opened on a ringing call becomes the consult tab once the call is answered. A record of
// the server that repeats the call's state leaves every button as it is, also when it brings the partner's chat
// address; the next state takes the address, and the consult tab closes as the call leaves CONNECTED.
TEST_F(CallWindowServerTest, ARecordThatRepeatsTheCallsStateLeavesTheTabButtons)
{
    sim->model().permissions.append(YXPPermissionYXIProvScoutisioning);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    CallWindows ui({{SettingsKeys::CloseCallManagerOnMissedCall, false}});
    const QString call = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return ui.windows.callViewModels().size() == 1 && stateOf(call) == YXPCallStateRinging; }));
    CallTabsViewModel *tabs = ui.windows.callViewModels().at(0)->callEggsViewModel()->callTabsViewModel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tabs->button(0).enabled; }));
    tabs->button(0).command();
    ASSERT_EQ(tabs->selectedTab(), CallTabsViewModel::SelectedTab::Redirect);
    ASSERT_TRUE(answerOnTheDeskPhone(call));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tabs->selectedTab() == CallTabsViewModel::SelectedTab::Consult; }));
    ASSERT_FALSE(tabs->button(2).enabled); // no chat address yet

    QSignalSpy buttons(tabs, &CallTabsViewModel::buttonChanged);
    sim->scriptCall(call, [](PbxCall &record) { record.jabberID = QStringLiteral("erika@example.com"); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return CallProtocol(*calls->call(call)).jabberID() == "erika@example.com"; }));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_FALSE(tabs->button(2).enabled);
    EXPECT_TRUE(buttons.isEmpty()) << buttons.size();
    EXPECT_EQ(tabs->selectedTab(), CallTabsViewModel::SelectedTab::Consult);

    sim->scriptCall(call, [](PbxCall &record) { record.state = YXPCallStateParked; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tabs->button(2).enabled; }));
    EXPECT_EQ(tabs->selectedTab(), CallTabsViewModel::SelectedTab::None);
}

// A mailbox tab shows the user's voicemail boxes as the connection manager has them, also those that arrive after
// the tab was made (at login).
TEST_F(CallWindowServerTest, TheMailboxTabFollowsTheUsersMailboxes)
{
    CallMailboxTabViewModel mailbox(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    CallMailboxTabViewController view;
    view.setViewModel(&mailbox);
    view.show();
    ASSERT_EQ(view.tableView()->count(), 0);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.tableView()->count() == 1; }));
    EXPECT_EQ(view.tableView()->item(0)->text(), QStringLiteral("Alex"));
}

TEST_F(CallWindowServerTest, ANumberLongerThanTheServerTakesIsRefusedWithANotice)
{
    struct RecordingNotifications : UserNotificationControllerProtocol {
        QStringList delivered;
        void deliverNotificationWithTitle(const QString &title, const QString &text) override
        {
            delivered << title + ": " + text;
        }
        void deliverNotificationWithError(const Error &) override {}
        void showConnectionLostNotification() override {}
        void hideConnectionLostNotification() override {}
        void deliverNotification(const QString &, const QString &, const QVariantMap &, const QImage &) override {}
        void deliverNotification(const Error &) override {}
        bool shouldDeliverNotification(const Error &) const override { return true; }
        void deliverChatMessageNotification(const QString &, const QString &, const QString &, const QImage &) override {}
        void removeChatMessageNotifications(const QString &) override {}
    } notifications;
    ServiceRegistry::setUserNotificationController(&notifications);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    PlacingLog log(sim.get(), manager.get());
    struct Row {
        const char *name;
        QString number;
        bool placed;
    };
    const std::vector<Row> rows = {
        {"64 digits", QString(64, QLatin1Char('1')), true},
        {"65 digits", QString(65, QLatin1Char('1')), false},
        {"a tel: link's 120,000 digits", QString(120000, QLatin1Char('7')), false},
        {"64 digits in blanks", QStringLiteral("  ") + QString(64, QLatin1Char('2')) + QStringLiteral(" \n"), true},
    };
    int expectedPlaced = 0;
    for (const Row &row : rows) {
        log.events.clear();
        notifications.delivered.clear();
        EXPECT_EQ(TVXAcceptsDialString(row.number), row.placed) << row.name;
        notifications.delivered.clear();
        log.events.clear();
        PlaceCall(row.number, TVXPhoneNumberSourceDialField);
        if (row.placed) {
            ++expectedPlaced;
            ASSERT_TRUE(TestSupport::waitUntil([&] { return placed().size() == expectedPlaced; })) << row.name;
            EXPECT_TRUE(notifications.delivered.isEmpty()) << row.name;
        } else {
            EXPECT_EQ(log.events, QStringList{QStringLiteral("beep")}) << row.name;
            ASSERT_EQ(notifications.delivered.size(), 1) << row.name;
            EXPECT_TRUE(notifications.delivered.first().startsWith(
                QStringLiteral("Number too long: Could not call this number: it has %1 characters, and the telephone "
                               "server accepts at most 64.")
                    .arg(row.number.trimmed().size())))
                << notifications.delivered.first().toStdString();
        }
    }
    // The refused ones never reached the server (the placed ones did, in order).
    ASSERT_TRUE(TestSupport::waitUntil([&] { return placed().size() == expectedPlaced; }));
    for (const auto &request : placed())
        EXPECT_LE(request.parameters.value(0).toString().size(), TVXMaximumDialStringLength);
    ServiceRegistry::setUserNotificationController(nullptr);
}
