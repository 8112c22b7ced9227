// The server archive's download against the loopback server, whose archive module serves what mod_mam stored and
// the fixture collections of its control file: paging, the start of a run, room collections, duplicates of live
// messages, failing and silent servers, forged replies.
#include "ChatConstants.h"
#include "ChatStreamFixture.h"
#include "CredentialsProtocol.h"
#include "ProsodyEnvironment.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchiving.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXMessageArchivingSync.h"
#include "TestSupport.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppElement.h>
#include <QXmppIq.h>
#include <QXmppLogger.h>
#include <QXmppMessage.h>
#include <QXmppUtils.h>
#include <gtest/gtest.h>

namespace {

// The initialiser runs before main, so both accounts are set up before the first test. The tests
// then reach the server through ProsodyEnvironment::server().
auto *const prosody = ProsodyEnvironment::install({{"alice", "secret-alice"}, {"bob", "secret-bob"}});

const QString Alice = QStringLiteral("alice@localhost");
const QString Bob = QStringLiteral("bob@localhost");
const QString Room = QStringLiteral("team@chatrooms.localhost");
// Holds the start of the newest collection seen so far. Without it a run lists the whole archive,
// which is why many tests remove it before they trigger one.
const QString LastSyncKey = QString::fromLatin1(ChatConstants::MessageArchivingLastSyncDateKey);

// The archive module's control file.
void control(const QJsonObject &object)
{
    // ASSERT_TRUE may only be used in a function that returns void, so this helper returns
    // nothing.
    ASSERT_TRUE(ProsodyEnvironment::server().setArchiveControl(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Describes collections with peer1, peer2 and so on, each a minute later than the one before, so
// peer2's starts at 08:02. The tests rely on this order to know which list page a peer falls on.
QJsonObject generated(int collections, int messages = 1)
{
    // Only these: what mod_mam holds from other tests stays out.
    return {{"mam", false},
            {"generate",
             QJsonObject{
                 {"owner", "alice"}, {"collections", collections}, {"messages", messages}, {"start", "2026-03-01T08:00:00Z"}}}};
}

// Logs in as alice and records what her stream asks of the archive. A test sets the server's
// control object, clears the recorded requests and triggers a run; the replies then end up in
// storage, and the test compares the requests with the stored messages. Clock, settings and
// storage are shared by all steps of a test, so leftovers of an earlier step must be cleared by
// hand.
class ChatArchiveSync : public ChatStreamTest {
protected:
    ChatArchiveSync() : ChatStreamTest("{}") {}
    // The archive requests the chat stream sent, as they went out.
    QStringList sent;
    // Owned by the fixture; the stream is only given the pointer.
    std::unique_ptr<QXmppLogger> logger;

    void SetUp() override
    {
        ChatStreamTest::SetUp();
        logger = std::make_unique<QXmppLogger>();
        // Signal logging hands each stanza to the lambda below. With sent messages only, the
        // server's replies, which carry the same namespace, stay out of the list.
        logger->setLoggingType(QXmppLogger::SignalLogging);
        logger->setMessageTypes(QXmppLogger::SentMessage);
        QObject::connect(logger.get(), &QXmppLogger::message, [this](QXmppLogger::MessageType, const QString &text) {
            if (text.contains(QLatin1String(ChatConstants::ArchiveNamespace)))
                sent.append(text);
        });
        // This needs the stream that the base SetUp made, and it comes before any login, so the
        // requests of the first run are recorded as well.
        chat->stream()->setLogger(logger.get());
    }
    void TearDown() override
    {
        // The base goes first, so that the logger outlives the stream's use of it.
        ChatStreamTest::TearDown();
        logger.reset();
    }
    // Before the first login there is no sync object, which counts as not idle, so this also waits
    // for one to appear. Idle speaks of the requests only: messages can reach storage later, and
    // tests wait for those separately.
    bool idle(int timeoutMs = 20000)
    {
        return TestSupport::waitUntil([&] { return chat->archiveSync() && !chat->archiveSync()->isSyncing(); }, timeoutMs);
    }
    // A new run as the controller starts them (61 s after the last).
    void trigger()
    {
        // This is the fixture's clock, so no real minute passes. It has to move before the call
        // that starts the run.
        clock = clock.addSecs(61);
        chat->syncMessageArchive();
    }
    QStringList listRequests() const
    {
        QStringList out;
        for (const QString &text : sent)
            if (text.contains(QLatin1String("<list")))
                out.append(text);
        return out;
    }
    QList<int> listIndexes() const
    {
        QList<int> out;
        static const QRegularExpression index(QStringLiteral("<index>(\\d+)</index>"));
        for (const QString &text : listRequests())
            out.append(index.match(text).captured(1).toInt());
        // A request without an index element gives an empty capture, which toInt() turns into 0,
        // so a first page counts as 0 either way.
        return out;
    }
    // The indexes of the retrieve requests for one collection, as sent.
    QList<int> retrieveIndexes(const QString &with) const
    {
        QList<int> out;
        static const QRegularExpression index(QStringLiteral("<index>(\\d+)</index>"));
        // The closing quote is part of the match, so peer1@localhost cannot also match a longer
        // address.
        for (const QString &text : sent)
            if (text.contains(QLatin1String("<retrieve")) && text.contains(QStringLiteral("with=\"%1\"").arg(with)))
                out.append(index.match(text).captured(1).toInt());
        return out;
    }
    // Counts both directions of a conversation and leaves out composing entries. It reads the
    // storage anew on each call, so it can be polled.
    int messagesWith(const QString &partner)
    {
        int n = 0;
        for (const auto &m : storage.allMessages())
            n += m.bareJidStr == partner && !m.isComposing;
        return n;
    }
};

// Pages of the list: 45 collections at 0, 20, 40; exactly 40 at 0, 20; 20 or fewer in one; a count the server
// inflates ends at the first page that adds nothing.
TEST_F(ChatArchiveSync, ListIsPagedByIndexUntilTheLastPage)
{
    ASSERT_TRUE(logIn());
    // Login starts a run of its own. It has to end before the control object changes, or its
    // requests would mix with those of the first case.
    ASSERT_TRUE(idle());
    const struct {
        int collections;
        std::optional<int> listCount;
        QList<int> pages;
    } cases[] = {{45, {}, {0, 20, 40}}, {40, {}, {0, 20}}, {20, {}, {0}}, {3, {}, {0}}, {3, 1000000, {0, 20}}};
    for (const auto &c : cases) {
        QJsonObject object = generated(c.collections);
        // Without a listCount the key stays out, and the server reports the true number. With 3
        // collections and a claimed 1000000, the page at 20 is requested, adds nothing and ends
        // the run.
        if (c.listCount)
            object.insert("listCount", *c.listCount);
        control(object);
        settings.removeObject(LastSyncKey);
        sent.clear();
        // Peer3 is already stored by the first case with its 45 collections, so without this the
        // wait at the end of the loop would succeed on old messages.
        storage.destroyPersistentStore();
        trigger();
        ASSERT_TRUE(idle()) << c.collections;
        EXPECT_EQ(listIndexes(), c.pages) << c.collections;
        // The last peer stands on the last page that holds anything, so its message shows that the
        // run got that far.
        const QString last = QStringLiteral("peer%1@localhost").arg(c.collections);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return messagesWith(last) == 1; })) << c.collections;
    }
}

// A collection of 45 messages is retrieved page by page, at 0, 20 and 40, and all of it is stored; a collection whose
// retrieval fails is skipped, and the run goes on with the other collections and the next list pages.
TEST_F(ChatArchiveSync, CollectionsArePagedAndAFailedOneIsSkipped)
{
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(idle());
    // One collection with 45 messages, so the list needs one page while the retrieval needs three:
    // 0 to 19, 20 to 39 and 40 to 44.
    control(generated(1, 45));
    settings.removeObject(LastSyncKey);
    sent.clear();
    trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return messagesWith(QStringLiteral("peer1@localhost")) == 45; }))
        << messagesWith(QStringLiteral("peer1@localhost"));
    EXPECT_EQ(retrieveIndexes(QStringLiteral("peer1@localhost")), (QList<int>{0, 20, 40}));

    QJsonObject failing = generated(45);
    // With 20 collections to a page, peer3 fails within the first page and peer21 is the first
    // entry of the second, so a failure is tried in both places.
    failing.insert("failRetrieve", QJsonArray{"peer3@localhost", "peer21@localhost"});
    control(failing);
    settings.removeObject(LastSyncKey);
    storage.destroyPersistentStore();
    sent.clear();
    trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return messagesWith(QStringLiteral("peer45@localhost")) == 1; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(listIndexes(), (QList<int>{0, 20, 40}));
    // These are the neighbours of the failed collections and the last entries of the first two
    // pages.
    for (const char *peer : {"peer2@localhost", "peer20@localhost", "peer22@localhost", "peer40@localhost"})
        EXPECT_TRUE(TestSupport::waitUntil([&] { return messagesWith(QLatin1String(peer)) == 1; })) << peer;
    // A count of zero proves something only now, after the run has ended and the other collections
    // are stored.
    EXPECT_EQ(messagesWith(QStringLiteral("peer3@localhost")), 0);
    EXPECT_EQ(messagesWith(QStringLiteral("peer21@localhost")), 0);
}

