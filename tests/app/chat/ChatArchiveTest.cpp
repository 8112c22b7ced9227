// The local archive on real SQLite files: the archiving decision, the duplicate window, typing records, the move
// between memory and file, and the de-duplication.
#include "ChatConstants.h"
#include "ChatMessagesModel.h"
#include "TVXMessageArchiving.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmppMessage.h>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const QString Me = QStringLiteral("2001@localhost");
const QString Peer = QStringLiteral("2002@localhost");
const QDateTime Noon = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

QXmppMessage chat(const QString &from, const QString &to, const QString &body, const QDateTime &stamp = {})
{
    QXmppMessage message(from, to, body);
    message.setType(QXmppMessage::Chat);
    if (stamp.isValid())
        message.setStamp(stamp);
    return message;
}

class ChatArchive : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("archive.sqlite"));
    std::unique_ptr<TVXMessageArchivingCoreDataStorage> storage = makeStorage();
    std::unique_ptr<TVXMessageArchiving> archiving = std::make_unique<TVXMessageArchiving>(storage.get());
    QDateTime clock = Noon;

    std::unique_ptr<TVXMessageArchivingCoreDataStorage> makeStorage()
    {
        auto made = std::make_unique<TVXMessageArchivingCoreDataStorage>(file);
        made->setClock([this] { return clock; });
        made->setPersistent(true);
        return made;
    }
    void SetUp() override { archiving->setStreamBareJid(Me); }
    // A chat message from partner (or their typing record) stored as it is, past the archiving's decision.
    void insertChat(const QString &partner, const QString &body, const QDateTime &at, bool typing = false)
    {
        ArchivedChatMessage m;
        m.streamBareJidStr = Me;
        m.bareJidStr = partner;
        m.body = body;
        m.timestamp = at;
        m.outgoing = false;
        m.type = QStringLiteral("chat");
        m.from = partner;
        m.isComposing = typing;
        storage->insert(m);
    }
    // The statements the store runs in run, expanded with their values, as SQLite's trace sees them.
    QStringList traced(const std::function<void()> &run)
    {
        sqlite3 *db = *static_cast<sqlite3 *const *>(storage->database().driver()->handle().constData());
        QStringList statements;
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void *context, void *statement, void *) {
                char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
                static_cast<QStringList *>(context)->append(QString::fromUtf8(sql));
                sqlite3_free(sql);
                return 0;
            },
            &statements);
        run();
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        return statements;
    }
    // SQLite's plan of sql, one step a line.
    QString planOf(const QString &sql) const
    {
        QSqlQuery query(storage->database());
        if (!query.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql)) {
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
            return {};
        }
        QString steps;
        while (query.next())
            steps += query.value(3).toString() + QLatin1Char('\n');
        return steps;
    }
    QStringList bodies() const
    {
        QStringList out;
        for (const auto &m : storage->allMessages())
            out.append(m.isComposing ? QStringLiteral("<typing>") : m.body);
        return out;
    }
};

