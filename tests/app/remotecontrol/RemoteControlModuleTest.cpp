// The module between two clients of ours on the loopback server (the user, logged in to the simulator with the call
// model, and a partner on a second account, each other's presence subscribers) and a third client that forges.
// Posters record what they would post.
#include "RemoteControlModule.h"
#include "CallController.h"
#include "CallServices.h"
#include "ConnectionTestFixture.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "ProsodyEnvironment.h"
#include "RecordingPosterBackend.h"
#include "ServiceRegistry.h"
#include "StreamLoginRules.h"
#include "TestSupport.h"

#include <QFile>
#include <QXmppClient.h>
#include <QXmppLogger.h>
#include <QXmppOutgoingClient.h>
#include <QXmppPresence.h>
#include <QXmppUtils.h>

namespace {

using Kind = RemoteControlEvent::Kind;
using Button = RemoteControlEvent::Button;
using Command = RemoteControlEvent::CommandName;

const QString Partner = QStringLiteral("partner");
const QString PartnerBare = QStringLiteral("partner@localhost");
const QString Forger = QStringLiteral("forger");

// A client of ours on another account: a stream with a module whose poster records.
struct Peer {
    Peer(const QString &user, const QString &resource) : module(new RemoteControlModule(recordingPosters()))
    {
        ProsodyEnvironment::server().addAccount({user, QStringLiteral("secret-") + user});
        stream.addExtension(module);
        config = ProsodyEnvironment::clientConfiguration(user, QStringLiteral("secret-") + user, resource);
        recordSent(stream, &sent);
    }
    // What stream sends, and nothing of the other streams of the process (whose default logger is shared).
    static void recordSent(QXmppClient &stream, QStringList *sent)
    {
        auto *logger = new QXmppLogger(&stream);
        logger->setLoggingType(QXmppLogger::SignalLogging);
        stream.setLogger(logger);
        QObject::connect(logger, &QXmppLogger::message, &stream, [sent](QXmppLogger::MessageType type, const QString &text) {
            if (type == QXmppLogger::SentMessage)
                sent->append(text);
        });
    }
    ~Peer() { stream.disconnectFromServer(); }
    bool logIn()
    {
        stream.connectToServer(config);
        return TestSupport::waitUntil([&] { return stream.isConnected(); }, 20000);
    }
    RemoteControlModule::EventPosterFactory recordingPosters()
    {
        return [this](quint32 display) {
            auto displays = std::make_shared<QHash<quint32, EventPosterBackend::Display>>();
            displays->insert(display, {QRectF(0, 0, 1920, 1080), 0});
            return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display,
                                                 std::make_unique<RecordingPosterBackend>(posted, displays));
        };
    }
    int sentInput() const
    {
        return int(std::count_if(sent.begin(), sent.end(), [](const QString &s) {
            return s.contains(QLatin1String(RemoteControlModule::PayloadElement));
        }));
    }
    // The stanzas of one request kind this stream sent, by a piece of their text ("<create ", "<disable/>" ...).
    int sentCount(const QString &piece) const { return int(sent.filter(piece).size()); }
    void send(const QString &xml) { stream.findChild<QXmppOutgoingClient *>()->sendData(xml.toUtf8()); }
    // A ping to a client answered: that client has handled what this one sent it before.
    bool roundTrip(const QString &to) { return ProsodyEnvironment::pingRoundTrip(stream, to); }

    QXmppClient stream;
    RemoteControlModule *module;
    QXmppConfiguration config;
    std::shared_ptr<PostedEvents> posted = std::make_shared<PostedEvents>();
    QStringList sent;
};

class RemoteControlSession : public ConnectionTest {
protected:
    NoSoftphone softphone;
    std::unique_ptr<CallController> calls;
    RemoteControlModule *user = nullptr; // the stream's child
    std::shared_ptr<PostedEvents> posted = std::make_shared<PostedEvents>();
    std::unique_ptr<Peer> partner;
    QObject observer;
    QStringList callIDs;
    QStringList userSent; // what the user's stream sent