// The first run lists everything; the next starts 3660 s before the newest collection seen, which never moves back.
TEST_F(ChatArchiveSync, RunStartsAnHourAndAMinuteBeforeTheLastSync)
{
    // Set before the login, because the run under test here is the one that the login itself
    // starts.
    control(generated(2));
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(idle());
    ASSERT_FALSE(listRequests().isEmpty());
    EXPECT_FALSE(listRequests().first().contains(QLatin1String("start=")));
    EXPECT_FALSE(chat->archiveSync()->startDate().has_value());
    // The newest collection started at 08:02.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settings.value(LastSyncKey).toDateTime().isValid(); }));
    EXPECT_EQ(settings.value(LastSyncKey).toDateTime().toUTC(), QDateTime(QDate(2026, 3, 1), QTime(8, 2), Qt::UTC));

    // 3660 s before 12:00:00 is 10:59:00, the start expected in the request below.
    settings.setValue(LastSyncKey, QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    sent.clear();
    trigger();
    ASSERT_TRUE(idle());
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_TRUE(listRequests().first().contains(QLatin1String("start=\"2026-03-02T10:59:00Z\"")))
        << listRequests().first().toStdString();

    // Collections older than the stored date leave it where it is.
    const QDateTime later(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // From 09:00 the run starts at 07:59, so the collections of 08:01 and 08:02 are listed again
    // although both are older than the stored date.
    settings.setValue(LastSyncKey, later);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return messagesWith(QStringLiteral("peer2@localhost")) == 1; }));
    const int stored = 1;
    // Emptying the store makes peer2's message come back only if this run really read the older
    // collection. The wait above comes first, so that the first run's message is already written
    // when the store goes.
    storage.destroyPersistentStore();
    trigger();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return messagesWith(QStringLiteral("peer2@localhost")) == stored; }));
    EXPECT_EQ(settings.value(LastSyncKey).toDateTime().toUTC(), later);
}

