// The desktop notifications against a notification server of our own on the test's private session bus, and the
// providers against the loopback chat server and the simulator.
#include "../connection/ConnectionTestFixture.h"
#include "CallNotifications.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "Error.h"
#include "ErrorNotifications.h"
#include "FileTransferNotifications.h"
#include "NotificationCenter.h"
#include "NotificationServer.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXChatFileTransfer.h"
#include "TVXSIPController.h"
#include "TVXUserNotificationController.h"
#include "TestSupport.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A controller (without providers) on its own centre, talking to a server with the given capabilities.
class NotificationControllerTest : public ::testing::Test {
protected:
    // The capabilities reach the server before it starts, so a subclass chooses what kind of
    // desktop it faces just by passing another list; the tests that use this fixture directly get
    // a server that can do everything.
    explicit NotificationControllerTest(QStringList capabilities = NotificationServer::allCapabilities()) : server(capabilities)
    {
    }
    // Runs before each test body. The centre already exists as a member at this point, but nothing
    // is delivered through it until the server is up and the controller is built.
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no test runs against a null
        // controller.
        ASSERT_TRUE(server.start()) << "no session bus, or another notification server";
        // The switches live in a file inside the temporary directory, so each test starts from
        // fresh values and changes nothing in the settings of the application or of another test.
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        // Both switches start on so that error and connection-lost notifications pass the filter;
        // a test that wants silence turns its switch off itself.
        for (const char *key : {SettingsKeys::ShowErrorMessageNotification, SettingsKeys::ShowWrongUsernamePasswordNotification})
            settings->setValue(QString::fromLatin1(key), true);
        // With no providers, nothing but the test's own calls makes the controller deliver, which
        // lets the tests count the server's calls exactly. The settings passed here are the ones
        // the error filter reads, so changing them later in a test takes effect at once.
        controller = std::make_unique<TVXUserNotificationController>(&center, NoProviders(), settings.get());
        center.setDelegate(centerDelegate.asCenterDelegate());
    }
    static std::vector<std::shared_ptr<void>> NoProviders() { return {}; }

    // Waits until the server has received count Notify calls in all.
    bool received(int count)
    {
        // The comparison is "at least", so this alone does not prove that nothing extra came. The
        // count covers the whole test, not the calls since the last wait, and a call the server
        // refuses is not part of it.
        return TestSupport::waitUntil([&] { return server.received().size() >= count; });
    }
    // The centre has heard back for every delivery.
    bool settled()
    {
        // A Notify call reaching the server is only half the trip: the identifier comes back in
        // the reply. Until then the centre reports 0 for that notification and cannot match a
        // replacement, a click or a close to it. Tests therefore wait here after received() and
        // before any step that depends on the identifier. With nothing delivered the loop finds no
        // 0 and the answer is true.
        return TestSupport::waitUntil([&] {
            for (const DesktopNotificationPtr &n : center.deliveredNotifications())
                if (center.serverIdentifier(n) == 0)
                    return false;
            return true;
        });
    }

    // Members are destroyed from the bottom up: the controller goes first, before the centre and
    // the settings whose pointers it holds, and the server goes last.
    NotificationServer server;
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    UserNotificationCenter center;
    QStringList activations;
    // Maps a notification type to two functions: the first decides whether it is presented, the
    // second handles a click. Only missed calls have an entry; the other types are shown without
    // being asked about, and their clicks end nowhere.
    TVXUserNotificationCenterDelegate centerDelegate{
        {{TVXUserNotificationTypeMissedCall,
          {[this](const DesktopNotification &) { return presentMissedCalls; },
           [this](const DesktopNotification &n) {
               // Records the caller's number out of the nested call record, so a test can tell not
               // only that a click arrived but that it came with the user info of the right
               // notification.
               activations.append(n.userInfo.value(TVXUserNotificationUserInfoKeyCall).toMap().value("callerNumber").toString());
           }}}}};
    // Read by the route above each time a missed call is about to be presented, not when the route
    // is built, so a test can flip it halfway through.
    bool presentMissedCalls = true;
    std::unique_ptr<TVXUserNotificationController> controller;
};

class PlainNotificationServerTest : public NotificationControllerTest {
protected:
    // A server that announces only a body: no markup, no action buttons. The controller has to
    // adapt what it sends to this.
    PlainNotificationServerTest() : NotificationControllerTest({QStringLiteral("body")}) {}
};

} // namespace