// The decision, one row per rule.
TEST_F(ChatArchive, DecidesWhatIsArchived)
{
    struct Case {
        const char *name;
        QXmppMessage message;
        bool outgoing;
        bool carbonWrapper;
        bool archived;
    };
    QXmppMessage groupchatOut = chat(Me, QStringLiteral("room@chatrooms.localhost"), QStringLiteral("to the room"));
    groupchatOut.setType(QXmppMessage::GroupChat);
    QXmppMessage groupchatIn = chat(QStringLiteral("room@chatrooms.localhost/Ann <ann@localhost>"), Me, QStringLiteral("echo"));
    groupchatIn.setType(QXmppMessage::GroupChat);
    QXmppMessage errorState = chat(Peer, Me, QString());
    errorState.setType(QXmppMessage::Error);
    errorState.setState(QXmppMessage::Composing);
    QXmppMessage stateOnly = chat(Peer, Me, QString());
    stateOnly.setState(QXmppMessage::Composing);
    QXmppMessage headline = chat(Peer, Me, QStringLiteral("news"));
    headline.setType(QXmppMessage::Headline);
    const std::vector<Case> cases = {
        {"incoming chat", chat(Peer, Me, QStringLiteral("hello")), false, false, true},
        {"outgoing chat", chat(Me, Peer, QStringLiteral("hi back")), true, false, true},
        {"carbon wrapper", chat(Me, Me, QStringLiteral("wrapped")), false, true, false},
        {"outgoing room message", groupchatOut, true, false, false},
        {"room echo", groupchatIn, false, false, true},
        {"outgoing state only",
         [] {
             auto m = chat(Me, Peer, QString());
             m.setState(QXmppMessage::Active);
             return m;
         }(),
         true, false, false},
        {"error with state, no body", errorState, false, false, false},
        {"incoming typing", stateOnly, false, false, true},
        {"headline", headline, false, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(archiving->shouldArchiveMessage(c.message, c.outgoing, c.carbonWrapper), c.archived) << c.name;
}

// Every message that arrives live is kept: the same text twice, 3 s apart, either way, in a chat and in a room. Only
// a room's history (delayed, as a room sends it again at every join) is tested against the archive: within 60 s
// (inclusive) of an equal message from the room, whatever its direction, it is one already.
TEST_F(ChatArchive, LiveMessagesAreAllKeptAndARoomsHistoryOnlyOnce)
{
    const QString room = QStringLiteral("team@chatrooms.localhost");
    const auto roomMessage = [&](const QString &occupant, const QDateTime &stamp = {}) {
        QXmppMessage m = chat(room + QLatin1Char('/') + occupant, Me, QStringLiteral("ok"), stamp);
        m.setType(QXmppMessage::GroupChat);
        return m;
    };
    const QString own = QStringLiteral("Me <2001@localhost>");
    const QString ann = QStringLiteral("Ann <ann@localhost>");
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(archiving->archiveMessage(chat(Peer, Me, QStringLiteral("ok")), false));
        EXPECT_TRUE(archiving->archiveMessage(chat(Me, Peer, QStringLiteral("ok")), true));
        EXPECT_TRUE(archiving->archiveMessage(roomMessage(own), false));
        EXPECT_TRUE(archiving->archiveMessage(roomMessage(ann), false));
        clock = clock.addSecs(3);
    }
    // A carbon's message is live too.
    EXPECT_TRUE(archiving->archiveMessage(chat(Peer, Me, QStringLiteral("ok")), false));
    // The clock stood still: the room's two "ok" of each round came in one millisecond, and the next start's
    // de-duplication must not take them for one message stored twice.
    storage->deduplicate();
    QStringList rows;
    for (const auto &m : storage->allMessages())
        rows.append(QStringLiteral("%1 %2 %3").arg(m.bareJidStr, m.outgoing.value_or(false) ? ">" : "<", m.body));
    EXPECT_EQ(rows.count(QStringLiteral("2002@localhost < ok")), 3);
    EXPECT_EQ(rows.count(QStringLiteral("2002@localhost > ok")), 2);
    EXPECT_EQ(rows.count(QStringLiteral("team@chatrooms.localhost < ok")), 4);

    // Those in one millisecond were archived a millisecond apart, in the order they came.
    QList<QDateTime> roomTimes;
    for (const auto &m : storage->allMessages())
        if (m.bareJidStr == room)
            roomTimes.append(m.timestamp);
    EXPECT_EQ(roomTimes, (QList<QDateTime>{Noon.addMSecs(2), Noon.addMSecs(3), Noon.addMSecs(3002), Noon.addMSecs(3003)}));

    // The room's history after a join: what the room held within 60 s is there already; older is new.
    const int before = storage->allMessages().size();
    EXPECT_FALSE(archiving->archiveMessage(roomMessage(ann, roomTimes.last().addSecs(60)), false));
    EXPECT_FALSE(archiving->archiveMessage(roomMessage(ann, roomTimes.first().addSecs(-60)), false));
    EXPECT_TRUE(archiving->archiveMessage(roomMessage(ann, roomTimes.first().addSecs(-61)), false));
    EXPECT_EQ(storage->allMessages().size(), before + 1);
}

// The server archive's download, in the file and in memory: a downloaded message is one the archive holds when a row
// within 60 s (inclusive) stands for it, each row for one archived message. Two equal live messages 3 s apart and
// their archived copies (a second off) are two rows however often they are downloaded; a third archived copy is
// new; a first download of two equal messages 3 s apart keeps both; the same download again adds nothing.
TEST_F(ChatArchive, DownloadAddsOnlyWhatTheArchiveLacks)
{
    using Pending = TVXMessageArchivingCoreDataStorage::PendingMessage;
    const auto download = [&](const QList<Pending> &batch) {
        storage->storeMessagesInBackground(batch, Me);
        storage->waitForBackgroundWrites();
        TestSupport::drainMainQueue();
    };
    const auto count = [&](const QString &body, bool outgoing) {
        int n = 0;
        for (const auto &m : storage->allMessages())
            n += m.body == body && m.outgoing == outgoing;
        return n;
    };
    for (const bool persistent : {true, false}) {
        SCOPED_TRACE(persistent ? "file" : "memory");
        storage->setPersistent(persistent);
        storage->transaction([&] { storage->database().exec(QStringLiteral("DELETE FROM messages")); });

        // The window, against one live message at noon.
        clock = Noon;
        archiving->archiveMessage(chat(Peer, Me, QStringLiteral("edge")), false);
        download({{chat(Peer, Me, QStringLiteral("edge"), Noon.addSecs(60)), false}});
        EXPECT_EQ(count(QStringLiteral("edge"), false), 1);
        download({{chat(Peer, Me, QStringLiteral("edge"), Noon.addSecs(-61)), false}});
        EXPECT_EQ(count(QStringLiteral("edge"), false), 2);

        // Live twice, 3 s apart, both ways; then downloaded with the server's times, twice.
        for (int i = 0; i < 2; ++i) {
            clock = Noon.addSecs(600 + 3 * i);
            archiving->archiveMessage(chat(Peer, Me, QStringLiteral("ok")), false);
            archiving->archiveMessage(chat(Me, Peer, QStringLiteral("ok")), true);
        }
        const QList<Pending> archived = {{chat(Peer, Me, QStringLiteral("ok"), Noon.addSecs(601)), false},
                                         {chat(Peer, Me, QStringLiteral("ok"), Noon.addSecs(604)), false},
                                         {chat(Me, Peer, QStringLiteral("ok"), Noon.addSecs(601)), true},
                                         {chat(Me, Peer, QStringLiteral("ok"), Noon.addSecs(604)), true}};
        download(archived);
        download(archived);
        EXPECT_EQ(count(QStringLiteral("ok"), false), 2);
        EXPECT_EQ(count(QStringLiteral("ok"), true), 2);
        // One more in the archive (from another client): new, once.
        download({{chat(Peer, Me, QStringLiteral("ok"), Noon.addSecs(607)), false}});
        download(archived + QList<Pending>{{chat(Peer, Me, QStringLiteral("ok"), Noon.addSecs(607)), false}});
        EXPECT_EQ(count(QStringLiteral("ok"), false), 3);

        // Nothing local: both equal messages of a first download, each once however often it comes.
        const QList<Pending> fresh = {{chat(Peer, Me, QStringLiteral("fine"), Noon.addSecs(1200)), false},
                                      {chat(Peer, Me, QStringLiteral("fine"), Noon.addSecs(1203)), false}};
        download(fresh);
        download(fresh + fresh);
        EXPECT_EQ(count(QStringLiteral("fine"), false), 2);
    }
}

// A partner's composing state is one typing record; their message or active state removes it.
TEST_F(ChatArchive, TypingRecordsFollowChatStates)
{
    QSignalSpy changed(storage.get(), &TVXMessageArchivingCoreDataStorage::changed);
    auto state = [&](QXmppMessage::State s) {
        QXmppMessage m = chat(Peer, Me, QString());
        m.setState(s);
        archiving->archiveMessage(m, false);
    };
    state(QXmppMessage::Composing);
    state(QXmppMessage::Composing);
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("<typing>")});
    archiving->archiveMessage(chat(Peer, Me, QStringLiteral("done typing")), false);
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("done typing")});
    state(QXmppMessage::Composing);
    state(QXmppMessage::Active);
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("done typing")});
    EXPECT_GE(changed.count(), 4);
}