    void SetUp() override
    {
        ConnectionTest::SetUp();
        calls = std::make_unique<CallController>(manager->YXPModule(), &softphone);
        ServiceRegistry::setCallController(calls.get());
        user = new RemoteControlModule([this](quint32 display) {
            auto displays = std::make_shared<QHash<quint32, EventPosterBackend::Display>>();
            displays->insert(display, {QRectF(0, 0, 1920, 1080), 0});
            return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display,
                                                 std::make_unique<RecordingPosterBackend>(posted, displays));
        });
        manager->stream()->addExtension(user);
        Peer::recordSent(*manager->stream(), &userSent);
        ASSERT_TRUE(loginAndWait().isFulfilled());
        partner = std::make_unique<Peer>(Partner, QStringLiteral("desk"));
        ASSERT_TRUE(partner->logIn());
        // Presence subscriptions are the account's: made by another session of the user.
        QXmppClient userSession;
        userSession.connectToServer(ProsodyEnvironment::clientConfiguration(
            QString::fromLatin1(User),
            StreamLoginRules::obscuredPassword(QString::fromLatin1(User), QString::fromLatin1(Password)),
            QStringLiteral("roster")));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return userSession.isConnected(); }, 20000));
        ASSERT_TRUE(ProsodyEnvironment::subscribeToEachOther(partner->stream, userSession));
    }
    void TearDown() override
    {
        // The simulator's calls outlive the test: each ends here.
        for (const QString &id : std::as_const(callIDs))
            sim->scriptRemoteHangup(id);
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        partner.reset();
        ServiceRegistry::setCallController(nullptr);
        calls.reset();
        ConnectionTest::TearDown();
    }

    QString userJID() const { return manager->stream()->configuration().jid(); }
    QString userBare() const { return manager->stream()->configuration().jidBare(); }

    // The partner follows the user's node and the user lets it control display 1.
    bool partnerMayControl()
    {
        partner->module->subscribe(userJID());
        if (!TestSupport::waitUntil([&] { return partner->module->subscriptions().contains(userBare()); }))
            return false;
        user->enableRemoteControl(1);
        return TestSupport::waitUntil([&] { return partner->module->enabledJIDs() == QSet<QString>{userJID()}; });
    }

    // A call of the user's in state with the partner's chat address.
    QString callInState(const QString &state, const QString &jabberID = PartnerBare)
    {
        const QString id = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
        callIDs.append(id);
        sim->scriptCall(id, [&](PbxCall &call) {
            call.state = state;
            call.jabberID = jabberID;
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            const auto record = calls->call(id);
            return record && CallProtocol(*record).state() == state;
        }));
        return id;
    }
    void setCallState(const QString &id, const QString &state)
    {
        sim->scriptCall(id, [&](PbxCall &call) { call.state = state; });
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            const auto record = calls->call(id);
            return record && CallProtocol(*record).state() == state;
        }));
    }
};

} // namespace

TEST_F(RemoteControlSession, PermissionFollowsEnableAndDisable)
{
    int changes = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer,
                                                     QString::fromLatin1(RemoteControlModuleEnabledJIDsDidChangeNotification),
                                                     partner->module, [&](const Notification &) { ++changes; });
    // Before anything is enabled, nothing is sent.
    partner->module->send(RemoteControlEvent::mouse(Kind::MouseMoved, {1, 1}), userJID());
    EXPECT_EQ(partner->sentInput(), 0);
    ASSERT_TRUE(partnerMayControl());
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(user->isRemoteControlEnabled());
    // The same display again keeps the poster and publishes nothing; another display moves it and is published.
    const auto enables = [&] { return int(userSent.filter(QStringLiteral("<enable>")).size()); };
    EXPECT_EQ(enables(), 1);
    EventPoster *first = user->eventPoster();
    user->enableRemoteControl(1);
    EXPECT_EQ(user->eventPoster(), first);
    EXPECT_EQ(user->eventPoster()->display(), 1u);
    EXPECT_EQ(enables(), 1) << "one enable for the same display";
    user->enableRemoteControl(2);
    EXPECT_EQ(user->eventPoster()->display(), 2u);
    EXPECT_EQ(enables(), 2);

    // Sent to the announced full JID, whatever resource was named.
    partner->module->send(RemoteControlEvent::mouse(Kind::MouseMoved, {1, 1}), userBare() + QStringLiteral("/other"));
    ASSERT_EQ(partner->sentInput(), 1);
    EXPECT_TRUE(partner->sent.last().contains(QStringLiteral("to=\"%1\"").arg(userJID()))) << partner->sent.last().toStdString();
    EXPECT_TRUE(partner->sent.last().contains(QLatin1String("type=\"normal\"")));

    user->disableRemoteControl();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return partner->module->enabledJIDs().isEmpty(); }));
    EXPECT_FALSE(user->isRemoteControlEnabled());
    partner->module->send(RemoteControlEvent::mouse(Kind::MouseMoved, {1, 1}), userJID());
    EXPECT_EQ(partner->sentInput(), 1);
}