// Checks how the type in the user info shapes what goes over the bus. Without a type there is only
// the click; a missed call adds the "show" button; a chat message adds a reply field as well.
TEST_F(NotificationControllerTest, ShapesOfTheNotifications)
{
    struct Row {
        const char *name;
        QVariantMap userInfo;
        QImage image;
        QStringList actions;
        bool image_;
    };
    // A real, filled image, because a null QImage, as in the first row, has to lead to a
    // notification without any image.
    QImage avatar(32, 32, QImage::Format_ARGB32);
    avatar.fill(Qt::blue);
    const QVariantMap missed{{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeMissedCall},
                             {TVXUserNotificationUserInfoKeyCall, QVariantMap{{"callerNumber", "0301234"}}}};
    const QVariantMap chat{{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeChatMessage},
                           {TVXUserNotificationUserInfoKeyJID, "anna@localhost"}};
    const std::vector<Row> rows = {
        {"plain: a click only", {}, {}, {"default"}, false},
        {"missed call: action button and image", missed, avatar, {"default", "show"}, true},
        {"chat: action and reply buttons", chat, avatar, {"default", "show", "inline-reply"}, true},
    };
    int count = 0;
    for (const Row &row : rows) {
        // The title and the text both contain angle brackets on purpose. The title must arrive
        // unchanged, since a summary is plain text, while the body must arrive escaped because
        // this server announces markup.
        controller->deliverNotification(QStringLiteral("Title <%1>").arg(row.name), QStringLiteral("Text & <b>more</b>"),
                                        row.userInfo, row.image);
        // Waiting for each row before sending the next keeps last() pointing at the notification
        // of the current row.
        ASSERT_TRUE(received(++count)) << row.name;
        const NotificationServer::Notification &n = server.received().last();
        EXPECT_EQ(n.summary, QStringLiteral("Title <%1>").arg(row.name)) << row.name;
        EXPECT_EQ(n.body, QStringLiteral("Text &amp; &lt;b&gt;more&lt;/b&gt;")) << "markup is escaped: " << row.name;
        EXPECT_EQ(n.actionKeys(), row.actions) << row.name;
        EXPECT_EQ(n.hasImage(), row.image_) << row.name;
        EXPECT_EQ(n.appName, QGuiApplication::applicationDisplayName()) << row.name;
    }
    // deliverNotificationWithTitle is the plain kind.
    controller->deliverNotificationWithTitle(QStringLiteral("Connected"), QStringLiteral("Established."));
    ASSERT_TRUE(received(++count));
    EXPECT_EQ(server.received().last().actionKeys(), QStringList{"default"});
}

TEST_F(PlainNotificationServerTest, WithoutMarkupOrActionsTextsPassAsTheyAreAndOnlyTheBodyShows)
{
    // A chat message would carry two buttons and a reply field on the full server; here the same
    // type must send no actions at all. The body keeps its ampersand and brackets, because a
    // server without markup would show the escapes literally.
    controller->deliverNotification(QStringLiteral("A & B"), QStringLiteral("<i>x</i> & y"),
                                    {{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeChatMessage},
                                     {TVXUserNotificationUserInfoKeyJID, "anna@localhost"}},
                                    {});
    ASSERT_TRUE(received(1));
    EXPECT_EQ(server.received().last().body, QStringLiteral("<i>x</i> & y"));
    EXPECT_TRUE(server.received().last().actions.isEmpty());
}

