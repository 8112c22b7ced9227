// The chat controller's stream against the loopback server: login and presence, messages from another account,
// carbons from a second own resource, rooms on chatrooms.localhost, invitations, and hostile stanzas.
#include "ChatConstants.h"
#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "ChatStreamFixture.h"
#include "CredentialsProtocol.h"
#include "InstantRoom.h"
#include "ProsodyEnvironment.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAlertSound.h"
#include "TVXChatAutomaticAway.h"
#include "TVXChatTextField.h"
#include "TVXChatView.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchiving.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXMessageArchivingSync.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppDataForm.h>
#include <QXmppDiscoveryIq.h>
#include <QXmppDiscoveryManager.h>
#include <QXmppElement.h>
#include <QXmppLogger.h>
#include <QXmppMessage.h>
#include <QXmppMucIq.h>
#include <QXmppMucManager.h>
#include <QXmppOutgoingClient.h>
#include <QXmppPingIq.h>
#include <QXmppPresence.h>
#include <QXmppUtils.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

auto *const prosody = ProsodyEnvironment::install({{"alice", "secret-alice"}, {"bob", "secret-bob"}, {"carol", "secret-carol"}});

const QString Alice = QStringLiteral("alice@localhost");
const QString Bob = QStringLiteral("bob@localhost");

QXmppConfiguration peerConfiguration(const QString &user, const QString &resource)
{
    return ProsodyEnvironment::clientConfiguration(user, QStringLiteral("secret-") + user, resource);
}

// Another client on the server, recording what it receives.
struct Peer {
    QXmppClient client;
    QList<QXmppMessage> messages;
    QList<QXmppPresence> presences;
    explicit Peer(const QString &user, const QString &resource = QStringLiteral("peer"))
    {
        QObject::connect(&client, &QXmppClient::messageReceived, &client, [this](const QXmppMessage &m) { messages.append(m); });
        QObject::connect(&client, &QXmppClient::presenceReceived, &client,
                         [this](const QXmppPresence &p) { presences.append(p); });
        client.connectToServer(peerConfiguration(user, resource));
    }
    bool connected()
    {
        return TestSupport::waitUntil([&] { return client.isConnected(); }, 20000);
    }
    void send(const QString &to, const QString &body, QXmppMessage::Type type = QXmppMessage::Chat)
    {
        QXmppMessage m(QString(), to, body);
        m.setType(type);
        client.sendPacket(m);
    }
    bool received(const std::function<bool(const QXmppMessage &)> &match)
    {
        return TestSupport::waitUntil([&] { return std::any_of(messages.begin(), messages.end(), match); }, 20000);
    }
    // A room of this client, entered as "Bob Baker <bob@localhost>" when joined.
    QXmppMucRoom *room(const QString &roomJid)
    {
        if (!muc) {
            muc = new QXmppMucManager;
            client.addExtension(muc);
        }
        QXmppMucRoom *room = muc->addRoom(roomJid);
        room->setNickName(QStringLiteral("Bob Baker <bob@localhost>"));
        return room;
    }
    QXmppMucManager *muc = nullptr;
};

class ChatConnection : public ChatStreamTest {
protected:
    bool roundTrip()
    {
        QXmppPingIq ping;
        ping.setTo(QString::fromLatin1(ProsodyServer::Domain));
        bool answered = false;
        const auto connection = QObject::connect(chat->stream(), &QXmppClient::iqReceived, chat.get(),
                                                 [&](const QXmppIq &iq) { answered = answered || iq.id() == ping.id(); });
        chat->stream()->sendPacket(ping);
        const bool ok = TestSupport::waitUntil([&] { return answered; }, 20000);
        QObject::disconnect(connection);
        return ok;
    }
    bool logOut()
    {
        chat->disconnect();
        return TestSupport::waitUntil(
            [&] { return !chat->isAuthenticated() && chat->stream()->state() == QXmppClient::DisconnectedState; });
    }
    QStringList archived(const QString &partner)
    {
        QStringList out;
        for (const auto &m : storage.allMessages())
            if (m.bareJidStr == partner && !m.isComposing)
                out.append((m.outgoing.value_or(false) ? QStringLiteral("> ") : QStringLiteral("< ")) + m.body);
        return out;
    }
};