// With archiving off the rows live in memory only: gone after a restart. On, they are in the file.
TEST_F(ChatArchive, ArchivingOffKeepsNothingAcrossRestarts)
{
    storage->setPersistent(false);
    archiving->archiveMessage(chat(Peer, Me, QStringLiteral("kept")), false);
    storage->destroyPersistentStore();
    storage->setPersistent(false);
    archiving->archiveMessage(chat(Peer, Me, QStringLiteral("forgotten")), false);
    EXPECT_EQ(bodies(), (QStringList{QStringLiteral("kept"), QStringLiteral("forgotten")}));
    archiving.reset();
    storage.reset();
    EXPECT_FALSE(QFile::exists(file));
    storage = makeStorage();
    EXPECT_TRUE(storage->allMessages().isEmpty());

    archiving = std::make_unique<TVXMessageArchiving>(storage.get());
    archiving->setStreamBareJid(Me);
    archiving->archiveMessage(chat(Peer, Me, QStringLiteral("stays")), false);
    archiving.reset();
    storage.reset();
    storage = makeStorage();
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("stays")});
}

// Starting with archiving off shows the archive the file kept, as a copy: what arrives now stays in memory, and the
// file holds each of its messages once when archiving is on again.
TEST_F(ChatArchive, ArchivingOffAtTheStartShowsTheKeptArchive)
{
    archiving->archiveMessage(chat(Peer, Me, QStringLiteral("kept")), false);
    const auto restart = [&](bool persistent) {
        archiving.reset();
        storage.reset();
        storage = std::make_unique<TVXMessageArchivingCoreDataStorage>(file);
        storage->setClock([this] { return clock; });
        storage->setPersistent(persistent);
        archiving = std::make_unique<TVXMessageArchiving>(storage.get());
        archiving->setStreamBareJid(Me);
    };
    restart(false);
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(storage->contacts().size(), 1);
    clock = Noon.addSecs(600);
    archiving->archiveMessage(chat(Peer, Me, QStringLiteral("only in memory")), false);
    EXPECT_EQ(bodies(), (QStringList{QStringLiteral("kept"), QStringLiteral("only in memory")}));
    storage->setPersistent(false);
    EXPECT_EQ(bodies(), (QStringList{QStringLiteral("kept"), QStringLiteral("only in memory")}));

    restart(false);
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("kept")});
    storage->setPersistent(true);
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(storage->contacts().size(), 1);
}

// Moving the rows of memory into the file removes the duplicates the two held.
TEST_F(ChatArchive, MovingIntoTheFileRemovesDuplicates)
{
    auto add = [&](const QString &account, const QString &body, std::optional<bool> outgoing, const QDateTime &at) {
        ArchivedChatMessage m;
        m.streamBareJidStr = account;
        m.bareJidStr = Peer;
        m.body = body;
        m.outgoing = outgoing;
        m.timestamp = at;
        m.type = QStringLiteral("chat");
        return storage->insert(m);
    };
    // In the file: A, then in memory A again, B, A, and the same for another account; plus absent vs false.
    add(Me, QStringLiteral("A"), false, Noon);
    storage->setPersistent(false);
    add(Me, QStringLiteral("A"), false, Noon);
    add(QStringLiteral("other@localhost"), QStringLiteral("A"), false, Noon);
    add(Me, QStringLiteral("absent"), std::nullopt, Noon.addSecs(5));
    add(Me, QStringLiteral("absent"), false, Noon.addSecs(5));
    storage->setPersistent(true);
    QStringList rows;
    for (const auto &m : storage->allMessages())
        rows.append(m.streamBareJidStr + QLatin1Char(' ') + m.body +
                    (m.outgoing ? QStringLiteral(" set") : QStringLiteral(" absent")));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("2001@localhost A set"), QStringLiteral("other@localhost A set"),
                                 QStringLiteral("2001@localhost absent absent"), QStringLiteral("2001@localhost absent set")}));
    // One contact per account and partner.
    EXPECT_EQ(storage->contacts().size(), 2);
}

// Records are compared with the survivor before them in order, and equal records stand side by side in it: A, B, A at
// one time keeps one A; p10 sorts before p9, so of two equal records ending in p9 and p10 the p10 one goes.
TEST_F(ChatArchive, DeduplicationComparesNeighboursByName)
{
    auto add = [&](const QString &body, const QDateTime &at) {
        ArchivedChatMessage m;
        m.streamBareJidStr = Me;
        m.bareJidStr = Peer;
        m.body = body;
        m.outgoing = false;
        m.timestamp = at;
        return storage->insert(m);
    };
    add(QStringLiteral("A"), Noon);
    add(QStringLiteral("B"), Noon);
    add(QStringLiteral("A"), Noon);
    for (int i = 4; i <= 8; ++i)
        add(QStringLiteral("filler"), Noon.addSecs(i));
    const qint64 p9 = add(QStringLiteral("C"), Noon.addSecs(3600));
    const qint64 p10 = add(QStringLiteral("C"), Noon.addSecs(3600));
    ASSERT_EQ(p9, 9);
    ASSERT_EQ(p10, 10);
    storage->deduplicate();
    QStringList left;
    for (const auto &m : storage->allMessages())
        left.append(QStringLiteral("%1 p%2").arg(m.body).arg(m.rowid));
    EXPECT_EQ(left, (QStringList{QStringLiteral("B p2"), QStringLiteral("A p3"), QStringLiteral("filler p4"),
                                 QStringLiteral("filler p5"), QStringLiteral("filler p6"), QStringLiteral("filler p7"),
                                 QStringLiteral("filler p8"), QStringLiteral("C p9")}));
}

// Archiving off and on again: the file's rows came into memory and go back into the file, each once, even where
// messages of two conversations (and contacts of two accounts) share a time or a partner.
TEST_F(ChatArchive, ArchivingOffAndOnAgainKeepsEachMessageOnce)
{
    const QString room = QStringLiteral("team@chatrooms.localhost");
    insertChat(Peer, QStringLiteral("A"), Noon);
    insertChat(room, QStringLiteral("B"), Noon);
    insertChat(Peer, QStringLiteral("C"), Noon.addSecs(1));
    storage->insertContact({0, QStringLiteral("x@localhost"), Peer, Noon});
    storage->setPersistent(false);
    storage->setPersistent(true);
    QStringList rows;
    for (const auto &m : storage->allMessages())
        rows.append(m.bareJidStr + QLatin1Char(' ') + m.body);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{Peer + QStringLiteral(" A"), Peer + QStringLiteral(" C"), room + QStringLiteral(" B")}));
    QStringList contacts;
    for (const auto &c : storage->contacts())
        contacts.append(c.streamBareJidStr + QLatin1Char(' ') + c.bareJidStr);
    contacts.sort();
    EXPECT_EQ(contacts,
              (QStringList{Me + QLatin1Char(' ') + Peer, Me + QLatin1Char(' ') + room, QStringLiteral("x@localhost ") + Peer}));

    // The file's rows went back as they were, not written a second time: they keep their ids.
    QList<qint64> ids;
    for (const auto &m : storage->allMessages())
        ids.append(m.rowid);
    EXPECT_EQ(ids, (QList<qint64>{1, 2, 3}));
}