// Checks which of the two switches decides for an error. In each row the switches are set opposite
// to each other, so the result reveals which one was read: with errors off and credentials on, a
// shown error can only have followed the credentials switch.
TEST_F(NotificationControllerTest, ErrorFilterFollowsTheSwitchOfTheError)
{
    struct Row {
        const char *name;
        Error error;
        bool showErrors, showWrongCredentials, shown;
    };
    // The two credential errors belong to the connection manager's domain. The other two errors,
    // one in the same domain with another code and one from another domain, must fall back to the
    // general errors switch.
    const Error rejected(ConnectionManager::ErrorDomain, ConnectionManagerErrorNotAuthorized);
    const Error noPassword(ConnectionManager::ErrorDomain, ConnectionManagerErrorPasswordMissing);
    const Error unreachable(ConnectionManager::ErrorDomain, 4);
    const Error other(QStringLiteral("com.tolvanex.Other"), 6, QStringLiteral("Other failed"));
    const std::vector<Row> rows = {
        {"rejected credentials, errors off", rejected, false, true, true},
        {"rejected credentials, credentials off", rejected, true, false, false},
        {"missing password follows the credentials switch", noPassword, false, true, true},
        {"code 4 follows the errors switch", unreachable, false, true, false},
        {"code 4 with errors on", unreachable, true, false, true},
        {"code 6 of another domain follows the errors switch", other, false, true, false},
    };
    for (const Row &row : rows) {
        settings->setValue(QString::fromLatin1(SettingsKeys::ShowErrorMessageNotification), row.showErrors);
        settings->setValue(QString::fromLatin1(SettingsKeys::ShowWrongUsernamePasswordNotification), row.showWrongCredentials);
        EXPECT_EQ(controller->shouldDeliverNotification(row.error), row.shown) << row.name;
    }
    // Delivered: the description as title, the failure reason (none here) as text, the error type.
    settings->setValue(QString::fromLatin1(SettingsKeys::ShowErrorMessageNotification), true);
    // The error carries no failure reason, so the body stays empty instead of repeating the title.
    // Unlike a plain notification it has a "show" button, which comes from its error type.
    controller->deliverNotificationWithError(other);
    ASSERT_TRUE(received(1));
    EXPECT_EQ(server.received().last().summary, QStringLiteral("Other failed"));
    EXPECT_EQ(server.received().last().body, QString());
    EXPECT_EQ(server.received().last().actionKeys(), (QStringList{"default", "show"}));
    settings->setValue(QString::fromLatin1(SettingsKeys::ShowErrorMessageNotification), false);
    controller->deliverNotificationWithError(other);
    // A filtered error leaves nothing to wait for, so a plain notification follows it. Plain ones
    // do not depend on the errors switch, and this one must be the second call after the delivery
    // above.
    controller->deliverNotificationWithTitle(QStringLiteral("Marker"), {});
    ASSERT_TRUE(received(2));
    EXPECT_EQ(server.received().last().summary, QStringLiteral("Marker")) << "the error is filtered out";
}

// A chat owns at most one notification. A new message reuses it as long as it is on screen, and
// starts afresh once it has been closed.
TEST_F(NotificationControllerTest, OneNotificationPerChatUpdatedInPlaceAndRemovedPerJID)
{
    const QString anna = QStringLiteral("anna@localhost"), ben = QStringLiteral("ben@localhost");
    controller->deliverChatMessageNotification(anna, QStringLiteral("Anna"), QStringLiteral("first"), {});
    ASSERT_TRUE(received(1));
    // The identifier of the first notification has to be back before the second message is
    // delivered, or there would be nothing to name as the one to replace.
    ASSERT_TRUE(settled());
    controller->deliverChatMessageNotification(anna, QStringLiteral("Anna"), QStringLiteral("second"), {});
    ASSERT_TRUE(received(2));
    const uint first = server.received()[0].id;
    EXPECT_EQ(server.received()[1].replacesId, first);
    // Two Notify calls but one notification on screen: the server swapped the text in place, so
    // "second" has taken the position of "first".
    ASSERT_EQ(server.shown().size(), 1);
    EXPECT_EQ(server.shown()[0].body, QStringLiteral("second"));

    // Dismissed by the person: the next message makes a new one.
    server.dismiss(first);
    // The close signal travels back over the bus. Until the centre has handled it, it still counts
    // the old notification as delivered, and the third message would try to replace it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.deliveredNotifications().isEmpty(); }));
    controller->deliverChatMessageNotification(anna, QStringLiteral("Anna"), QStringLiteral("third"), {});
    ASSERT_TRUE(received(3));
    // Zero is the protocol's way of saying that nothing is replaced, so the server gives out a new
    // notification.
    EXPECT_EQ(server.received()[2].replacesId, 0u);

    // Removal per JID leaves other chats alone.
    controller->deliverChatMessageNotification(ben, QStringLiteral("Ben"), QStringLiteral("hello"), {});
    ASSERT_TRUE(received(4));
    // Two chats are on screen now. Both identifiers must be known before the removal, since
    // closing a notification on the server needs one.
    ASSERT_TRUE(settled());
    controller->removeChatMessageNotifications(anna);
    // The removal is asynchronous too: the server goes from two shown notifications to one when
    // the close arrives. Both the server and the centre must then agree that only Ben's is left.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.shown().size() == 1; }));
    EXPECT_EQ(server.shown()[0].summary, QStringLiteral("Ben"));
    EXPECT_EQ(center.deliveredNotifications().size(), 1);
}