// A room's collection: the others' messages as group chat from room/sender at start + secs; the own ones never.
// Messages bob and alice exchanged live are not stored again when their archived copies arrive.
TEST_F(ChatArchiveSync, RoomCollectionsAndLiveMessagesAreStoredOnce)
{
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(idle());
    QXmppClient bob;
    bob.connectToServer(
        ProsodyEnvironment::clientConfiguration(QStringLiteral("bob"), QStringLiteral("secret-bob"), QStringLiteral("desk")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bob.isConnected(); }, 20000));
    // Addressed to alice's full address, so the message goes to this very stream.
    QXmppMessage live(QString(), chat->stream()->configuration().jid(), QStringLiteral("live and archived"));
    live.setType(QXmppMessage::Chat);
    bob.sendPacket(live);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return messagesWith(Bob) == 1; }, 20000));

    // The secs value counts from the start of the collection: 10:00 plus 3600 s gives the 11:00
    // checked below. The jid names the sender within the room.
    const QJsonArray roomMessages{QJsonObject{{"dir", "from"}, {"secs", 3600}, {"jid", Bob}, {"body", "room hello"}},
                                  QJsonObject{{"dir", "to"}, {"secs", 5}, {"body", "own room text"}}};
    // Unlike generated(), this does not switch mod_mam's content off, so the archived copy of the
    // live message is served next to the room's collection.
    control({{"collections",
              QJsonArray{QJsonObject{
                  {"owner", "alice"}, {"with", Room}, {"start", "2026-03-01T10:00:00Z"}, {"messages", roomMessages}}}}});
    settings.removeObject(LastSyncKey);
    trigger();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return messagesWith(Room) == 1; }));
    // Lets queued work finish before counting. Otherwise a second copy of bob's message could be
    // written after the check had passed.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    for (const auto &m : storage.allMessages()) {
        if (m.bareJidStr == Room) {
            EXPECT_EQ(m.body, QStringLiteral("room hello"));
            EXPECT_EQ(m.type, QStringLiteral("groupchat"));
            EXPECT_EQ(m.from, Room + QStringLiteral("/") + Bob);
            EXPECT_EQ(m.timestamp, QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC));
        }
    }
    EXPECT_EQ(messagesWith(Bob), 1);
}