// "AWAY" chosen before the login goes out with the first presence (priority 5); "AVAILABLE" later is a bare presence.
TEST_F(ChatConnection, FirstPresenceHasPriorityFiveAndTheRequestedShow)
{
    Peer other(QStringLiteral("alice"), QStringLiteral("other"));
    ASSERT_TRUE(other.connected());
    other.client.sendPacket(QXmppPresence());
    chat->setPresence(YXPChatPresenceAway);
    ASSERT_TRUE(logIn());
    EXPECT_EQ(chat->myBareJabberID(), Alice);
    EXPECT_TRUE(
        QXmppUtils::jidToResource(chat->stream()->configuration().jid()).startsWith(QStringLiteral("Tolvanex BQC Client ")));
    auto fromChat = [&](const QXmppPresence &p) { return p.from() == chat->stream()->configuration().jid(); };
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return std::any_of(other.presences.begin(), other.presences.end(), fromChat); }, 20000));
    const auto first = *std::find_if(other.presences.begin(), other.presences.end(), fromChat);
    EXPECT_EQ(first.priority(), 5);
    EXPECT_EQ(first.availableStatusType(), QXmppPresence::Away);
    // The capabilities go with it: chat states and file transfer among the features.
    const QXmppDiscoveryIq capabilities = chat->stream()->findExtension<QXmppDiscoveryManager>()->capabilities();
    EXPECT_EQ(first.capabilityHash(), QStringLiteral("sha-1"));
    EXPECT_EQ(first.capabilityVer(), capabilities.verificationString());
    for (const char *feature : {"http://jabber.org/protocol/chatstates", "http://jabber.org/protocol/si",
                                "http://jabber.org/protocol/ibb", "http://jabber.org/protocol/si/profile/file-transfer"})
        EXPECT_TRUE(capabilities.features().contains(QLatin1String(feature))) << feature;

    other.presences.clear();
    chat->setPresence(YXPChatPresenceAvailable);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return std::any_of(other.presences.begin(), other.presences.end(), fromChat); }, 20000));
    const auto second = *std::find_if(other.presences.begin(), other.presences.end(), fromChat);
    EXPECT_EQ(second.priority(), 0);
    EXPECT_EQ(second.availableStatusType(), QXmppPresence::Online);
    EXPECT_TRUE(second.statusText().isEmpty());

    // A partner heard from leaves the presence sent last as it is (automatic away reads it).
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    bob.send(chat->stream()->configuration().jid(), QStringLiteral("hello"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->chatForJID(Bob) != nullptr; }, 20000));
    ASSERT_TRUE(chat->lastSentPresence().has_value());
    EXPECT_EQ(chat->lastSentPresence()->availableStatusType(), QXmppPresence::Online);
}

// A chat body from a colleague opens a background tab with one unread message and is archived; a room message,
// an error and a bare chat state change nothing; the next body counts two.
TEST_F(ChatConnection, ChatBodyOpensABackgroundTab)
{
    ASSERT_TRUE(logIn());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    const QString to = chat->stream()->configuration().jid();
    int attention = 0;
    QObject::connect(chat.get(), &TVXChatWindowController::attentionRequested, [&] { ++attention; });
    bob.send(to, QStringLiteral("hello alice"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->chats().size() == 1; }, 20000));
    TVXChatViewController *conversation = chat->chatForJID(Bob);
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->objectCount(), 1);
    EXPECT_EQ(chat->newMessagesCount(), 1);
    EXPECT_EQ(attention, 1);
    EXPECT_EQ(archived(Bob), QStringList{QStringLiteral("< hello alice")});

    bob.send(to, QStringLiteral("room text"), QXmppMessage::GroupChat);
    bob.send(to, QStringLiteral("an error"), QXmppMessage::Error);
    QXmppMessage state(QString(), to);
    state.setType(QXmppMessage::Chat);
    state.setState(QXmppMessage::Composing);
    bob.client.sendPacket(state);
    bob.send(to, QStringLiteral("second"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->newMessagesCount() == 2; }, 20000));
    EXPECT_EQ(chat->chats().size(), 1);
    EXPECT_EQ(attention, 2);

    // The user answers; bob gets it, with the active state, and it is archived as sent.
    conversation->sendMessage(QStringLiteral("hi bob"));
    ASSERT_TRUE(bob.received([](const QXmppMessage &m) { return m.body() == QLatin1String("hi bob"); }));
    EXPECT_EQ(archived(Bob),
              (QStringList{QStringLiteral("< hello alice"), QStringLiteral("< second"), QStringLiteral("> hi bob")}));

    // Reading the tab resets its count.
    chat->setWindowActive(true);
    EXPECT_EQ(chat->newMessagesCount(), 0);
}

// Records what it is asked to play from the program's sound folder.
class RecordedSounds : public TVXAlertSoundLibrary {
public:
    mutable QStringList played;
    QStringList soundFolders() const override { return {QStringLiteral(":/tolvanex/sounds")}; }
    bool play(const QString &path) const override
    {
        played.append(path);
        return true;
    }
};