// The controller keeps a single slot for the connection-lost notification. Showing it again fills
// the slot with a new one and withdraws the old one; hiding empties it.
TEST_F(NotificationControllerTest, OneConnectionLostNotification)
{
    controller->hideConnectionLostNotification(); // an empty slot: nothing
    controller->showConnectionLostNotification();
    ASSERT_TRUE(received(1));
    // The second call has to close the first notification, which takes the identifier the server
    // gave it.
    ASSERT_TRUE(settled());
    controller->showConnectionLostNotification();
    ASSERT_TRUE(received(2));
    // Here the old notification is closed by an explicit call, apart from the new Notify, so
    // seeing two Notify calls does not yet mean the close has arrived. Only after it is exactly
    // one left on screen.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.closedByClient().size() == 1; }));
    ASSERT_EQ(server.shown().size(), 1);
    EXPECT_EQ(server.shown()[0].summary, QStringLiteral("Connection lost"));
    EXPECT_EQ(server.shown()[0].actionKeys(), QStringList{"default"});

    // Switched off: nothing new, and the one shown stays.
    settings->setValue(QString::fromLatin1(SettingsKeys::ShowErrorMessageNotification), false);
    controller->showConnectionLostNotification();
    // Turning the switch off stops new notifications but does not clear the slot, so hiding still
    // has something to close.
    EXPECT_TRUE(controller->connectionLostUserNotification());
    ASSERT_TRUE(settled());
    controller->hideConnectionLostNotification();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.shown().isEmpty(); }));
    // Still two calls from before: the attempt with the switch off sent nothing.
    EXPECT_EQ(server.received().size(), 2);
}

// Follows a click from the server's signal through the centre to the route for its type, and
// checks that clicks without a route, or with an unknown identifier, change nothing.
TEST_F(NotificationControllerTest, ClicksGoToTheDelegateOfTheType)
{
    const QVariantMap call{{"callerNumber", "0301234"}};
    controller->deliverNotification(
        QStringLiteral("Call from Anna"), QStringLiteral("Missed call"),
        {{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeMissedCall}, {TVXUserNotificationUserInfoKeyCall, call}},
        {});
    controller->deliverNotification(QStringLiteral("Failed"), {},
                                    {{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeErrorMessage}}, {});
    ASSERT_TRUE(received(2));
    // A click names its notification only by identifier, so both replies must be in before the
    // server sends any.
    ASSERT_TRUE(settled());
    // An error notification has no route: shown, and its click does nothing.
    server.invokeAction(server.received()[1].id, QStringLiteral("default"));
    // The click on the error was sent first and signals from one sender arrive in order. Once the
    // number of the missed call is recorded, the error's click has already passed, and it must not
    // have left an entry.
    server.invokeAction(server.received()[0].id, QStringLiteral("show"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !activations.isEmpty(); }));
    EXPECT_EQ(activations, QStringList{"0301234"});
    // Another program's notification with the same signal is not ours.
    server.invokeAction(999, QStringLiteral("default"));
    // The route decides whether a missed call shows.
    presentMissedCalls = false;
    // The first function of the route now answers false, so this call must never reach the server.
    // The marker behind it has to be call number three, after the two at the top.
    controller->deliverNotification(QStringLiteral("Call from Ben"), QStringLiteral("Missed call"),
                                    {{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeMissedCall}}, {});
    controller->deliverNotificationWithTitle(QStringLiteral("Marker"), {});
    ASSERT_TRUE(received(3));
    EXPECT_EQ(server.received().last().summary, QStringLiteral("Marker"));
    EXPECT_EQ(activations.size(), 1);
}

// A delivery the server answers with an error is dropped; the next one shows.
TEST_F(NotificationControllerTest, ARefusedDeliveryIsDroppedAndTheNextOneShows)
{
    QList<quint32> answers;
    QObject::connect(&center, &UserNotificationCenter::notificationDelivered,
                     [&](const DesktopNotificationPtr &, quint32 identifier) { answers.append(identifier); });
    // Only the next Notify is answered with an error; after that the server behaves normally
    // again.
    server.refuseNotifications(1);
    controller->deliverNotificationWithTitle(QStringLiteral("Refused"), {});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !answers.isEmpty(); }));
    // A failed delivery is still announced, with the identifier 0. That is what the test waits
    // for, since the server keeps no record of the call.
    EXPECT_EQ(answers.front(), 0u);
    // The centre must drop the notification; left in its list, it would stay at identifier 0 and
    // settled() could never become true.
    EXPECT_TRUE(center.deliveredNotifications().isEmpty());
    EXPECT_TRUE(server.received().isEmpty());

    controller->deliverNotificationWithTitle(QStringLiteral("Shown"), {});
    ASSERT_TRUE(received(1));
    ASSERT_TRUE(settled());
    ASSERT_EQ(center.deliveredNotifications().size(), 1);
    EXPECT_EQ(center.deliveredNotifications().front()->title, QStringLiteral("Shown"));
    // The centre's identifier for the one notification left is the server's own, so the failure
    // before it did not shift the pairing of replies to notifications.
    EXPECT_EQ(center.serverIdentifier(center.deliveredNotifications().front()), server.received().front().id);
}