// A list request answered with an error, or never, ends the run; the next trigger starts a new one.
TEST_F(ChatArchiveSync, FailedOrSilentListEndsTheRun)
{
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(idle());
    for (const char *mode : {"error", "silent"}) {
        control({{"mode", mode}});
        // Shortens the wait for the silent server, where nothing but this timeout ends the run.
        chat->archiveSync()->setListTimeout(300);
        sent.clear();
        trigger();
        // Checked straight after trigger(), which means that the request goes out within the call.
        EXPECT_EQ(listRequests().size(), 1) << mode;
        ASSERT_TRUE(idle()) << mode;
        control(generated(1));
        settings.removeObject(LastSyncKey);
        trigger();
        // The recorded requests were not cleared in between, so 2 is the failed one plus the new
        // one.
        EXPECT_EQ(listRequests().size(), 2) << mode;
        ASSERT_TRUE(idle()) << mode;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return messagesWith(QStringLiteral("peer1@localhost")) == 1; })) << mode;
        // Both modes wait for peer1, so the first one's message must not be left for the second.
        storage.destroyPersistentStore();
    }
}

// Another account answering the sync's pending request, with its id, writes nothing and ends nothing.
TEST_F(ChatArchiveSync, ForgedReplyChangesNothing)
{
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(idle());
    // A server that does not answer keeps the request pending while bob's replies arrive.
    control({{"mode", "silent"}});
    sent.clear();
    trigger();
    ASSERT_EQ(listRequests().size(), 1);
    QDomDocument request;
    ASSERT_TRUE(request.setContent(listRequests().first()));
    // The id is taken from the stanza as it was sent, so bob's replies differ from a real one only
    // in their sender.
    const QString id = request.documentElement().attribute(QStringLiteral("id"));
    ASSERT_FALSE(id.isEmpty());

    QXmppClient bob;
    bob.connectToServer(
        ProsodyEnvironment::clientConfiguration(QStringLiteral("bob"), QStringLiteral("secret-bob"), QStringLiteral("forger")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bob.isConnected(); }, 20000));
    // The two replies aim at different steps. The list, if accepted, would make the sync retrieve
    // carol's collection; the chat, if accepted, would store its message.
    for (const QString &child : {
             QStringLiteral("<list xmlns=\"urn:xmpp:archive\"><chat with=\"carol@localhost\" start=\"2026-01-01T00:00:00Z\"/>"
                            "<set xmlns=\"http://jabber.org/protocol/rsm\"><first index=\"0\">0</first><count>1</count></set>"
                            "</list>"),
             QStringLiteral("<chat xmlns=\"urn:xmpp:archive\" with=\"carol@localhost\" start=\"2026-01-01T00:00:00Z\">"
                            "<from secs=\"1\"><body>forged</body></from></chat>"),
         }) {
        QDomDocument content;
        // Namespace processing is switched on, so the parsed elements keep their archive namespace
        // when they become extensions.
        ASSERT_TRUE(content.setContent(child, true));
        QXmppIq forged(QXmppIq::Result);
        forged.setId(id);
        forged.setTo(chat->stream()->configuration().jid());
        forged.setExtensions({QXmppElement(content.documentElement())});
        bob.sendPacket(forged);
    }
    // A message after them: when it has arrived, the forged replies before it have been read.
    bool after = false;
    QObject::connect(chat->stream(), &QXmppClient::messageReceived,
                     [&](const QXmppMessage &m) { after = after || m.body() == QLatin1String("after"); });
    QXmppMessage message(QString(), chat->stream()->configuration().jid(), QStringLiteral("after"));
    message.setType(QXmppMessage::Chat);
    bob.sendPacket(message);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return after; }, 20000));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    // Still syncing with a single request means that neither reply was taken as the answer and
    // that no new run began.
    EXPECT_TRUE(chat->archiveSync()->isSyncing());
    EXPECT_EQ(listRequests().size(), 1);
    for (const QString &text : sent)
        EXPECT_FALSE(text.contains(QLatin1String("<retrieve"))) << text.toStdString();
    EXPECT_EQ(messagesWith(QStringLiteral("carol@localhost")), 0);
}