// The received-message sound: the bundled "Glass" (a real WAV in the program's sound folder, the pane's "Default") by
// name, for every message of a burst; nothing for an empty name, nor for a name without a sound file.
TEST_F(ChatConnection, ReceivedMessagePlaysTheChosenSound)
{
    RecordedSounds sounds;
    chat->setAlertSounds(&sounds);
    QFile glass(QStringLiteral(":/tolvanex/sounds/Glass.wav"));
    ASSERT_TRUE(glass.open(QIODevice::ReadOnly));
    const QByteArray header = glass.read(44);
    EXPECT_TRUE(header.startsWith("RIFF") && header.mid(8, 4) == "WAVE");
    EXPECT_GT(glass.size(), 10000);

    ASSERT_TRUE(logIn());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    const QString to = chat->stream()->configuration().jid();
    const QString key = QString::fromLatin1(ChatConstants::MessageReceivedSoundKey);
    const QString glassPath = QStringLiteral(":/tolvanex/sounds/Glass.wav");
    const struct {
        QString sound;
        int messages; // sent at once
        QStringList played;
    } cases[] = {{QStringLiteral("Glass"), 1, {glassPath}},
                 {QStringLiteral("Glass"), 3, {glassPath, glassPath, glassPath}},
                 {QString(), 1, {}},
                 {QStringLiteral("Default"), 1, {}},
                 {QStringLiteral("Gone"), 2, {}}};
    int sent = 0;
    for (const auto &c : cases) {
        settings.setValue(key, c.sound);
        sounds.played.clear();
        for (int i = 0; i < c.messages; ++i)
            bob.send(to, QStringLiteral("ping %1").arg(++sent));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return archived(Bob).size() == sent; }, 20000)) << c.sound.toStdString();
        ASSERT_TRUE(TestSupport::drainMainQueue());
        EXPECT_EQ(sounds.played, c.played) << c.sound.toStdString() << " x" << c.messages;
    }
}

// What the user's other client sends comes back as an outgoing carbon: archived, nothing else.
TEST_F(ChatConnection, OutgoingCarbonIsOnlyArchived)
{
    ASSERT_TRUE(logIn());
    Peer other(QStringLiteral("alice"), QStringLiteral("other"));
    ASSERT_TRUE(other.connected());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    // Carbons are asked for after authentication: a ping answered later means the server has taken the request.
    ASSERT_TRUE(roundTrip());
    other.send(Bob, QStringLiteral("from my phone"));
    ASSERT_TRUE(bob.received([](const QXmppMessage &m) { return m.body() == QLatin1String("from my phone"); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !archived(Bob).isEmpty(); }, 20000));
    EXPECT_EQ(archived(Bob), QStringList{QStringLiteral("> from my phone")});
    // The later event: bob's answer arrives after the carbon.
    bob.send(chat->stream()->configuration().jid(), QStringLiteral("got it"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->newMessagesCount() == 1; }, 20000));
    EXPECT_EQ(archived(Bob), (QStringList{QStringLiteral("> from my phone"), QStringLiteral("< got it")}));
}

// Triggers 59 s apart start one download, 60 s apart two; none while archiving is off.
TEST_F(ChatConnection, SyncTriggersHaveASixtySecondGuard)
{
    const QDateTime start = clock;
    ASSERT_TRUE(logIn());
    EXPECT_EQ(chat->syncCount(), 1);
    clock = start.addSecs(59);
    chat->syncMessageArchive();
    EXPECT_EQ(chat->syncCount(), 1);
    clock = start.addSecs(60);
    chat->syncMessageArchive();
    EXPECT_EQ(chat->syncCount(), 2);
    settings.setValue(QString::fromLatin1(ChatConstants::MessageArchivingKey), false);
    clock = start.addSecs(200);
    chat->syncMessageArchive();
    EXPECT_EQ(chat->syncCount(), 2);
    // Switched on while connected: one at once.
    settings.setValue(QString::fromLatin1(ChatConstants::MessageArchivingKey), true);
    EXPECT_EQ(chat->syncCount(), 3);
    // The clock set back an hour: the next trigger starts one, and the guard holds from there.
    clock = start.addSecs(-3600);
    chat->syncMessageArchive();
    EXPECT_EQ(chat->syncCount(), 4);
    clock = start.addSecs(-3600 + 30);
    chat->syncMessageArchive();
    EXPECT_EQ(chat->syncCount(), 4);
}

// A tab opened before the first connect stays (no account has changed then); another account closes every tab; the
// same account keeps them.
TEST_F(ChatConnection, ChangedAccountClosesTheTabs)
{
    chat->startChatWithJabberID(Bob);
    ASSERT_TRUE(logIn());
    ASSERT_EQ(chat->chats().size(), 1);
    ASSERT_TRUE(logOut());
    chat->connect();
    EXPECT_EQ(chat->chats().size(), 1);
    ASSERT_TRUE(logOut());
    settings.setValue(QString::fromLatin1(ChatConstants::UserNameKey), QStringLiteral("DOMAIN\\carol"));
    chat->connect();
    EXPECT_TRUE(chat->chats().isEmpty());
    EXPECT_EQ(chat->newMessagesCount(), 0);
    EXPECT_EQ(chat->stream()->configuration().user(), QStringLiteral("carol"));
    chat->disconnect();
}