namespace {

// The program's providers, logged in to the simulator, with the controller registered as the application's.
class NotificationProvidersTest : public ConnectionTest {
protected:
    // The order matters: connection fixture, server, switches, providers, controller, and the
    // login last, so that the providers are in place before the session begins.
    void SetUp() override
    {
        ConnectionTest::SetUp();
        // A fatal failure inside the base SetUp returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(server.start());
        Settings *defaults = ServiceRegistry::userDefaults();
        // This controller gets no settings of its own, and the tests steer it and the providers
        // through the application's defaults. All the switches used here start on, and a test
        // turns off the one it examines.
        for (const char *key : {SettingsKeys::ShowErrorMessageNotification, SettingsKeys::ShowFaxSuccessfullNotification,
                                SettingsKeys::ShowFaxUnsuccessfullNotification,
                                SettingsKeys::ShowRedirectSettingsChangedNotification, SettingsKeys::ShowMissedCallNotification})
            defaults->setValue(QString::fromLatin1(key), true);
        TVXRegisterUserNotificationProviders(providers);
        // Registration only stores how to make the providers; this call makes them and hands them
        // to the controller.
        controller = std::make_unique<TVXUserNotificationController>(&center, TVXAllUserNotificationProviders(providers));
        // Providers are not given the controller directly. They deliver through the one registered
        // here.
        ServiceRegistry::setUserNotificationController(controller.get());
        const Promise<void> login = loginAndWait();
        ASSERT_TRUE(login.isFulfilled());
    }
    void TearDown() override
    {
        // The registry holds a bare pointer, so it is cleared before the controller goes. The base
        // TearDown comes last, taking the connection down once the controller is gone.
        ServiceRegistry::setUserNotificationController(nullptr);
        controller.reset();
        ConnectionTest::TearDown();
    }
    // The simulator's first session is the one logged in by SetUp. With no session, value(0) gives
    // an empty string instead of failing.
    QString client() const { return sim->sessions().value(0); }
    // Sends events; answers the notifications they gave (a notification delivered after the events' round trip
    // marks the end).
    QList<NotificationServer::Notification> notificationsFor(const QString &method, const QVariantList &events)
    {
        server.clear();
        for (const QVariant &event : events)
            sim->sendEvent(client(), method, event);
        // EXPECT is used throughout because the ASSERT macros need a function returning void. A
        // failure is reported and the caller still gets a list.
        EXPECT_TRUE(eventRoundTrip());
        const QString marker = QStringLiteral("Marker");
        // Events that must give nothing cannot be waited for directly. Whatever they caused was
        // sent before this marker, so when the marker is the last entry the list is complete.
        controller->deliverNotificationWithTitle(marker, {});
        EXPECT_TRUE(
            TestSupport::waitUntil([&] { return !server.received().isEmpty() && server.received().last().summary == marker; }));
        QList<NotificationServer::Notification> before = server.received();
        // Takes the marker off again, so an empty result means that the events gave no
        // notification.
        if (!before.isEmpty())
            before.removeLast();
        return before;
    }

    NotificationServer server;
    UserNotificationCenter center;
    // The shell's providers, registered as its module registers them.
    ClientContext providers;
    std::unique_ptr<TVXUserNotificationController> controller;
};

} // namespace

// The providers come from the context's registry: the shell's seven, and any a module adds, each made once.
TEST(NotificationProviderRegistry, TheShellsProvidersAndAModulesAreMadeOnceEach)
{
    ClientContext context;
    TVXRegisterUserNotificationProviders(context);
    QStringList names;
    // The registry keeps the order of registration, and the comparison below depends on it as well
    // as on the names.
    for (const auto &[name, make] : context.notificationProviders())
        names.append(name);
    EXPECT_EQ(names,
              (QStringList{"MissedCallNotifications", "FaxNotifications", "RedirectNotifications", "ChatMessageNotifications",
                           "FileTransferNotifications", "SoftPhoneNotifications", "ErrorNotifications"}));

    ClientContext module;
    int made = 0;
    // A context that has only this one maker, without the shell's. The counter rises on each run
    // of the maker, so a value of 1 shows that collecting the providers does not run it twice.
    module.registerNotificationProvider(QStringLiteral("Extra"), [&made] {
        ++made;
        return std::make_shared<int>(made);
    });
    const std::vector<std::shared_ptr<void>> providers = TVXAllUserNotificationProviders(module);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(made, 1);
}