// Contacts of one account and partner: the later most recent message survives; equal times keep the first.
TEST_F(ChatArchive, DeduplicationKeepsTheLatestContact)
{
    storage->transaction([&] { QSqlQuery(storage->database()).exec(QStringLiteral("DELETE FROM contacts")); });
    const qint64 older = storage->insertContact({0, Me, Peer, Noon});
    const qint64 newer = storage->insertContact({0, Me, Peer, Noon.addSecs(10)});
    const qint64 otherAccount = storage->insertContact({0, QStringLiteral("x@localhost"), Peer, Noon});
    const qint64 equalA = storage->insertContact({0, Me, QStringLiteral("z@localhost"), Noon});
    storage->insertContact({0, Me, QStringLiteral("z@localhost"), Noon});
    storage->deduplicate();
    QList<qint64> ids;
    for (const auto &c : storage->contacts())
        ids.append(c.rowid);
    Q_UNUSED(older);
    std::sort(ids.begin(), ids.end());
    QList<qint64> expected{newer, otherAccount, equalA};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
}

// Hostile text stays data: quotes and SQL in bodies and JIDs are stored and read back as they were.
TEST_F(ChatArchive, BodiesAndAddressesAreBoundNotSpliced)
{
    const QString body = QStringLiteral("'); DROP TABLE messages; --");
    archiving->archiveMessage(chat(QStringLiteral("o'brien@localhost/x"), Me, body), false);
    const auto rows = storage->allMessages();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().body, body);
    EXPECT_EQ(rows.first().bareJidStr, QStringLiteral("o'brien@localhost"));
}

} // namespace

// fold() on the archive's connection: case and diacritics go, the rest stays; NULL stays NULL.
TEST_F(ChatArchive, FoldIsAnSqlFunctionOfTheArchive)
{
    struct Case {
        QVariant input;
        QVariant folded;
    };
    const Case cases[] = {
        {QStringLiteral("Ärger"), QStringLiteral("arger")},
        {QStringLiteral("CRÈME Brûlée"), QStringLiteral("creme brulee")},
        {QStringLiteral("ﬁle №5"), QStringLiteral("file no5")},
        {QStringLiteral("100% _done_"), QStringLiteral("100% _done_")},
        {QString(), QVariant()},
        {QVariant(QVariant::String), QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toString().toStdString());
        QSqlQuery query(storage->database());
        ASSERT_TRUE(query.prepare(QStringLiteral("SELECT fold(?)")));
        query.addBindValue(c.input);
        ASSERT_TRUE(query.exec());
        ASSERT_TRUE(query.next());
        if (c.folded.isNull())
            EXPECT_TRUE(query.value(0).isNull());
        else
            EXPECT_EQ(query.value(0).toString(), c.folded.toString());
    }
    // Also in memory: every connection of the store has it.
    storage->setPersistent(false);
    QSqlQuery query(storage->database());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT fold('ÉTÉ')")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("ete"));
}

// Searching bodies goes through fold() in the query: the account's messages containing the text whatever its case
// and accents; wildcards of LIKE are plain characters.
TEST_F(ChatArchive, SearchIgnoresCaseAndDiacritics)
{
    for (const char *body : {"Café at noon?", "the CAFE is closed", "Kaffee", "50% off", "5000 off"})
        archiving->archiveMessage(chat(Peer, Me, QString::fromUtf8(body), clock = clock.addSecs(120)), false);
    ArchivedChatMessage other;
    other.streamBareJidStr = QStringLiteral("other@localhost");
    other.bareJidStr = Peer;
    other.body = QStringLiteral("café for someone else");
    other.timestamp = Noon;
    other.type = QStringLiteral("chat");
    storage->insert(other);

    struct Case {
        const char *text;
        QStringList bodies;
    };
    const Case cases[] = {
        {"cafe", {QStringLiteral("Café at noon?"), QStringLiteral("the CAFE is closed")}},
        {"CAFÉ", {QStringLiteral("Café at noon?"), QStringLiteral("the CAFE is closed")}},
        {"kaff", {QStringLiteral("Kaffee")}},
        {"0% ", {QStringLiteral("50% off")}},
        {"tea", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QStringList found;
        for (const auto &m : storage->messagesContaining(Me, QString::fromUtf8(c.text), 100))
            found.append(m.body);
        EXPECT_EQ(found, c.bodies);
    }
    EXPECT_TRUE(
        storage
            ->messagesContaining(Me, QString(TVXMessageArchivingCoreDataStorage::MaxSearchCharacters + 1, QLatin1Char('c')), 100)
            .isEmpty());
}

// The moves between file and memory copy the archive page by page: file -> memory -> a new file hold the same rows,
// and a backup of the archive opens as an archive of its own.
TEST_F(ChatArchive, BackupRoundTripKeepsEveryRow)
{
    for (const char *body : {"one", "two", "Ünïcode"})
        archiving->archiveMessage(chat(Peer, Me, QString::fromUtf8(body), clock = clock.addSecs(120)), false);
    archiving->archiveMessage(chat(Me, Peer, QStringLiteral("reply"), clock = clock.addSecs(120)), true);
    const QList<ArchivedChatMessage> original = storage->allMessages();
    const auto fields = [](const QList<ArchivedChatMessage> &rows) {
        QStringList out;
        for (const auto &m : rows)
            out.append(QStringList{QString::number(m.rowid), m.streamBareJidStr, m.bareJidStr, m.body,
                                   m.timestamp.toString(Qt::ISODateWithMs), QString::number(m.outgoing.value_or(false)), m.type,
                                   m.stanza}
                           .join(QLatin1Char('|')));
        return out;
    };
    ASSERT_EQ(original.size(), 4);

    storage->setPersistent(false);
    EXPECT_FALSE(storage->isPersistent());
    EXPECT_EQ(fields(storage->allMessages()), fields(original));
    EXPECT_EQ(storage->contacts().size(), 1);

    // Into a file that does not exist yet.
    storage->destroyPersistentStore();
    ASSERT_FALSE(QFile::exists(file));
    storage->setPersistent(true);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(fields(storage->allMessages()), fields(original));

    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    ASSERT_TRUE(storage->backupTo(copy));
    archiving.reset();
    storage.reset();
    for (const QString &path : {file, copy}) {
        SCOPED_TRACE(path.toStdString());
        TVXMessageArchivingCoreDataStorage reopened(path);
        reopened.setPersistent(true);
        EXPECT_EQ(fields(reopened.allMessages()), fields(original));
        EXPECT_EQ(reopened.messagesContaining(Me, QStringLiteral("UNICODE"), 10).size(), 1);
    }
}

// A file removed behind the archive's back: moving into memory gives an empty archive that still takes messages.
TEST_F(ChatArchive, MovingIntoMemoryWithoutTheFileKeepsAWorkingArchive)
{
    archiving->archiveMessage(chat(Peer, Me, QStringLiteral("in the removed file")), false);
    for (const QString &suffix : {QString(), QStringLiteral("-shm"), QStringLiteral("-wal")})
        QFile::remove(file + suffix);
    storage->setPersistent(false);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(storage->allMessages().isEmpty());
    archiving->archiveMessage(chat(Peer, Me, QStringLiteral("after")), false);
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("after")});
    EXPECT_EQ(storage->messagesContaining(Me, QStringLiteral("AFTER"), 10).size(), 1);
}