// A new room on chatrooms.localhost: created (201), configured as an instant room, joined, the people invited once;
// the own message is archived once, from the room's echo; after a reconnect the room is joined again; its
// destruction writes an info line.
TEST_F(ChatConnection, RoomIsCreatedJoinedAndInvitesOnce)
{
    ASSERT_TRUE(logIn());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    // Bob joins the moment the invitation arrives: it comes once the new room is configured, so it is open to him.
    QPointer<QXmppMucRoom> bobsRoom;
    bool refused = false;
    QObject::connect(&bob.client, &QXmppClient::messageReceived, &bob.client, [&](const QXmppMessage &m) {
        if (m.type() != QXmppMessage::Normal || m.mucInvitationJid().isEmpty() || bobsRoom)
            return;
        bobsRoom = bob.room(m.mucInvitationJid());
        QObject::connect(bobsRoom, &QXmppMucRoom::error, bobsRoom, [&](const QXmppStanza::Error &) { refused = true; });
        bobsRoom->join();
    });
    TVXChatViewController *room = chat->startGroupChatWithJabberIDs({Bob});
    ASSERT_TRUE(room->isMUC());
    EXPECT_TRUE(room->JID().endsWith(QStringLiteral("@chatrooms.localhost")));
    EXPECT_EQ(QXmppUtils::jidToUser(room->JID()).size(), 36);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return room->room() && room->room()->isJoined(); }, 20000));
    EXPECT_EQ(room->room()->nickName(), QStringLiteral("alice <alice@localhost>"));
    auto invitation = [&](const QXmppMessage &m) {
        return m.type() == QXmppMessage::Normal && QXmppUtils::jidToBareJid(m.from()) == room->JID() && !m.extensions().isEmpty();
    };
    ASSERT_TRUE(bob.received(invitation));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (bobsRoom && bobsRoom->isJoined()) || refused; }, 20000));
    EXPECT_FALSE(refused);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return archived(room->JID()).contains(QStringLiteral("< Bob Baker joined the chat room.")); }, 20000));

    room->sendMessage(QStringLiteral("welcome"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return archived(room->JID()).contains(QStringLiteral("< welcome")); }, 20000));

    ASSERT_TRUE(logOut());
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return room->room() && room->room()->isJoined(); }, 20000));
    room->sendMessage(QStringLiteral("still here"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return archived(room->JID()).contains(QStringLiteral("< still here")); }, 20000));
    EXPECT_EQ(archived(room->JID()).count(QStringLiteral("< welcome")), 1);
    EXPECT_EQ(std::count_if(bob.messages.begin(), bob.messages.end(), invitation), 1);

    // The owner destroys the room.
    QXmppElement destroy;
    destroy.setTagName(QStringLiteral("destroy"));
    QXmppElement query;
    query.setTagName(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), QStringLiteral("http://jabber.org/protocol/muc#owner"));
    query.appendChild(destroy);
    QXmppIq iq(QXmppIq::Set);
    iq.setTo(room->JID());
    iq.setExtensions({query});
    chat->stream()->sendPacket(iq);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return archived(room->JID()).contains(QStringLiteral("< The chat room has been closed.")); }, 20000));
    EXPECT_FALSE(room->isInputEnabled());
}