// After each login the archive preferences go to the own server, which keeps them: automatic saving, bodies by
// default, off-the-record approved, every method conceded, in that order.
TEST_F(ChatArchiveSync, PreferencesAreSentAfterEachLogin)
{
    // Counts the requests that set preferences. Other archive requests, and queries for the
    // preferences, are left out.
    const auto preferencesSets = [&] {
        int n = 0;
        for (const QString &text : sent)
            n += text.contains(QLatin1String("<pref")) && text.contains(QLatin1String("type=\"set\""));
        return n;
    };
    for (int login = 1; login <= 2; ++login) {
        ASSERT_TRUE(logIn()) << login;
        // Waits for the exact number, so a login that sent the preferences twice would fail here
        // as well as one that sent none.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return preferencesSets() == login && chat->messageArchiving()->preferencesAccepted().has_value();
        })) << login;
        EXPECT_TRUE(*chat->messageArchiving()->preferencesAccepted()) << login;
        chat->disconnect();
        // Both conditions are needed before the next round, so that the second login begins on a
        // stream that has really closed.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return !chat->isAuthenticated() && chat->stream()->state() == QXmppClient::DisconnectedState; }));
    }
    EXPECT_EQ(preferencesSets(), 2);

    // What the server keeps, asked by another resource of the account.
    QXmppClient other;
    other.connectToServer(ProsodyEnvironment::clientConfiguration(QStringLiteral("alice"), QStringLiteral("secret-alice"),
                                                                  QStringLiteral("other")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return other.isConnected(); }, 20000));
    QDomDocument request;
    ASSERT_TRUE(request.setContent(QStringLiteral("<pref xmlns=\"urn:xmpp:archive\"/>"), true));
    QXmppIq get(QXmppIq::Get);
    get.setExtensions({QXmppElement(request.documentElement())});
    std::optional<QXmppIq> answer;
    // Connected before the request goes out, and filtered by id because the signal also delivers
    // other IQs.
    QObject::connect(&other, &QXmppClient::iqReceived, [&](const QXmppIq &iq) {
        if (iq.id() == get.id())
            answer = iq;
    });
    other.sendPacket(get);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }, 20000));
    ASSERT_EQ(answer->type(), QXmppIq::Result);
    ASSERT_EQ(answer->extensions().size(), 1);
    const QXmppElement pref = answer->extensions().first();
    QStringList children;
    // Each element becomes one string of tag, save and otr. A missing attribute reads as empty,
    // which explains the trailing space in "auto true ".
    for (const char *name : {"auto", "default"}) {
        const QXmppElement element = pref.firstChildElement(QString::fromLatin1(name));
        children.append(element.tagName() + QLatin1Char(' ') + element.attribute(QStringLiteral("save")) + QLatin1Char(' ') +
                        element.attribute(QStringLiteral("otr")));
    }
    // Walks the method elements in document order, so the comparison also fixes the order auto,
    // local, manual.
    for (QXmppElement method = pref.firstChildElement(QStringLiteral("method")); !method.isNull();
         method = method.nextSiblingElement(QStringLiteral("method")))
        children.append(method.attribute(QStringLiteral("type")) + QLatin1Char(' ') + method.attribute(QStringLiteral("use")));
    EXPECT_EQ(children, (QStringList{"auto true ", "default body approve", "auto concede", "local concede", "manual concede"}));
}