// Drives the providers with events from the simulator. Only final fax states speak: SENT gives the
// success text, the four failure states share one text, and states in progress or unknown ones
// stay quiet.
TEST_F(NotificationProvidersTest, FaxStatesAndRedirectEvents)
{
    struct Row {
        const char *state;
        std::optional<QString> number;
        const char *title; // none: no notification
        const char *text;
    };
    const std::vector<Row> rows = {
        {"WAITING", QStringLiteral("0301"), nullptr, nullptr},
        {"PROCEEDING", QStringLiteral("0301"), nullptr, nullptr},
        {"SENDING", QStringLiteral("0301"), nullptr, nullptr},
        {"SENT", QStringLiteral("0301"), "Fax sent", "Your fax to 0301 has been sent."},
        {"SENT", std::nullopt, "Fax sent", "Your fax to Unknown has been sent."},
        {"BUSY", std::nullopt, "Fax not sent", "Your fax to Unknown could not be sent."},
        {"NOFAX", QStringLiteral("0302"), "Fax not sent", "Your fax to 0302 could not be sent."},
        {"FAILED", QStringLiteral("0303"), "Fax not sent", "Your fax to 0303 could not be sent."},
        {"NOANSWER", QStringLiteral("0304"), "Fax not sent", "Your fax to 0304 could not be sent."},
        {"SOMETHING NEW", QStringLiteral("0305"), nullptr, nullptr},
    };
    const QString method = QStringLiteral("yxp.v30.events.fax.receiveFaxState");
    for (const Row &row : rows) {
        QVariantMap fax{{YXPFaxKeyState, QString::fromLatin1(row.state)}, {YXPFaxKeyID, "7"}};
        // Without a number the key is left out altogether rather than sent empty; that is the case
        // in which the text says "Unknown".
        if (row.number)
            fax.insert(YXPFaxKeyCalledNumber, *row.number);
        const auto shown = notificationsFor(method, {fax});
        if (!row.title) {
            EXPECT_TRUE(shown.isEmpty()) << row.state;
            continue;
        }
        ASSERT_EQ(shown.size(), 1) << row.state;
        EXPECT_EQ(shown[0].summary, QString::fromLatin1(row.title)) << row.state;
        EXPECT_EQ(shown[0].body, QString::fromLatin1(row.text)) << row.state;
        EXPECT_TRUE(shown[0].actionKeys() == QStringList{"default"}) << "no action button: " << row.state;
    }
    // Each switch alone: success off keeps a sent fax quiet even with failures on.
    Settings *defaults = ServiceRegistry::userDefaults();
    defaults->setValue(QString::fromLatin1(SettingsKeys::ShowFaxSuccessfullNotification), false);
    // Failures are still switched on here, so the silence is due to the success switch alone; the
    // BUSY event on the next line proves that the other one still works.
    EXPECT_TRUE(notificationsFor(method, {QVariantMap{{YXPFaxKeyState, "SENT"}}}).isEmpty());
    EXPECT_EQ(notificationsFor(method, {QVariantMap{{YXPFaxKeyState, "BUSY"}}}).size(), 1);
    defaults->setValue(QString::fromLatin1(SettingsKeys::ShowFaxUnsuccessfullNotification), false);
    EXPECT_TRUE(notificationsFor(method, {QVariantMap{{YXPFaxKeyState, "BUSY"}}}).isEmpty());

    // Redirect events, also empty ones, each give a notification; off gives none.
    const QString redirect = QStringLiteral("yxp.v30.events.redirect.redirectSettingsChanged");
    // Two events, the first an empty list of redirections and the second with one entry. Each
    // counts as a change, so two notifications come, with a text that does not depend on the
    // content.
    const auto redirected = notificationsFor(redirect, {QVariantList{}, QVariantList{QVariantMap{{"id", "1"}}}});
    ASSERT_EQ(redirected.size(), 2);
    EXPECT_EQ(redirected[0].body, QStringLiteral("Your call redirection settings have been changed."));
    defaults->setValue(QString::fromLatin1(SettingsKeys::ShowRedirectSettingsChangedNotification), false);
    EXPECT_TRUE(notificationsFor(redirect, {QVariantList{}}).isEmpty());
}