// The same text twice, 3 s apart, live: both messages of the colleague and both of the user are kept, in a chat and
// in a room; the server archive's download that brings them again (its times a second off) adds nothing, however often.
TEST_F(ChatConnection, SameTextTwiceIsTwoMessagesAndTheirDownloadAddsNothing)
{
    ASSERT_TRUE(logIn());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    const QString to = chat->stream()->configuration().jid();
    const QDateTime first = clock;
    const auto count = [&](const QString &partner, const QString &line) { return archived(partner).count(line); };

    for (int i = 1; i <= 2; ++i) {
        bob.send(to, QStringLiteral("ok"));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return count(Bob, QStringLiteral("< ok")) == i; }, 20000)) << i;
        clock = clock.addSecs(3);
    }
    TVXChatViewController *conversation = chat->chatForJID(Bob);
    ASSERT_NE(conversation, nullptr);
    for (int i = 1; i <= 2; ++i) {
        conversation->sendMessage(QStringLiteral("ok"));
        EXPECT_EQ(count(Bob, QStringLiteral("> ok")), i);
        clock = clock.addSecs(3);
    }
    ASSERT_TRUE(bob.received([](const QXmppMessage &m) { return m.body() == QLatin1String("ok"); }));

    // A room with bob: the own messages come back as the room's echo, bob's as the room's.
    QPointer<QXmppMucRoom> bobsRoom;
    QObject::connect(&bob.client, &QXmppClient::messageReceived, &bob.client, [&](const QXmppMessage &m) {
        if (m.type() == QXmppMessage::Normal && !m.mucInvitationJid().isEmpty() && !bobsRoom) {
            bobsRoom = bob.room(m.mucInvitationJid());
            bobsRoom->join();
        }
    });
    TVXChatViewController *room = chat->startGroupChatWithJabberIDs({Bob});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return room->room() && room->room()->isJoined(); }, 20000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bobsRoom && bobsRoom->isJoined(); }, 20000));
    const QDateTime roomFirst = clock;
    for (int i = 1; i <= 4; ++i) {
        if (i <= 2)
            room->sendMessage(QStringLiteral("ok"));
        else
            bobsRoom->sendMessage(QStringLiteral("ok"));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return count(room->JID(), QStringLiteral("< ok")) == i; }, 20000)) << i;
        clock = clock.addSecs(3);
    }

    // The server's archive: the same messages at its own times, a second later than they arrived here.
    const auto message = [](const char *dir, qint64 secs, const QString &jid = {}) {
        QJsonObject m{{"dir", dir}, {"secs", secs}, {"body", "ok"}};
        if (!jid.isEmpty())
            m.insert("jid", jid);
        return m;
    };
    const QString start = QXmppUtils::datetimeToString(first.addSecs(1));
    const QString roomStart = QXmppUtils::datetimeToString(roomFirst.addSecs(1));
    const QJsonArray chatMessages{message("from", 0), message("from", 3), message("to", 6), message("to", 9)};
    const QJsonArray roomMessages{message("to", 0), message("to", 3), message("from", 6, Bob), message("from", 9, Bob)};
    ASSERT_TRUE(ProsodyEnvironment::server().setArchiveControl(
        QJsonDocument(
            QJsonObject{
                {"mam", false},
                {"collections",
                 QJsonArray{
                     QJsonObject{{"owner", "alice"}, {"with", Bob}, {"start", start}, {"messages", chatMessages}},
                     QJsonObject{{"owner", "alice"}, {"with", room->JID()}, {"start", roomStart}, {"messages", roomMessages}}}}})
            .toJson(QJsonDocument::Compact)));
    const QStringList live = archived(Bob) + archived(room->JID());
    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(chat->archiveSync());
        QSignalSpy pages(chat->archiveSync(), &TVXMessageArchivingSync::collectionPageStored);
        settings.removeObject(QString::fromLatin1(ChatConstants::MessageArchivingLastSyncDateKey));
        clock = clock.addSecs(61);
        chat->syncMessageArchive();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return pages.size() == 2; }, 20000)) << run;
        storage.waitForBackgroundWrites();
        ASSERT_TRUE(TestSupport::drainMainQueue());
        EXPECT_EQ(archived(Bob) + archived(room->JID()), live) << run;
    }
    EXPECT_EQ(count(Bob, QStringLiteral("< ok")), 2);
    EXPECT_EQ(count(Bob, QStringLiteral("> ok")), 2);
    EXPECT_EQ(count(room->JID(), QStringLiteral("< ok")), 4);
}