TEST_F(RemoteControlSession, InputCountsOnlyFromThePartnerOfAConnectedCall)
{
    ASSERT_TRUE(partnerMayControl());
    auto errors = std::make_shared<QStringList>();
    const int handler = Log::addHandler(
        Log::Level::Error, [errors](Log::Level, const QString &m, const char *, const char *, int) { errors->append(m); });
    const std::shared_ptr<void> removeHandler(nullptr, [handler](void *) { Log::removeHandler(handler); });
    const auto click = [&](double x) {
        partner->module->send(RemoteControlEvent::mouse(Kind::MouseDown, {x, 10}, Button::Left), userJID());
        // Handled by the user's client before the call changes again.
        ASSERT_TRUE(partner->roundTrip(userJID()));
    };
    // Refused in each state but CONNECTED; each later accepted click proves the earlier one arrived first.
    const QString call = callInState(QStringLiteral("RINGING"));
    click(1);
    for (const char *state : {"CONSULT", "CONFERENCE_ACTIVE"}) {
        ASSERT_NO_FATAL_FAILURE(setCallState(call, QString::fromLatin1(state)));
        click(2);
    }
    ASSERT_NO_FATAL_FAILURE(setCallState(call, QStringLiteral("CONNECTED")));
    click(3);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !posted->mouse.isEmpty(); }, 20000))
        << errors->join('\n').toStdString() << " " << calls->calls().size();
    EXPECT_EQ(posted->mouse.size(), 1);
    EXPECT_EQ(posted->mouse.at(0).point, QPointF(3, 10));
    Log::flush();
    EXPECT_EQ(errors->filter(QStringLiteral("without corresonding connected call")).size(), 3)
        << errors->join('\n').toStdString();

    // Any resource of the partner's account counts.
    Peer other(Partner, QStringLiteral("laptop"));
    ASSERT_TRUE(other.logIn());
    other.send(QStringLiteral("<message to='%1' type='normal'><x-tolvanex-remotecontrol "
                              "xmlns='urn:xmpp:x-tolvanex-remotecontrol'><event type='mouse-moved'><location><x>4</x><y>5</y>"
                              "</location></event></x-tolvanex-remotecontrol></message>")
                   .arg(userJID()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return posted->mouse.size() == 2; })) << [] {
        QFile log(ProsodyEnvironment::server().logPath());
        log.open(QIODevice::ReadOnly);
        return log.readAll().right(3000).toStdString();
    }() << other.sent.join('\n').toStdString();
    EXPECT_EQ(posted->mouse.at(1).type, RemoteControlEvent::LeftMouseDraggedType);
}

TEST_F(RemoteControlSession, CommandsActAndAreAnnounced)
{
    ASSERT_TRUE(partnerMayControl());
    callInState(QStringLiteral("CONNECTED"));
    QStringList seen;
    for (const char *name : {RemoteControlModuleDidReceiveSelectScreenCommandNotification,
                             RemoteControlModuleDidReceiveStopScreenSharingCommandNotification,
                             RemoteControlModuleDidReceiveDisableRemoteControlCommandNotification,
                             RemoteControlModuleIsRemoteControlEnabledDidChangeNotification})
        NotificationCenter::defaultCenter()->addObserver(&observer, QString::fromLatin1(name), user, [&](const Notification &n) {
            seen.append(n.name + QLatin1Char(' ') +
                        n.userInfo.value(QString::fromLatin1(RemoteControlModuleJabberIDKey)).toString());
        });
    const QString from = partner->stream.configuration().jid();
    partner->module->send(RemoteControlEvent::commandEvent(Command::SelectScreen), userJID());
    partner->module->send(RemoteControlEvent::commandEvent(Command::StopScreenSharing), userJID());
    partner->module->send(RemoteControlEvent::commandEvent(Command::DisableRemoteControl), userJID());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.size() == 4; })) << seen.join('\n').toStdString();
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("RemoteControlModuleDidReceiveSelectScreenCommandNotification ") + from,
                           QStringLiteral("RemoteControlModuleDidReceiveStopScreenSharingCommandNotification ") + from,
                           QStringLiteral("RemoteControlModuleIsRemoteControlEnabledDidChangeNotification "),
                           QStringLiteral("RemoteControlModuleDidReceiveDisableRemoteControlCommandNotification ") + from}));
    EXPECT_FALSE(user->isRemoteControlEnabled());
    // The user's "disable" reaches the partner; commands are not posted as input.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return partner->module->enabledJIDs().isEmpty(); }));
    EXPECT_EQ(posted->count(), 0);
}