// Reading a collection without a stream: dates from start + secs, hostile secs and senders.
TEST(ChatArchiveSyncReading, CollectionMessagesAreDatedAndAddressed)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    // One archived element each, with the message expected from it. Negative secs, or secs too
    // large for an integer, fall back to the collection's start. In a room the sender becomes
    // room/jid, but "x/y" is no usable sender and leaves the bare room address; own messages there
    // get the account's address.
    const struct {
        const char *with;
        const char *element;
        bool outgoing;
        const char *from;
        const char *to;
        QDateTime stamp;
        QXmppMessage::Type type;
    } cases[] = {
        {"bob@localhost", "<from secs=\"3600\"><body>b</body></from>", false, "bob@localhost", "", start.addSecs(3600),
         QXmppMessage::Chat},
        {"bob@localhost", "<to secs=\"7\"><body>b</body></to>", true, "", "bob@localhost", start.addSecs(7), QXmppMessage::Chat},
        {"bob@localhost", "<from secs=\"-5\"><body>b</body></from>", false, "bob@localhost", "", start, QXmppMessage::Chat},
        {"bob@localhost", "<from secs=\"99999999999999999999\"><body>b</body></from>", false, "bob@localhost", "", start,
         QXmppMessage::Chat},
        {"r@chatrooms.localhost", "<from secs=\"1\" jid=\"bob@localhost\"><body>b</body></from>", false,
         "r@chatrooms.localhost/bob@localhost", "r@chatrooms.localhost", start.addSecs(1), QXmppMessage::GroupChat},
        {"r@chatrooms.localhost", "<to secs=\"1\"><body>b</body></to>", true, "r@chatrooms.localhost/alice@localhost",
         "r@chatrooms.localhost", start.addSecs(1), QXmppMessage::GroupChat},
        {"r@chatrooms.localhost", "<from secs=\"1\" jid=\"x/y\"><body>b</body></from>", false, "r@chatrooms.localhost",
         "r@chatrooms.localhost", start.addSecs(1), QXmppMessage::GroupChat},
    };
    for (const auto &c : cases) {
        QDomDocument doc;
        // The wrapper supplies the archive namespace, which the inner element inherits. It has no
        // with or start attribute, since both are passed as arguments.
        ASSERT_TRUE(
            doc.setContent(QStringLiteral("<chat xmlns=\"urn:xmpp:archive\">%1</chat>").arg(QLatin1String(c.element)), true));
        const auto messages = TVXMessageArchivingSync::readCollection(doc.documentElement(), QLatin1String(c.with), start, Alice);
        // Odd values must still give exactly one message and not drop the entry. The checks below
        // read the first element, so a wrong size stops here.
        ASSERT_EQ(messages.size(), 1) << c.element;
        EXPECT_EQ(messages[0].outgoing, c.outgoing) << c.element;
        EXPECT_EQ(messages[0].message.from(), QLatin1String(c.from)) << c.element;
        EXPECT_EQ(messages[0].message.to(), QLatin1String(c.to)) << c.element;
        EXPECT_EQ(messages[0].message.stamp(), c.stamp) << c.element;
        EXPECT_EQ(messages[0].message.type(), c.type) << c.element;
    }
}

} // namespace