// Automatic away: a reason sends "away" and its end sends available; a manual away is kept; a manual "dnd" gives
// way to "away" while the screensaver runs and ends as available.
TEST_F(ChatConnection, AutomaticAwayFollowsItsReasons)
{
    for (const char *key : {"AutomaticAwayOnInactivity", "AutomaticAwayOnScreensaver", "AutomaticAwayOnScreenLock"})
        settings.setValue(QString::fromLatin1(key), true);
    settings.setValue(QStringLiteral("AutomaticAwayMessage"), QStringLiteral("Back soon"));
    ASSERT_TRUE(logIn());
    TVXChatAutomaticAway *away = chat->automaticAway();
    ASSERT_NE(away, nullptr);
    away->setIdleSource([] { return std::optional<qint64>(); });
    QStringList sent;
    QObject::connect(chat.get(), &TVXChatWindowController::presenceSent, [&](const QXmppPresence &p) {
        sent.append(p.availableStatusType() == QXmppPresence::Away  ? QStringLiteral("away:") + p.statusText()
                    : p.availableStatusType() == QXmppPresence::DND ? QStringLiteral("dnd")
                                                                    : QStringLiteral("available"));
    });
    struct Step {
        std::function<void()> act;
        QStringList expected;
    };
    const std::vector<Step> steps = {
        {[&] { away->setInactive(true); }, {QStringLiteral("away:Back soon")}},
        {[&] { away->setInactive(false); }, {QStringLiteral("available")}},
        {[&] { chat->setPresence(QStringLiteral("AWAY")); }, {QStringLiteral("away:")}},
        {[&] { away->setScreenLocked(true); }, {}},
        {[&] { away->setScreenLocked(false); }, {}},
        {[&] { chat->setPresence(QStringLiteral("DO_NOT_DISTURB")); }, {QStringLiteral("dnd")}},
        {[&] { away->setScreensaverEnabled(true); }, {QStringLiteral("away:Back soon")}},
        {[&] { away->setScreensaverEnabled(false); }, {QStringLiteral("available")}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        sent.clear();
        steps[i].act();
        EXPECT_EQ(sent, steps[i].expected) << "step " << i;
    }
    // The idle source: ten minutes without input is inactivity.
    settings.setValue(QStringLiteral("AutomaticAwayInactivityDuration"), 10);
    qint64 idle = 9 * 60 * 1000;
    away->setIdleSource([&] { return std::optional<qint64>(idle); });
    sent.clear();
    away->checkIdleTime();
    EXPECT_TRUE(sent.isEmpty());
    idle = 10 * 60 * 1000;
    away->checkIdleTime();
    EXPECT_EQ(sent, QStringList{QStringLiteral("away:Back soon")});
    // Input ends it; with a duration of 0 minutes every input is followed at once by inactivity.
    idle = 0;
    sent.clear();
    away->checkIdleTime();
    EXPECT_EQ(sent, QStringList{QStringLiteral("available")});
    settings.setValue(QStringLiteral("AutomaticAwayInactivityDuration"), 0);
    sent.clear();
    away->checkIdleTime();
    EXPECT_EQ(sent, QStringList{QStringLiteral("away:Back soon")});

    // An empty away message goes out as an empty status; without one there is no status at all.
    QStringList statuses;
    QObject::connect(chat.get(), &TVXChatWindowController::presenceSent, [&](const QXmppPresence &p) {
        QString xml;
        QXmlStreamWriter writer(&xml);
        p.toXml(&writer);
        QDomDocument document;
        document.setContent(xml);
        QStringList found;
        for (QDomElement status = document.documentElement().firstChildElement(QStringLiteral("status")); !status.isNull();
             status = status.nextSiblingElement(QStringLiteral("status")))
            found.append(QStringLiteral("[") + status.text() + QStringLiteral("]"));
        statuses.append(found.isEmpty() ? QStringLiteral("none") : found.join(QLatin1Char(' ')));
    });
    for (const std::optional<QString> &message : {std::optional<QString>(QString()), std::optional<QString>()}) {
        if (message)
            settings.setValue(QStringLiteral("AutomaticAwayMessage"), *message);
        else
            settings.removeObject(QStringLiteral("AutomaticAwayMessage"));
        away->setInactive(false);
        statuses.clear();
        away->setInactive(true);
        EXPECT_EQ(statuses, QStringList{message ? QStringLiteral("[]") : QStringLiteral("none")});
    }
}

// A screen locked before the login (the shell's report) puts the first authenticated presence to away at once;
// unlocking brings it back.
TEST_F(ChatConnection, ScreenLockedBeforeLoginIsAwayAfterIt)
{
    settings.setValue(QStringLiteral("AutomaticAwayOnScreenLock"), true);
    QStringList sent;
    QObject::connect(chat.get(), &TVXChatWindowController::presenceSent, [&](const QXmppPresence &p) {
        sent.append(p.availableStatusType() == QXmppPresence::Away ? QStringLiteral("away") : QStringLiteral("available"));
    });
    chat->setScreenLocked(true);
    ASSERT_TRUE(logIn());
    EXPECT_EQ(sent, (QStringList{QStringLiteral("available"), QStringLiteral("away")}));
    chat->setScreenLocked(false);
    EXPECT_EQ(sent.last(), QStringLiteral("available"));
    EXPECT_EQ(sent.size(), 3);
}

// "Away" chosen before the login goes out with the first presence; a locked screen after it sends nothing, and
// unlocking leaves the user away.
TEST_F(ChatConnection, AwayChosenBeforeLoginIsKeptThroughALock)
{
    settings.setValue(QStringLiteral("AutomaticAwayOnScreenLock"), true);
    QStringList sent;
    QObject::connect(chat.get(), &TVXChatWindowController::presenceSent, [&](const QXmppPresence &p) {
        sent.append(p.availableStatusType() == QXmppPresence::Away ? QStringLiteral("away") : QStringLiteral("available"));
    });
    chat->setPresence(YXPChatPresenceAway);
    ASSERT_TRUE(logIn());
    EXPECT_EQ(sent, QStringList{QStringLiteral("away")});
    chat->setScreenLocked(true);
    chat->setScreenLocked(false);
    EXPECT_EQ(sent, QStringList{QStringLiteral("away")});
}

// Chat states to a partner, typed into the conversation's field: one active when it is shown, one composing when
// typing begins (not one per key), the active state inside the sent message and no separate one after it; a room
// gets no states at all.
TEST_F(ChatConnection, ChatStatesGoOncePerChangeAndNeverToRooms)
{
    ASSERT_TRUE(logIn());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    // What the chat sends to rooms, as it went out (the logger lives as long as the stream).
    const auto sentToRooms = std::make_shared<QStringList>();
    auto *logger = new QXmppLogger(chat->stream());
    logger->setLoggingType(QXmppLogger::SignalLogging);
    logger->setMessageTypes(QXmppLogger::SentMessage);
    QObject::connect(logger, &QXmppLogger::message, [sentToRooms](QXmppLogger::MessageType, const QString &text) {
        if (text.contains(QLatin1String("@chatrooms.localhost")) && text.startsWith(QLatin1String("<message")))
            sentToRooms->append(text);
    });
    chat->stream()->setLogger(logger);
    ChatMessageBodyCache bodies;
    const auto typeAndSend = [&](TVXChatViewController *conversation, const QString &text) {
        conversation->setActiveStateDelay(0);
        auto view = std::make_unique<TVXChatView>(chat.get(), conversation, &bodies);
        view->show();
        auto *field = view->findChild<TVXChatTextField *>();
        EXPECT_TRUE(field);
        if (!field)
            return;
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        // The delayed check after editing ends runs now.
        EXPECT_TRUE(TestSupport::drainMainQueue());
        view->hide();
    };

    TVXChatViewController *conversation = chat->openChatForJID(Bob, false, true);
    typeAndSend(conversation, QStringLiteral("hello"));
    // A message after them: when bob has it, all before it have arrived.
    conversation->sendMessage(QStringLiteral("marker"));
    ASSERT_TRUE(bob.received([](const QXmppMessage &m) { return m.body() == QLatin1String("marker"); }));
    QStringList seen;
    for (const QXmppMessage &m : bob.messages) {
        if (QXmppUtils::jidToBareJid(m.from()) != Alice)
            continue;
        const QString state = m.state() == QXmppMessage::Active      ? QStringLiteral("active")
                              : m.state() == QXmppMessage::Composing ? QStringLiteral("composing")
                              : m.state() == QXmppMessage::None      ? QString()
                                                                     : QStringLiteral("other");
        seen.append(m.body().isEmpty() ? state : state + QLatin1Char(':') + m.body());
    }
    EXPECT_EQ(seen, (QStringList{"active", "composing", "active:hello", ":marker"}));

    TVXChatViewController *room = chat->startGroupChatWithJabberIDs({Bob});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return room->room() && room->room()->isJoined(); }, 20000));
    typeAndSend(room, QStringLiteral("hi all"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return archived(room->JID()).contains(QStringLiteral("< hi all")); }, 20000));
    room->sendChatStateMessage(TVXChatViewController::StateComposing);
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(room->chatState(), TVXChatViewController::StateNone);
    bool anyState = false;
    for (const QString &text : *sentToRooms)
        anyState = anyState || text.contains(QLatin1String("http://jabber.org/protocol/chatstates"));
    EXPECT_FALSE(anyState) << sentToRooms->join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(sentToRooms->isEmpty());
}

