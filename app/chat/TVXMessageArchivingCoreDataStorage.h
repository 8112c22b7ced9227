#pragma once

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QXmppMessage.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DispatchQueue;
class QXmppMessage;
struct sqlite3;

// One archived chat message (a row of the archive).
struct ArchivedChatMessage {
    qint64 rowid = 0;
    QString streamBareJidStr; // the own account
    QString bareJidStr;       // the partner, or the room
    QString body;
    QDateTime timestamp; // the delay stamp, else the time of archiving (UTC)
    std::optional<bool> outgoing;
    QString type;   // the stanza's type ("chat", "groupchat", "tolvanex:infoline", ...)
    QString from;   // the stanza's sender as written (a room occupant's full JID in rooms)
    QString stanza; // the whole stanza as archived
    bool isComposing = false;

    // The record's object name as the de-duplication orders it ("p" and the row id).
    QString objectName() const { return QStringLiteral("p%1").arg(rowid); }
};

// The local chat archive: an SQLite file while archiving is kept (setPersistent(true)), an in-memory database
// while it is not; switching moves the rows between the two (SQLite's online backup, or an append when the file
// already holds an archive), and moving into the file removes duplicates. Starting with archiving off shows a copy
// of the archive the file kept. The kind follows the MessageArchiving setting: ChatModule::start chooses it, the chat
// controller's settingChanged() switches it.
//
// Every statement binds its values. Each commit emits changed() once. Main thread only: the database handle
// belongs to the thread that made the store; the worker thread of storeMessagesInBackground and the reader thread of
// readInBackground have their own.
class TVXMessageArchivingCoreDataStorage : public QObject {
    Q_OBJECT
public:
    // filePath: the SQLite file used while persistent. Starts in memory.
    explicit TVXMessageArchivingCoreDataStorage(const QString &filePath, QObject *parent = nullptr);
    ~TVXMessageArchivingCoreDataStorage() override;

    // The archive's file in the program's data folder.
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    bool isPersistent() const { return m_persistent; }
    // Follows the MessageArchiving setting: true moves into the file (then de-duplicates), false into memory.
    void setPersistent(bool persistent);
    void migrateToSQLiteStore();
    void migrateToInMemoryStore();
    // Copies the whole archive, page by page, into the SQLite file at path (replacing what it holds).
    bool backupTo(const QString &path);
    // Deletes the file and its "-shm" and "-wal" companions; rows loaded in memory stay.
    void destroyPersistentStore();
    // Hands back the pages that reads left in this connection's cache (nothing shows them any more); what is stored
    // stays. The bytes freed.
    int releaseMemory();
    // The bytes this connection's page cache holds now.
    qint64 cacheUsed() const;

    // The clock for unstamped messages (tests set one).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    // The time a message without a stamp is archived at: now, but later than the last such time. Two messages
    // that arrive in one millisecond are two, and the de-duplication (times compared to the millisecond) would
    // take them for one stored twice.
    QDateTime liveTime();

    // Archives a message stanza of the stream whose own bare JID is streamBareJid: a message row, or for a
    // chat-state notification the partner's typing record.
    void storeMessage(const QXmppMessage &message, bool outgoing, const QString &streamBareJid);
    // Whether an equal message (account, partner, direction unless in a room, body) lies within 60 s: the test for a
    // room's history, which a room sends again with every join.
    bool messageExistsInStorage(const QXmppMessage &message, bool outgoing, const QString &streamBareJid) const;
    // Adds a row as it is (info lines, file-transfer records); its row id, 0 on failure.
    qint64 insert(const ArchivedChatMessage &record);
    // Runs work in one transaction and reports one change.
    void transaction(const std::function<void()> &work);

    // Stores messages of the server archive's download that passed the archiving decision on the store's worker
    // thread, over its own connection to the archive's file, all queued batches in one transaction; a message the
    // store holds already is skipped: each one is matched with a row of its own (its server time, else the nearest
    // unmatched row within the duplicate window), so equal messages seconds apart stay apart. changed() follows on
    // this thread. Their rows (stanza text included) are made here,
    // so the worker only tests and writes. While the store is in memory they are stored here at once. Callers stay
    // on the main thread.
    struct PendingMessage {
        QXmppMessage message;
        bool outgoing = false;
    };
    void storeMessagesInBackground(const QList<PendingMessage> &messages, const QString &streamBareJid);
    // Blocks until the worker has stored every batch handed to it (migrations, backups and tests wait so).
    void waitForBackgroundWrites();

    // Removes duplicate contacts and messages (run after moving into the file).
    void deduplicate();