// Errors from inside the program, posted to the notification centre instead of coming from the
// chat server, must turn into error notifications with a "show" button.
TEST_F(NotificationProvidersTest, SoftphoneAndRequestFailuresAreErrorNotifications)
{
    server.clear();
    // Two softphone failures in a row give two notifications with the same texts, posted off the main thread.
    for (int i = 0; i < 2; ++i) {
        std::thread engine([] {
            NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerConnectionDidFailNotification));
        });
        // Joining before the next round keeps the posts one after the other and ends the thread
        // before its object goes out of scope.
        engine.join();
    }
    // Equal texts are not merged: unlike messages in one chat, each failure gives its own
    // notification.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.received().size() == 2; }));
    for (const auto &n : server.received()) {
        EXPECT_EQ(n.summary, QStringLiteral("Softphone not connected"));
        EXPECT_EQ(n.body, QStringLiteral("The softphone could not register with the server. Check the softphone settings in "
                                         "Preferences."));
        EXPECT_EQ(n.actionKeys(), (QStringList{"default", "show"}));
    }
    // A failed request: description and failure reason; without user info, nothing.
    server.clear();
    const QString failed = QString::fromLatin1(XMPPYXPModulePromises::ErrorNotification);
    NotificationCenter::defaultCenter()->post(failed, nullptr, {});
    // The key is there but holds a string, not an Error. Both bad posts come before the good one,
    // so anything they delivered would take the first place in the list checked below.
    NotificationCenter::defaultCenter()->post(failed, nullptr, {{"error", QStringLiteral("not an error")}});
    NotificationCenter::defaultCenter()->post(
        failed, nullptr,
        {{"error", QVariant::fromValue(Error(QStringLiteral("com.tolvanex.Test"), 3, QStringLiteral("The request failed"),
                                             {{Error::LocalizedFailureReasonKey, QStringLiteral("The server said no.")}}))}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.received().size() == 1; }));
    EXPECT_EQ(server.received()[0].summary, QStringLiteral("The request failed"));
    EXPECT_EQ(server.received()[0].body, QStringLiteral("The server said no."));
    // Switched off: neither provider delivers.
    ServiceRegistry::userDefaults()->setValue(QString::fromLatin1(SettingsKeys::ShowErrorMessageNotification), false);
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerConnectionDidFailNotification));
    controller->deliverNotificationWithTitle(QStringLiteral("Marker"), {});
    // One entry is left from the failed request, so the marker makes two; a softphone error that
    // got through would come in between.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.received().size() == 2; }));
    EXPECT_EQ(server.received().last().summary, QStringLiteral("Marker"));
}

TEST_F(NotificationProvidersTest, MissedCallShowsTheCallerWithThePlaceholderAndIgnoresBadEvents)
{
    server.clear();
    const QString missed = QStringLiteral("CallControllerMissedCallNotification");
    NotificationCenter::defaultCenter()->post(missed, nullptr, {});
    NotificationCenter::defaultCenter()->post(missed, nullptr, {{"call", QStringLiteral("not a record")}});
    // The name is empty and the caller is the value false, not a record, so the title falls back
    // to the number. The empty avatar hash leads to the placeholder picture.
    NotificationCenter::defaultCenter()->post(missed, nullptr,
                                              {{"call", QVariantMap{{YXPCallKeyCallerName, QString()},
                                                                    {YXPCallKeyCaller, false},
                                                                    {YXPCallKeyCallerNumber, "0301234"},
                                                                    {YXPCallKeyAvatarHash, QString()}}}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.received().size() == 1; }));
    const auto &n = server.received()[0];
    EXPECT_EQ(n.summary, QStringLiteral("Call from 0301234"));
    EXPECT_EQ(n.body, QStringLiteral("Missed call"));
    EXPECT_TRUE(n.hasImage()) << "the placeholder portrait";
    EXPECT_EQ(n.actionKeys(), (QStringList{"default", "show"}));
    ASSERT_EQ(center.deliveredNotifications().size(), 1);
    const QImage image = center.deliveredNotifications()[0]->contentImage;
    // The size is checked in points, not pixels: an image of 64 by 64 pixels with a device pixel
    // ratio of 2 also comes out as 32 by 32.
    EXPECT_EQ(QSizeF(image.size()) / image.devicePixelRatio(), QSizeF(32, 32)) << "32 points";
}