// Invited by a colleague into the room they made: the room opens and notes who invited, by name; the server's
// own text of the invitation (addresses only) is not archived; the colleague's messages carry the name of their
// nickname, and the room's messages are the room's, never the inviter's chat.
TEST_F(ChatConnection, InvitationNamesTheInviterAndNoAddresses)
{
    ASSERT_TRUE(logIn());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    const QString roomJid = QStringLiteral("planning@chatrooms.localhost");
    QXmppMucRoom *made = bob.room(roomJid);
    // Made, configured as an instant room (which unlocks it), then the invitation.
    ASSERT_TRUE(joinAsInstantRoom(bob.client, made));

    // Through the room (XEP-0045), as the chat invites.
    bob.client.sendPacket(TVXChatViewController::invitationMessage(roomJid, Alice, QStringLiteral("Please join my chat room")));

    ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->chatForJID(roomJid) != nullptr; }, 20000));
    TVXChatViewController *room = chat->chatForJID(roomJid);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return room->room() && room->room()->isJoined(); }, 20000));
    made->sendMessage(QStringLiteral("hello team"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return archived(roomJid).contains(QStringLiteral("< hello team")); }, 20000));
    ASSERT_TRUE(roundTrip());
    const QStringList lines = archived(roomJid);
    EXPECT_TRUE(lines.contains(QStringLiteral("< Bob Baker invited you to the chat room."))) << lines.join(" | ").toStdString();
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QLatin1Char('@'))) << line.toStdString();
    EXPECT_TRUE(archived(Bob).isEmpty());

    ChatMessagesModel model(&storage, Alice, roomJid);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.rowCount() == lines.size(); }));
    bool named = false;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row).data(ChatMessagesModel::BodyRole).toString() == QLatin1String("hello team"))
            named = model.index(row).data(ChatMessagesModel::SenderNameRole).toString() == QLatin1String("Bob Baker");
    EXPECT_TRUE(named);
}

// Invitations join only rooms of the own server's chatrooms domain.
TEST_F(ChatConnection, InvitationsFromElsewhereAreDropped)
{
    ASSERT_TRUE(logIn());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    auto invite = [&](const QString &roomJid) {
        QXmppMessage m(QString(), chat->stream()->configuration().jid());
        m.setMucInvitationJid(roomJid);
        m.setMucInvitationReason(QStringLiteral("come"));
        bob.client.sendPacket(m);
    };
    invite(QStringLiteral("trap@conference.localhost"));
    invite(QStringLiteral("trap@chatrooms.evil.example"));
    invite(QStringLiteral("meeting@chatrooms.localhost"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->chats().size() >= 1; }, 20000));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(chat->chats().size(), 1);
    EXPECT_EQ(chat->chats().first()->JID(), QStringLiteral("meeting@chatrooms.localhost"));
}