TEST_F(RemoteControlSession, ForgedPermissionsAndEventsChangeNothing)
{
    partner->module->subscribe(userJID());
    // Subscribing again, from any resource of the account, makes no second subscription.
    partner->module->subscribe(userBare() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return partner->module->subscriptions().contains(userBare()); }));
    EXPECT_EQ(partner->module->subscriptions().size(), 1);
    EXPECT_EQ(partner->sent.filter(QStringLiteral("<subscribe ")).size(), 1);

    Peer forger(Forger, QStringLiteral("x"));
    ASSERT_TRUE(forger.logIn());
    const QString forgerJID = forger.stream.configuration().jid();
    const QString event = QStringLiteral("<message to='%1'><event xmlns='http://jabber.org/protocol/pubsub#event'><items "
                                         "node='remotecontrol'><item id='1'><enable xmlns='http://jabber.org/protocol/pubsub'>%2"
                                         "</enable></item></items></event></message>");
    // An event message of a node the partner never subscribed to, naming the forger or the user.
    forger.send(event.arg(partner->stream.configuration().jid(), forgerJID));
    forger.send(event.arg(partner->stream.configuration().jid(), userJID()));
    ASSERT_TRUE(forger.roundTrip(partner->stream.configuration().jid()));
    EXPECT_TRUE(partner->module->enabledJIDs().isEmpty());
    // The user's own item naming a third JID.
    QXmppClient &userStream = *manager->stream();
    userStream.findChild<QXmppOutgoingClient *>()->sendData(
        QStringLiteral("<iq type='set' id='forged1'><pubsub xmlns='http://jabber.org/protocol/pubsub'><publish "
                       "node='remotecontrol'><item><enable>%1</enable></item></publish></pubsub></iq>")
            .arg(forgerJID)
            .toUtf8());
    // Then the real one: both elements in one item count as disable, a plain enable as enable.
    userStream.findChild<QXmppOutgoingClient *>()->sendData(
        QStringLiteral("<iq type='set' id='forged2'><pubsub xmlns='http://jabber.org/protocol/pubsub'><publish "
                       "node='remotecontrol'><item><enable>%1</enable><disable/></item></publish></pubsub></iq>")
            .arg(userJID())
            .toUtf8());
    user->enableRemoteControl(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !partner->module->enabledJIDs().isEmpty(); }));
    EXPECT_EQ(partner->module->enabledJIDs(), QSet<QString>{userJID()});

    // A forged input message from the forger to the user is refused by the call gate; nothing is posted.
    callInState(QStringLiteral("CONNECTED"));
    forger.send(QStringLiteral("<message to='%1' from='%2'><x-tolvanex-remotecontrol xmlns='urn:xmpp:x-tolvanex-remotecontrol'>"
                               "<event type='mouse-moved'><location><x>4</x><y>5</y></location></event>"
                               "</x-tolvanex-remotecontrol></message>")
                    .arg(userJID(), partner->stream.configuration().jid()));
    ASSERT_TRUE(forger.roundTrip(userJID()));
    partner->module->send(RemoteControlEvent::mouse(Kind::MouseMoved, {7, 7}), userJID());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return posted->mouse.size() >= 1; }));
    ASSERT_EQ(posted->mouse.size(), 1);
    EXPECT_EQ(posted->mouse.at(0).point, QPointF(7, 7));

    // Unsubscribed through any resource: the partner follows the node no more.
    partner->module->unsubscribe(userBare() + QStringLiteral("/elsewhere"));
    EXPECT_TRUE(partner->module->subscriptions().isEmpty());
}