// The ends of chat file transfers: one plain notification each, the file and the other party's display name in the
// row's order; the start of a transfer gives none, and one without details still gives the texts with empty parts.
TEST_F(NotificationControllerTest, FileTransfersEndInPlainNotifications)
{
    // The provider below receives only a function for names, so it needs a registered controller
    // to deliver through.
    ServiceRegistry::setUserNotificationController(controller.get());
    // Stands in for the contact list: an address beginning with "bob@" becomes a display name, any
    // other is returned as it is. An empty address therefore stays empty, which explains the row
    // that ends in "to ."
    FileTransferNotifications provider(
        [](const QString &jid) { return jid.startsWith("bob@") ? QStringLiteral("Bob Baker") : jid; });
    const QVariantMap info{{"fileName", QStringLiteral("notes.txt")},
                           {"JID", QStringLiteral("bob@localhost/peer")},
                           {"fileURL", QUrl::fromLocalFile("/tmp/notes.txt")}};
    // Works on a copy, so the rows without an error keep the plain info. The code picks the
    // sentence added to a failure: 503, 408 and 2 each have their own, while a rejection adds none
    // even with 403.
    const auto withError = [&](int code) {
        QVariantMap m = info;
        m.insert(QStringLiteral("error"), QVariant::fromValue(Error(QStringLiteral("com.tolvanex.ChatFileTransfer"), code)));
        return m;
    };
    const struct {
        const char *notification;
        QVariantMap userInfo;
        QString title;
        QString body;
    } rows[] = {
        {TVXChatFileTransferIncomingFileTransferDidSucceedNotification, info, "File Received",
         "Received file \u201Cnotes.txt\u201D from Bob Baker."},
        {TVXChatFileTransferIncomingFileTransferDidFailNotification, info, "File Transmission Failed",
         "Could not receive file \u201Cnotes.txt\u201D from Bob Baker."},
        {TVXChatFileTransferOutgoingFileTransferDidSucceedNotification, info, "File Sent",
         "Bob Baker has received file \u201Cnotes.txt\u201D."},
        {TVXChatFileTransferOutgoingFileTransferWasRejectedNotification, info, "File Transmission Rejected",
         "Sending file \u201Cnotes.txt\u201D to Bob Baker has been rejected."},
        {TVXChatFileTransferOutgoingFileTransferDidFailNotification, info, "File Transmission Failed",
         "Could not send file \u201Cnotes.txt\u201D to Bob Baker."},
        {TVXChatFileTransferOutgoingFileTransferDidFailNotification,
         {},
         "File Transmission Failed",
         "Could not send file \u201C\u201D to ."},
        // A failure with an error says why.
        {TVXChatFileTransferOutgoingFileTransferDidFailNotification, withError(503), "File Transmission Failed",
         "Could not send file \u201Cnotes.txt\u201D to Bob Baker. Bob Baker could not be reached on the chat."},
        {TVXChatFileTransferOutgoingFileTransferDidFailNotification, withError(408), "File Transmission Failed",
         "Could not send file \u201Cnotes.txt\u201D to Bob Baker. Bob Baker did not answer the offer."},
        {TVXChatFileTransferIncomingFileTransferDidFailNotification, withError(2), "File Transmission Failed",
         "Could not receive file \u201Cnotes.txt\u201D from Bob Baker. The file could not be saved in the Downloads "
         "folder."},
        {TVXChatFileTransferOutgoingFileTransferWasRejectedNotification, withError(403), "File Transmission Rejected",
         "Sending file \u201Cnotes.txt\u201D to Bob Baker has been rejected."},
    };
    // Posted ahead of the rows, so if the start did give a notification, it would push every row
    // one place down and the comparisons by index would fail.
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXChatFileTransferWillStartOutgoingFileTransferNotification),
                                              nullptr, info);
    for (const auto &row : rows)
        NotificationCenter::defaultCenter()->post(QString::fromLatin1(row.notification), nullptr, row.userInfo);
    ASSERT_TRUE(received(int(std::size(rows))));
    // The wait before this accepts extra calls. Letting the main queue run empty gives a surplus
    // one the chance to show up, and the check for the exact number then catches it.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(server.received().size(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        EXPECT_EQ(server.received()[i].summary, rows[i].title) << i;
        EXPECT_EQ(server.received()[i].body, rows[i].body) << i;
        EXPECT_FALSE(server.received()[i].hasImage()) << i;
    }
    ServiceRegistry::setUserNotificationController(nullptr);
}