namespace {

// A conversation is read by key through its index: pages before and after a message (rows of one second by row id),
// within a date range, typing records apart and found on their own; counts between two keys.
TEST_F(ChatArchive, ConversationsAreReadByKey)
{
    const auto add = [&](const QString &body, const QDateTime &at, bool typing = false) { insertChat(Peer, body, at, typing); };
    for (int i = 0; i < 10; ++i)
        add(QString::number(i), Noon.addSecs(i / 2)); // two a second
    add(QString(), Noon.addSecs(2), true);
    const auto bodiesOf = [](const QList<ArchivedChatMessage> &rows) {
        QStringList out;
        for (const auto &m : rows)
            out.append(m.body);
        return out;
    };
    using Key = TVXMessageArchivingCoreDataStorage::MessageKey;
    const QList<ArchivedChatMessage> all = storage->messagesAfter(Me, Peer, std::nullopt, 100);
    ASSERT_EQ(bodiesOf(all), (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    const Key fifth = TVXMessageArchivingCoreDataStorage::keyOf(all[5]);
    const TVXMessageArchivingCoreDataStorage::DateRange range{Noon.addSecs(1), Noon.addSecs(4)};
    const struct {
        const char *name;
        QList<ArchivedChatMessage> rows;
        QStringList bodies;
    } cases[] = {
        {"newest", storage->messagesBefore(Me, Peer, std::nullopt, 3), {"7", "8", "9"}},
        {"before the sixth", storage->messagesBefore(Me, Peer, fifth, 3), {"2", "3", "4"}},
        {"after the sixth", storage->messagesAfter(Me, Peer, fifth, 3), {"6", "7", "8"}},
        {"oldest", storage->messagesAfter(Me, Peer, std::nullopt, 2), {"0", "1"}},
        {"newest in range", storage->messagesBefore(Me, Peer, std::nullopt, 100, range), {"2", "3", "4", "5", "6", "7"}},
        {"before the sixth in range", storage->messagesBefore(Me, Peer, fifth, 100, range), {"2", "3", "4"}},
        {"another account", storage->messagesAfter(Peer, Peer, std::nullopt, 100), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bodiesOf(c.rows), c.bodies) << c.name;
    EXPECT_EQ(storage->messageCountBetween(Me, Peer, TVXMessageArchivingCoreDataStorage::keyOf(all[1]), fifth), 5);
    EXPECT_EQ(storage->messageCountBetween(Me, Peer, fifth, fifth), 1);
    const auto typing = storage->typingRecord(Me, Peer);
    ASSERT_TRUE(typing);
    EXPECT_TRUE(typing->isComposing);
    EXPECT_FALSE(storage->typingRecord(Me, Peer, {Noon.addSecs(3), {}}));
    EXPECT_FALSE(storage->typingRecord(Me, QStringLiteral("other@localhost")));
}

// Where a conversation's messages share one time (a burst stored in one millisecond, rows of another conversation
// between them), pages read by key in either direction meet each message once and in order; nothing lies beyond either
// end, and a range holds its start but not its end.
TEST_F(ChatArchive, PagesByKeyMeetEachMessageOnceWhereTimesAreEqual)
{
    const QString Other = QStringLiteral("other@localhost");
    QStringList expected{QStringLiteral("early")};
    insertChat(Peer, QStringLiteral("early"), Noon.addMSecs(-1));
    for (int i = 0; i < 7; ++i) {
        insertChat(Peer, QString::number(i), Noon);
        insertChat(Other, QStringLiteral("elsewhere"), Noon);
        expected.append(QString::number(i));
    }
    insertChat(Peer, QStringLiteral("late"), Noon.addMSecs(1));
    expected.append(QStringLiteral("late"));

    using Storage = TVXMessageArchivingCoreDataStorage;
    for (const int page : {1, 2, 3, 9, 10}) {
        QList<ArchivedChatMessage> forward;
        std::optional<Storage::MessageKey> key;
        for (int reads = 0; reads < 20; ++reads) {
            const auto rows = storage->messagesAfter(Me, Peer, key, page);
            ASSERT_LE(rows.size(), page);
            if (rows.isEmpty())
                break;
            forward += rows;
            key = Storage::keyOf(rows.last());
        }
        QList<ArchivedChatMessage> backward;
        key.reset();
        for (int reads = 0; reads < 20; ++reads) {
            const auto rows = storage->messagesBefore(Me, Peer, key, page);
            ASSERT_LE(rows.size(), page);
            if (rows.isEmpty())
                break;
            backward = rows + backward;
            key = Storage::keyOf(rows.first());
        }
        QStringList forwardBodies, backwardBodies;
        for (const auto &m : std::as_const(forward))
            forwardBodies.append(m.body);
        for (const auto &m : std::as_const(backward))
            backwardBodies.append(m.body);
        EXPECT_EQ(forwardBodies, expected) << "pages of " << page;
        EXPECT_EQ(backwardBodies, expected) << "pages of " << page;
    }

    const QList<ArchivedChatMessage> all = storage->messagesAfter(Me, Peer, std::nullopt, 100);
    ASSERT_EQ(all.size(), expected.size());
    const Storage::MessageKey first = Storage::keyOf(all.first());
    const Storage::MessageKey last = Storage::keyOf(all.last());
    EXPECT_TRUE(storage->messagesBefore(Me, Peer, first, 10).isEmpty());
    EXPECT_TRUE(storage->messagesAfter(Me, Peer, last, 10).isEmpty());
    EXPECT_EQ(storage->messageCountBetween(Me, Peer, first, last), expected.size());
    // Between two of the equal times: by row id alone.
    EXPECT_EQ(storage->messageCountBetween(Me, Peer, Storage::keyOf(all[2]), Storage::keyOf(all[4])), 3);
    EXPECT_EQ(storage->messagesAfter(Me, Peer, Storage::keyOf(all[2]), 2).first().body, QStringLiteral("2"));
    EXPECT_EQ(storage->messagesBefore(Me, Peer, Storage::keyOf(all[4]), 1).first().body, QStringLiteral("2"));
    QStringList inRange;
    for (const auto &m : storage->messagesBefore(Me, Peer, std::nullopt, 100, {Noon, Noon.addMSecs(1)}))
        inRange.append(m.body);
    EXPECT_EQ(inRange, expected.mid(1, 7));
}

// The conversation's reads and the typing record's removal seek by key in an index: no walk from an offset, no sort
// of the conversation, whatever its length. The statements are the store's own, as SQLite's trace sees them run.
TEST_F(ChatArchive, ConversationReadsSeekInAnIndex)
{
    const QStringList statements = traced([&] {
        archiving->archiveMessage(chat(Peer, Me, QStringLiteral("one"), Noon), false);
        const auto rows = storage->messagesBefore(Me, Peer, std::nullopt, 10);
        ASSERT_EQ(rows.size(), 1);
        storage->messagesBefore(Me, Peer, TVXMessageArchivingCoreDataStorage::keyOf(rows[0]), 10);
        storage->messagesAfter(Me, Peer, TVXMessageArchivingCoreDataStorage::keyOf(rows[0]), 10, {Noon, Noon.addDays(1)});
        storage->messageCountBetween(Me, Peer, TVXMessageArchivingCoreDataStorage::keyOf(rows[0]),
                                     TVXMessageArchivingCoreDataStorage::keyOf(rows[0]));
        storage->typingRecord(Me, Peer);
        archiving->archiveMessage(chat(Peer, Me, QStringLiteral("two"), Noon.addSecs(1)), false); // removes a typing record
    });

    int checked = 0;
    for (const QString &sql : statements) {
        const bool conversation = sql.contains(QLatin1String("bareJidStr")) && !sql.startsWith(QLatin1String("INSERT")) &&
                                  !sql.startsWith(QLatin1String("UPDATE")) && !sql.contains(QLatin1String("body ="));
        if (!conversation)
            continue;
        const QString steps = planOf(sql);
        EXPECT_TRUE(steps.contains(QLatin1String("USING INDEX messages_conversation")) ||
                    steps.contains(QLatin1String("USING INDEX messages_typing")))
            << sql.toStdString() << "\n"
            << steps.toStdString();
        EXPECT_FALSE(steps.contains(QLatin1String("TEMP B-TREE"))) << sql.toStdString() << "\n" << steps.toStdString();
        EXPECT_FALSE(sql.contains(QLatin1String("OFFSET"))) << sql.toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 6) << statements.join(QLatin1Char('\n')).toStdString();
}

// A room's senders in the order of their first messages (typing records and a missing sender included), as the
// colours of the room's list number them: one seek in an index per sender, however many messages each wrote, and
// nothing of other rooms or of one-to-one chats.
TEST_F(ChatArchive, RoomSendersAreFoundSenderBySenderInAnIndex)
{
    const QString room = QStringLiteral("team@chatrooms.localhost");
    const auto add = [&](const QString &bareJid, const QString &from, const QString &type, bool typing = false,
                         const QDateTime &at = Noon) {
        ArchivedChatMessage m;
        m.streamBareJidStr = Me;
        m.bareJidStr = bareJid;
        m.body = QStringLiteral("text");
        m.timestamp = at;
        m.outgoing = false;
        m.type = type;
        m.from = from;
        m.isComposing = typing;
        storage->insert(m);
    };
    const QString groupchat = QStringLiteral("groupchat");
    // First messages in the order Zoe, Amy, (no sender), Max; names that sort otherwise.
    const QString zoe = room + QStringLiteral("/Zoe <zoe@localhost>");
    const QString amy = room + QStringLiteral("/Amy <amy@localhost>");
    const QString max = room + QStringLiteral("/Max");
    add(room, Peer, QStringLiteral("chat")); // not a room message
    add(QStringLiteral("other@chatrooms.localhost"), room + QStringLiteral("/Aaron"), groupchat);
    add(room, zoe, groupchat);
    for (int i = 0; i < 50; ++i)
        add(room, amy, groupchat);
    add(room, QString(), groupchat);
    add(room, zoe, groupchat);
    add(room, max, groupchat, true);
    for (int i = 0; i < 50; ++i)
        add(room, i % 2 ? amy : zoe, groupchat);
    add(room, max, groupchat, false, Noon.addDays(1));

    QStringList senders;
    const QStringList statements = traced([&] { senders = storage->roomSenders(Me, room); });
    EXPECT_EQ(senders, (QStringList{zoe, amy, QString(), max}));
    EXPECT_TRUE(storage->roomSenders(Me, QStringLiteral("empty@chatrooms.localhost")).isEmpty());
    EXPECT_TRUE(storage->roomSenders(Peer, room).isEmpty());
    EXPECT_EQ(statements.size(), senders.size() + 1) << statements.join(QLatin1Char('\n')).toStdString();

    // The room's list numbers its colours so, reading nothing but seeks.
    std::unique_ptr<ChatMessagesModel> list;
    const QStringList opening = traced([&] { list = std::make_unique<ChatMessagesModel>(storage.get(), Me, room); });
    QList<int> colours;
    for (const QString &sender : {zoe, amy, max}) {
        int row = list->rowCount() - 1;
        while (row >= 0 && list->record(row)->from != sender)
            --row;
        ASSERT_GE(row, 0) << sender.toStdString();
        colours.append(list->index(row).data(ChatMessagesModel::SenderColorRole).toInt());
    }
    // A sender without a place in the room takes none.
    EXPECT_EQ(colours, (QList<int>{0, 1, 2}));
    // A list of the next day alone (the history's) gives the sender the same colour.
    ChatMessagesModel nextDay(storage.get(), QString(), QString());
    nextDay.setStreamBareJid(Me);
    nextDay.setDateRange(Noon.addDays(1), Noon.addDays(2));
    nextDay.setBareJid(room);
    ASSERT_EQ(nextDay.rowCount(), 1);
    EXPECT_EQ(nextDay.index(0).data(ChatMessagesModel::SenderColorRole).toInt(), 2);
    for (const QString &sql : opening) {
        const QString steps = planOf(sql);
        EXPECT_FALSE(steps.contains(QLatin1String("SCAN"))) << sql.toStdString() << "\n" << steps.toStdString();
        EXPECT_FALSE(steps.contains(QLatin1String("TEMP B-TREE"))) << sql.toStdString() << "\n" << steps.toStdString();
    }

    for (const QString &sql : statements) {
        const QString steps = planOf(sql);
        EXPECT_TRUE(steps.contains(QRegularExpression(QStringLiteral("SEARCH messages USING (COVERING )?INDEX "
                                                                     "messages_room_senders"))))
            << sql.toStdString() << "\n"
            << steps.toStdString();
        EXPECT_FALSE(steps.contains(QLatin1String("TEMP B-TREE"))) << sql.toStdString() << "\n" << steps.toStdString();
    }
}

// Reads in the background run on a thread of their own over a connection of their own, to the file and to the memory
// archive alike; a cancelled read reports nothing, and so does every read when the store moves.
TEST_F(ChatArchive, BackgroundReadsRunOnTheirOwnThread)
{
    for (const bool persistent : {true, false}) {
        storage->setPersistent(persistent);
        archiving->archiveMessage(chat(Peer, Me, QStringLiteral("seen"), Noon), false);
        QStringList read;
        const QThread *readOn = nullptr;
        bool done = false;
        storage->readInBackground(
            [&](sqlite3 *db) {
                readOn = QThread::currentThread();
                sqlite3_stmt *statement = nullptr;
                sqlite3_prepare_v2(db, "SELECT body FROM messages WHERE instr(fold(body), fold('SEEN')) > 0", -1, &statement,
                                   nullptr);
                while (sqlite3_step(statement) == SQLITE_ROW)
                    read.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
                sqlite3_finalize(statement);
            },
            [&] { done = true; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return done; })) << persistent;
        EXPECT_NE(readOn, QThread::currentThread());
        EXPECT_EQ(read, QStringList{QStringLiteral("seen")}) << persistent;

        bool cancelledDone = false;
        const auto cancel = storage->readInBackground([](sqlite3 *) {}, [&] { cancelledDone = true; });
        *cancel = true;
        bool movedDone = false;
        storage->readInBackground([](sqlite3 *) {}, [&] { movedDone = true; });
        storage->setPersistent(!persistent);
        storage->setPersistent(persistent);
        bool lastDone = false;
        storage->readInBackground([](sqlite3 *) {}, [&] { lastDone = true; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return lastDone; }));
        EXPECT_FALSE(cancelledDone);
        EXPECT_FALSE(movedDone);
        storage->transaction([&] { storage->database().exec(QStringLiteral("DELETE FROM messages")); });
    }
}

// Batches the worker stores: in the file over its own connection (changed() back on this thread), in memory at once;
// in both, a live row within the duplicate window stands for its downloaded copy, a repeated download adds nothing,
// and the decision keeps own room messages out.
TEST_F(ChatArchive, BackgroundBatchesSkipDuplicatesAndReportOnTheMainThread)
{
    for (const bool persistent : {true, false}) {
        storage->setPersistent(persistent);
        storage->transaction([&] { storage->database().exec(QStringLiteral("DELETE FROM messages")); });
        archiving->archiveMessage(chat(Peer, Me, QStringLiteral("live"), Noon), false);
        QSignalSpy changed(storage.get(), &TVXMessageArchivingCoreDataStorage::changed);
        QSignalSpy stored(storage.get(), &TVXMessageArchivingCoreDataStorage::backgroundMessagesStored);
        const QThread *main = QThread::currentThread();
        const QThread *reported = nullptr;
        QObject::connect(storage.get(), &TVXMessageArchivingCoreDataStorage::changed, storage.get(),
                         [&] { reported = QThread::currentThread(); });
        QXmppMessage ownRoom(Me, QStringLiteral("team@chatrooms.localhost"), QStringLiteral("own room text"));
        ownRoom.setType(QXmppMessage::GroupChat);
        archiving->archiveMessagesInBackground({{chat(Peer, Me, QStringLiteral("live"), Noon.addSecs(30)), false},
                                                {chat(Peer, Me, QStringLiteral("archived"), Noon.addSecs(-3600)), false},
                                                {chat(Me, Peer, QStringLiteral("answer"), Noon.addSecs(-3500)), true},
                                                {ownRoom, true}});
        // The same download again.
        archiving->archiveMessagesInBackground({{chat(Peer, Me, QStringLiteral("archived"), Noon.addSecs(-3600)), false}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored.size() >= 1 && !changed.isEmpty(); }, 10000)) << persistent;
        storage->waitForBackgroundWrites();
        EXPECT_EQ(reported, main);
        QStringList rows;
        for (const auto &m : storage->messagesAfter(Me, Peer, std::nullopt, 10))
            rows.append(m.body);
        EXPECT_EQ(rows, (QStringList{"archived", "answer", "live"})) << persistent;
        QObject::disconnect(storage.get(), &TVXMessageArchivingCoreDataStorage::changed, storage.get(), nullptr);
    }
}

} // namespace