TEST_F(RemoteControlSession, LoggingOutWithdrawsThePermission)
{
    ASSERT_TRUE(partnerMayControl());
    user->xmppStreamWillDisconnect();
    EXPECT_FALSE(user->isRemoteControlEnabled());
    EXPECT_TRUE(user->enabledJIDs().isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return partner->module->enabledJIDs().isEmpty(); }));
}

// A login starts afresh: no enabled peers (announced even when there were none), the own node requested again, every
// followed peer subscribed again from the new session, and a stale "enable" withdrawn.
TEST_F(RemoteControlSession, ALoginStartsTheRemoteControlStateAfresh)
{
    ASSERT_TRUE(partnerMayControl());
    QList<QSet<QString>> announced;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QString::fromLatin1(RemoteControlModuleEnabledJIDsDidChangeNotification), partner->module,
        [&](const Notification &) { announced.append(partner->module->enabledJIDs()); });

    // The partner's connection is lost (no disconnect request) and comes back on another resource.
    auto *outgoing = partner->stream.findChild<QXmppOutgoingClient *>();
    outgoing->socket()->abort();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return partner->stream.state() == QXmppClient::DisconnectedState; }));
    // The library would ask to resume the lost stream, which the server refuses: closing it again forgets that.
    outgoing->disconnectFromHost();
    partner->sent.clear();
    partner->config.setResource(QStringLiteral("laptop"));
    ASSERT_TRUE(partner->logIn());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !announced.isEmpty(); })) << "the login announces the enabled set";
    EXPECT_TRUE(announced.first().isEmpty()) << "and empties it";
    EXPECT_EQ(partner->sentCount(QStringLiteral("<create node=\"remotecontrol\"")), 1) << "the own node requested again";
    EXPECT_EQ(partner->sentCount(QStringLiteral("<subscribe ")), 1) << "the user's node followed from the new session";
    EXPECT_EQ(partner->sentCount(QStringLiteral("<disable/>")), 1) << "its own stale permission withdrawn";
    // Followed from the new resource: the user's next enable reaches it.
    user->enableRemoteControl(2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return partner->module->enabledJIDs() == QSet<QString>{userJID()}; }));

    // An account with control enabled vanishes without withdrawing it; its next session withdraws it at login.
    user->subscribe(partner->stream.configuration().jid());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return user->subscriptions().contains(PartnerBare); }));
    partner->module->enableRemoteControl(1);
    const QString partnerJID = partner->stream.configuration().jid();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return user->enabledJIDs().contains(partnerJID); }));
    partner.reset(); // gone without a disconnect request: its "enable" stays on the node
    EXPECT_TRUE(user->enabledJIDs().contains(partnerJID));
    partner = std::make_unique<Peer>(Partner, QStringLiteral("desk"));
    ASSERT_TRUE(partner->logIn());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return user->enabledJIDs().isEmpty(); }))
        << "the new session's login withdraws the old permission";
}

// A subscription the peer's service refuses is forgotten, so a later subscribe tries again.
TEST_F(RemoteControlSession, AFailedSubscriptionIsTriedAgainLater)
{
    Peer other(Forger, QStringLiteral("desk"));
    ASSERT_TRUE(other.logIn());
    const QString otherBare = other.stream.configuration().jidBare();
    // No presence subscription between the two yet: the other's node refuses the partner.
    partner->module->subscribe(otherBare);
    EXPECT_TRUE(partner->module->subscriptions().contains(otherBare));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !partner->module->subscriptions().contains(otherBare); }))
        << "the refused subscription is forgotten";

    ASSERT_TRUE(ProsodyEnvironment::subscribeToEachOther(partner->stream, other.stream));
    partner->module->subscribe(otherBare);
    EXPECT_EQ(partner->sentCount(QStringLiteral("<subscribe ")), 2) << "asked again";
    other.module->enableRemoteControl(1);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return partner->module->enabledJIDs() == QSet<QString>{other.stream.configuration().jid()}; }));
}