    // Readers. A date range is half open: from <= timestamp < to; an invalid bound is no bound.
    struct DateRange {
        QDateTime from;
        QDateTime to;
    };
    int messageCount(const QString &streamBareJid, const QString &bareJid, const DateRange &range = {}) const;
    // A message's place in its conversation: by time, then by row id.
    struct MessageKey {
        qint64 timestamp = 0; // ms since the epoch
        qint64 rowid = 0;
        bool operator==(const MessageKey &other) const = default;
    };
    static MessageKey keyOf(const ArchivedChatMessage &message) { return {message.timestamp.toMSecsSinceEpoch(), message.rowid}; }
    // A conversation's messages read by key through its index (typing records apart): up to limit messages just
    // before key (without one: the newest) or just after it (without one: the oldest), oldest first either way. Only
    // file-transfer records carry their stanza.
    QList<ArchivedChatMessage> messagesBefore(const QString &streamBareJid, const QString &bareJid,
                                              const std::optional<MessageKey> &key, int limit, const DateRange &range = {}) const;
    QList<ArchivedChatMessage> messagesAfter(const QString &streamBareJid, const QString &bareJid,
                                             const std::optional<MessageKey> &key, int limit, const DateRange &range = {}) const;
    // How many messages (typing records apart) lie from first to last, both included.
    int messageCountBetween(const QString &streamBareJid, const QString &bareJid, const MessageKey &first,
                            const MessageKey &last) const;
    // The partner's typing record within range, if there is one.
    std::optional<ArchivedChatMessage> typingRecord(const QString &streamBareJid, const QString &bareJid,
                                                    const DateRange &range = {}) const;
    // The senders (full JIDs) of a room's messages, by their first message's row id; typing records count.
    QStringList roomSenders(const QString &streamBareJid, const QString &roomJid) const;
    // The account's messages whose body contains text, ignoring case and diacritics (fold() on both sides).
    QList<ArchivedChatMessage> messagesContaining(const QString &streamBareJid, const QString &text, int limit) const;
    QList<ArchivedChatMessage> allMessages() const;
    struct Contact {
        qint64 rowid = 0;
        QString streamBareJidStr;
        QString bareJidStr;
        QDateTime mostRecentMessageTimestamp;
    };
    QList<Contact> contacts() const;
    // Adds a contact row as it is (tests of the de-duplication).
    qint64 insertContact(const Contact &contact);

    // Text as the archive compares it: compatibility decomposition, combining marks dropped, case folded. Every
    // connection of the store has it as the SQL function fold(text); longer inputs than MaxFoldBytes give NULL.
    static QString fold(const QString &text);
    static constexpr int MaxFoldBytes = 1 << 20;
    static constexpr int MaxSearchCharacters = 1000;

    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }

    // Runs read on the archive's reader thread over a connection of its own to the archive (to the file, or to the
    // memory archive without read locks), opened for the read and with fold(); then done on this thread. Reads run
    // one at a time. A read cancelled through the returned flag, or by a move between file and memory, stops at its
    // next step and done is not called. read touches only its connection and what it holds.
    using ReadCancel = std::shared_ptr<std::atomic<bool>>;
    ReadCancel readInBackground(std::function<void(sqlite3 *db)> read, std::function<void()> done);
    // Cancels the reads not yet done and waits until none runs.
    void cancelBackgroundReads();

signals:
    void changed();
    // A background batch was stored: how many of its messages were new.
    void backgroundMessagesStored(int stored);

private:
    // The memory archive (a fresh one) when memory, else the file.
    bool open(bool memory);
    bool createSchema(QSqlDatabase &db);
    bool registerFunctions(QSqlDatabase &db);
    // Runs work on a second connection to the archive's file.
    bool withFile(const std::function<bool(QSqlDatabase &)> &work);
    bool copyInto(const QString &connection, const QString &otherFile, bool fromOther);
    void commitChange();
    static ArchivedChatMessage recordOf(const QXmppMessage &message, bool outgoing, const QString &streamBareJid,
                                        const QString &partner, const QDateTime &now);
    static qint64 insertInto(const QSqlDatabase &db, const ArchivedChatMessage &record);
    static void touchContactIn(const QSqlDatabase &db, const QString &streamBareJid, const QString &bareJid,
                               const QDateTime &timestamp);
    static qint64 insertContactInto(const QSqlDatabase &db, const Contact &contact);
    // The partner's typing record, from the partner's address (from) as their messages are: it continues their group.
    void setComposing(const QString &streamBareJid, const QString &bareJid, bool composing, const QString &from = {});
    void deduplicateContacts();
    void deduplicateMessages();
    // Deletes the rows of table (contacts or messages) by id; one change when any.
    void deleteRows(const QString &table, const QList<qint64> &ids);

    class Worker;
    // A run of the writer thread is done: how many of the checked messages were new.
    void backgroundBatchDone(int stored, int checked);
    class StanzaWriter;

    std::unique_ptr<DispatchQueue> m_readQueue;
    QList<std::weak_ptr<std::atomic<bool>>> m_reads;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<StanzaWriter> m_stanzaWriter;
    QString m_filePath;
    QString m_connection;
    QString m_databaseName; // the file, or the memory archive's URI
    int m_memoryDatabases = 0;
    bool m_persistent = false;
    bool m_kindChosen = false;      // the first move (at the start) has run
    bool m_memoryHoldsFile = false; // in memory, with every row of the file as it is
    int m_transactionDepth = 0;
    bool m_changedInTransaction = false;
    std::function<QDateTime()> m_clock;
    std::atomic<qint64> m_lastLiveTime{0};
};