namespace {

// The writer thread's rows are the rows the store makes in memory: the same batches into the file (the writer
// thread) and into memory (stored at once) give the same rows and contacts. Downloaded messages at other server times
// are other messages, also within the window, across directions and in rooms; the same message again (its server
// time) is skipped, against rows the file held before and against rows of the same batches; cut bodies, cut senders,
// unstamped messages, text that needs escaping and stanzas of many shapes one after another.
TEST_F(ChatArchive, WriterThreadRowsEqualTheStoresOwnRows)
{
    const QString room = QStringLiteral("team@chatrooms.localhost");
    const QString peer2 = QStringLiteral("2003@localhost");
    const auto roomMessage = [&](const QString &occupant, const QString &body, const QDateTime &stamp) {
        QXmppMessage message(room + QLatin1Char('/') + occupant, room, body);
        message.setType(QXmppMessage::GroupChat);
        message.setStamp(stamp);
        return message;
    };
    QXmppMessage shaped = chat(Peer, Me, QStringLiteral("with extras"), Noon.addSecs(-7200));
    shaped.setId(QStringLiteral("id-1"));
    shaped.setThread(QStringLiteral("thread-1"));
    shaped.setSubject(QStringLiteral("subject <1>"));
    shaped.setState(QXmppMessage::Active);
    shaped.setReceiptRequested(true);
    QXmppMessage receipt = chat(Peer, Me, QStringLiteral("receipt"), Noon.addSecs(-7100));
    receipt.setReceiptId(QStringLiteral("id-0"));
    const QString longBody(ChatConstants::MaxBodyCharacters + 10, QLatin1Char('x'));
    const QList<QList<TVXMessageArchivingCoreDataStorage::PendingMessage>> batches = {
        {{chat(Peer, Me, QStringLiteral("live"), Noon), false}},
        {
            {chat(Peer, Me, QStringLiteral("live"), Noon.addSecs(60)), false},
            {chat(Peer, Me, QStringLiteral("live"), Noon.addSecs(61)), false},
            {chat(Peer, Me, QStringLiteral("live"), Noon.addSecs(61)), false},
            {chat(Me, Peer, QStringLiteral("live"), Noon.addSecs(10)), true},
            {chat(peer2, Me, QStringLiteral("a"), Noon), false},
            {chat(peer2, Me, QStringLiteral("a"), Noon.addSecs(60)), false},
            {chat(peer2, Me, QStringLiteral("a"), Noon.addSecs(121)), false},
            {chat(Me, peer2, QStringLiteral("a"), Noon.addSecs(5)), true},
            {shaped, false},
            {receipt, false},
        },
        {
            {chat(peer2, Me, QStringLiteral("a"), Noon.addSecs(-59)), false},
            {chat(peer2, Me, QStringLiteral("a"), Noon.addSecs(-61)), false},
            {chat(peer2, Me, QStringLiteral("a"), Noon.addSecs(60)), false},
            {chat(Peer, Me, QStringLiteral("live"), Noon), false},
            {roomMessage(QStringLiteral("bob"), QStringLiteral("hi"), Noon), false},
            {roomMessage(QStringLiteral("carol"), QStringLiteral("hi"), Noon.addSecs(30)), false},
            {roomMessage(QString(ChatConstants::MaxJidCharacters, QLatin1Char('n')), QStringLiteral("long sender"), Noon), false},
            {chat(Peer, Me, QStringLiteral("<b>&amp; \"quoted\" 'single'\n\ttab\r\x01 \U0001F600 ü"), Noon.addSecs(300)), false},
            {chat(Peer, Me, longBody, Noon.addSecs(400)), false},
            {chat(Peer, Me, longBody, Noon.addSecs(410)), false},
            {chat(Peer, Me, QStringLiteral("unstamped")), false},
            {chat(Peer, Me, QString()), false},
            {chat(QStringLiteral("2004@LOCALHOST/desk"), Me, QStringLiteral("upper"), Noon), false},
            {chat(QString(ChatConstants::MaxJidCharacters, QLatin1Char('p')) + QStringLiteral("@localhost"), Me,
                  QStringLiteral("too long"), Noon),
             false},
        },
    };
    const auto rows = [](TVXMessageArchivingCoreDataStorage &store) {
        QStringList out;
        for (const auto &m : store.allMessages())
            out.append(QStringList{m.streamBareJidStr, m.bareJidStr, m.body.left(40), QString::number(m.body.size()),
                                   m.timestamp.toString(Qt::ISODateWithMs),
                                   m.outgoing ? QString::number(*m.outgoing) : QStringLiteral("null"), m.type, m.from.left(40),
                                   QString::number(m.from.size()), QString::number(m.from.isNull()), m.stanza.left(400),
                                   QString::number(m.stanza.size()), QString::number(m.isComposing)}
                           .join(QLatin1Char('|')));
        // Contacts in any order: a run adds its contacts at its end.
        QStringList contacts;
        for (const auto &c : store.contacts())
            contacts.append(QStringList{QStringLiteral("contact"), c.streamBareJidStr, c.bareJidStr,
                                        c.mostRecentMessageTimestamp.toString(Qt::ISODateWithMs)}
                                .join(QLatin1Char('|')));
        contacts.sort();
        return out + contacts;
    };

    TVXMessageArchivingCoreDataStorage memory(dir.filePath(QStringLiteral("unused.sqlite")));
    memory.setClock([this] { return clock; });
    for (const auto &batch : batches)
        memory.storeMessagesInBackground(batch, Me);
    for (const auto &batch : batches) {
        storage->storeMessagesInBackground(batch, Me);
        // The first batch alone: it is in the file before the others arrive.
        if (&batch == &batches.first())
            storage->waitForBackgroundWrites();
    }
    storage->waitForBackgroundWrites();
    const QStringList expected = rows(memory);
    EXPECT_EQ(rows(*storage).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    // What the repeats left out, in the reference rows.
    EXPECT_EQ(expected.filter(QStringLiteral("|live|")).size(), 4);
    EXPECT_EQ(expected.filter(QRegularExpression(QStringLiteral("^[^|]*\\|2003@localhost\\|a\\|"))).size(), 6);
    EXPECT_EQ(expected.filter(QStringLiteral("|hi|")).size(), 2);
    EXPECT_EQ(expected.filter(QString(40, QLatin1Char('x'))).size(), 2);
    EXPECT_EQ(expected.filter(QStringLiteral("|2004@localhost|upper|")).size(), 1);
    EXPECT_TRUE(expected.filter(QStringLiteral("too long")).isEmpty());
    EXPECT_EQ(expected.filter(QStringLiteral("|unstamped|")).size(), 1);
    EXPECT_TRUE(expected.filter(QStringLiteral("|unstamped|")).first().contains(Noon.toString(Qt::ISODateWithMs)));
}

} // namespace