// A chat body from an address that reads as a room opens a tab only for a room of the own server's chatrooms
// domain, as invitations do (no server here federates, so the handler gets the messages directly).
TEST_F(ChatConnection, ChatBodiesFromRoomsElsewhereAreDropped)
{
    ASSERT_TRUE(logIn());
    auto receive = [&](const QString &from) {
        QXmppMessage m(from, chat->stream()->configuration().jid(), QStringLiteral("hello"));
        m.setType(QXmppMessage::Chat);
        chat->messageReceived(m);
    };
    receive(QStringLiteral("trap@chatrooms.evil.example/Eve"));
    receive(QStringLiteral("trap@chatrooms.localhostx/Eve"));
    receive(QStringLiteral("trap@CHATROOMS.elsewhere/Eve"));
    EXPECT_TRUE(chat->chats().isEmpty());
    receive(QStringLiteral("meeting@chatrooms.localhost/Bob Baker <bob@localhost>"));
    ASSERT_EQ(chat->chats().size(), 1);
    EXPECT_EQ(chat->chats().first()->JID(), QStringLiteral("meeting@chatrooms.localhost"));
    EXPECT_TRUE(chat->chats().first()->isMUC());
}

// A deeply nested stanza on the chat stream is skipped; the stream stays up and the next message arrives.
TEST_F(ChatConnection, DeeplyNestedStanzaIsSkipped)
{
    ASSERT_TRUE(logIn());
    Peer bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connected());
    const QString to = chat->stream()->configuration().jid();
    const QByteArray deep = QByteArray("<x xmlns='urn:example:deep'>") + QByteArray("<a>").repeated(5000) +
                            QByteArray("</a>").repeated(5000) + QByteArray("</x>");
    bob.client.findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly)
        ->sendData(QByteArray("<message type='chat' to='") + to.toUtf8() + "'><body>deep</body>" + deep + "</message>");
    bob.send(to, QStringLiteral("after"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !archived(Bob).isEmpty(); }, 20000));
    EXPECT_EQ(archived(Bob), QStringList{QStringLiteral("< after")});
    EXPECT_TRUE(chat->isAuthenticated());
}

// A message shown as the user logs out, before the server asked for its acknowledgement, has been received: the
// server neither keeps it for the next login (alice's only session: it would come again, shown twice) nor bounces it
// to its sender (beside another session of alice's: bob would be told it failed).
TEST_F(ChatConnection, MessageShownAsTheUserLogsOutIsReceivedOnce)
{
    const QString Domain = QString::fromLatin1(ProsodyServer::Domain);
    struct Case {
        const char *name;
        bool otherSession;
    };
    for (const Case &c : {Case{"the only session", false}, Case{"beside another session", true}}) {
        SCOPED_TRACE(c.name);
        std::optional<Peer> other;
        if (c.otherSession) {
            other.emplace(QStringLiteral("alice"), QStringLiteral("other"));
            ASSERT_TRUE(other->connected());
        }
        ASSERT_TRUE(logIn());
        Peer bob(QStringLiteral("bob"));
        ASSERT_TRUE(bob.connected());
        const QString body = QString::fromLatin1(c.name);
        // The controller shows it first; the server's request for an acknowledgement comes after it.
        const auto logOutWhenShown =
            QObject::connect(chat->stream(), &QXmppClient::messageReceived, chat.get(), [&](const QXmppMessage &m) {
                if (m.body() == body)
                    chat->disconnect();
            });
        QSignalSpy ended(chat->stream(), &QXmppClient::disconnected);
        bob.send(chat->stream()->configuration().jid(), body);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ended.count() == 1; }, 20000));
        QObject::disconnect(logOutWhenShown);
        storage.waitForBackgroundWrites();
        ASSERT_EQ(archived(Bob).count(QStringLiteral("< ") + body), 1);
        ASSERT_NE(chat->chatForJID(Bob), nullptr);
        const int shown = chat->chatForJID(Bob)->objectCount();

        // What the server kept comes with the first presence, before the answer to a ping sent after it; what it
        // bounced reached bob before the answer to his.
        ASSERT_TRUE(logIn());
        ASSERT_TRUE(ProsodyEnvironment::pingRoundTrip(*chat->stream(), Domain));
        ASSERT_TRUE(ProsodyEnvironment::pingRoundTrip(bob.client, Domain));
        storage.waitForBackgroundWrites();
        EXPECT_EQ(archived(Bob).count(QStringLiteral("< ") + body), 1);
        ASSERT_NE(chat->chatForJID(Bob), nullptr);
        EXPECT_EQ(chat->chatForJID(Bob)->objectCount(), shown);
        EXPECT_TRUE(std::none_of(bob.messages.begin(), bob.messages.end(),
                                 [](const QXmppMessage &m) { return m.type() == QXmppMessage::Error; }));
        ASSERT_TRUE(logOut());
    }
}

} // namespace
