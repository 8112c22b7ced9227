#include "TVXMessageArchivingCoreDataStorage.h"

#include "ChatConstants.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "Paths.h"
#include "TVXContactSearch.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QWaitCondition>
#include <QXmlStreamWriter>
#include <QXmppMessage.h>
#include <QXmppUtils.h>
#include <algorithm>
#include <cstdlib>
#include <sqlite3.h>

namespace {

constexpr const char *MessageColumns =
    "streamBareJidStr, bareJidStr, body, timestamp, outgoing, type, fromJid, stanza, isComposing";
// Every column a move between file and memory copies.
constexpr const char *CopiedMessageColumns =
    "streamBareJidStr, bareJidStr, body, timestamp, outgoing, type, fromJid, stanza, isComposing, serverTimestamp";

// serverTimestamp: the message's time in the server's archive, once a download brought it (ms since the epoch); a row
// that has one stands for that one archived message, a row without one for any copy of it within the window.
const char *const Schema[] = {
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, streamBareJidStr TEXT NOT NULL, bareJidStr TEXT NOT "
    "NULL, body TEXT, timestamp INTEGER NOT NULL, outgoing INTEGER, type TEXT, fromJid TEXT, stanza TEXT, isComposing "
    "INTEGER NOT NULL DEFAULT 0, serverTimestamp INTEGER)",
    "CREATE INDEX IF NOT EXISTS messages_conversation ON messages (streamBareJidStr, bareJidStr, timestamp)",
    "CREATE INDEX IF NOT EXISTS messages_timestamp ON messages (timestamp)",
    // The duplicate test's: one seek for account, partner and body, then the 60 s window.
    "CREATE INDEX IF NOT EXISTS messages_duplicates ON messages (streamBareJidStr, bareJidStr, body, timestamp)",
    "CREATE TABLE IF NOT EXISTS contacts (id INTEGER PRIMARY KEY, streamBareJidStr TEXT NOT NULL, bareJidStr TEXT NOT "
    "NULL, mostRecentMessageTimestamp INTEGER)",
    "CREATE INDEX IF NOT EXISTS contacts_partner ON contacts (bareJidStr)",
    // The typing records (one a conversation at most): found and removed without a walk through the conversation.
    "CREATE INDEX IF NOT EXISTS messages_typing ON messages (streamBareJidStr, bareJidStr, timestamp) WHERE isComposing = 1",
    // A room's senders: each one's first message found by one seek, however long the room's archive.
    "CREATE INDEX IF NOT EXISTS messages_room_senders ON messages (streamBareJidStr, bareJidStr, fromJid) WHERE type = "
    "'groupchat'",
};

QString stanzaXml(const QXmppMessage &message)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    message.toXml(&writer);
    return xml;
}

QVariant optionalBool(const std::optional<bool> &value)
{
    return value ? QVariant(int(*value)) : QVariant(QVariant::Int);
}

qint64 msecs(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

ArchivedChatMessage readMessage(const QSqlQuery &query)
{
    ArchivedChatMessage m;
    m.rowid = query.value(0).toLongLong();
    m.streamBareJidStr = query.value(1).toString();
    m.bareJidStr = query.value(2).toString();
    m.body = query.value(3).toString();
    m.timestamp = QDateTime::fromMSecsSinceEpoch(query.value(4).toLongLong(), Qt::UTC);
    if (!query.value(5).isNull())
        m.outgoing = query.value(5).toInt() != 0;
    m.type = query.value(6).toString();
    m.from = query.value(7).toString();
    m.stanza = query.value(8).toString();
    m.isComposing = query.value(9).toInt() != 0;
    return m;
}

// The sqlite3 handle behind a connection of the Qt driver; null when the driver is another one.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

void foldFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    if (!text || bytes > TVXMessageArchivingCoreDataStorage::MaxFoldBytes) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray folded = TVXMessageArchivingCoreDataStorage::fold(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(context, folded.constData(), folded.size(), SQLITE_TRANSIENT);
}

// Copies every page of from's main database over to's (SQLite's online backup).
bool backupDatabase(sqlite3 *from, sqlite3 *to)
{
    if (!from || !to)
        return false;
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        TVX_LOG_ERROR("Cannot copy the chat archive: {}", sqlite3_errmsg(to));
        return false;
    }
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE || finish != SQLITE_OK) {
        TVX_LOG_ERROR("Cannot copy the chat archive: {}", sqlite3_errstr(step != SQLITE_DONE ? step : finish));
        return false;
    }
    return true;
}

// Whether an equal message lies in the window: account, partner, body, from, to (and the direction unless in a room),
// through the index made for it.
QString duplicateSql(bool withDirection)
{
    return QStringLiteral("SELECT 1 FROM messages INDEXED BY messages_duplicates WHERE streamBareJidStr = ? AND "
                          "bareJidStr = ? AND body = ? AND timestamp >= ? AND timestamp <= ? %1 AND isComposing = 0 "
                          "LIMIT 1")
        .arg(withDirection ? QStringLiteral("AND outgoing = ?") : QString());
}

QString selectMessages()
{
    return QStringLiteral("SELECT id, %1 FROM messages ").arg(QLatin1String(MessageColumns));
}

// A statement on SQLite's own interface, for the writer thread's many rows: prepared once, values bound straight from
// the strings as the Qt driver binds them (UTF-16, a null string as NULL), so the rows are the same.
class Statement {
public:
    Statement(sqlite3 *db, const QString &sql)
    {
        if (db &&
            sqlite3_prepare_v3(db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_statement; }
    // text must outlive the next step().
    void bind(int index, const QString &text)
    {
        if (text.isNull())
            sqlite3_bind_null(m_statement, index);
        else
            sqlite3_bind_text16(m_statement, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_STATIC);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    // SQLITE_ROW, SQLITE_DONE or an error code; reset() before the next run.
    int step() { return sqlite3_step(m_statement); }
    // A column of the row step() reached.
    qint64 columnInt64(int column) const { return sqlite3_column_int64(m_statement, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace

// Writes message stanzas as stanzaXml() does, through one writer and one growing buffer kept for many stanzas (a new
// writer, and a text grown piece by piece, cost more than writing the message); each stanza is one exact copy.
class TVXMessageArchivingCoreDataStorage::StanzaWriter {
public:
    StanzaWriter() : m_writer(&m_xml) {}
    QString write(const QXmppMessage &message)
    {
        m_xml.resize(0);
        message.toXml(&m_writer);
        return QString(m_xml.constData(), m_xml.size());
    }

private:
    QString m_xml;
    QXmlStreamWriter m_writer;
};

TVXMessageArchivingCoreDataStorage::TVXMessageArchivingCoreDataStorage(const QString &filePath, QObject *parent)
    : QObject(parent), m_filePath(filePath),
      m_connection(QStringLiteral("chat-archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    open(true);
}

TVXMessageArchivingCoreDataStorage::~TVXMessageArchivingCoreDataStorage()
{
    cancelBackgroundReads();
    m_readQueue.reset();
    m_worker.reset();
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString TVXMessageArchivingCoreDataStorage::defaultFilePath()
{
    return QDir(Paths::dataDir()).filePath(QString::fromLatin1(ChatConstants::ArchiveFileName));
}

bool TVXMessageArchivingCoreDataStorage::open(bool memory)
{
    cancelBackgroundReads();
    // The memory archive is shared by name, so that the reader thread reaches it too; each is new.
    const QString databaseName =
        memory ? QStringLiteral("file:%1-memory-%2?mode=memory&cache=shared").arg(m_connection).arg(++m_memoryDatabases)
               : m_filePath;
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase old = database();
            old.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(databaseName);
    if (memory)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    m_databaseName = databaseName;
    if (!db.open()) {
        TVX_LOG_ERROR("Cannot open the chat archive {}: {}", databaseName, db.lastError().text());
        return false;
    }
    if (!registerFunctions(db))
        return false;
    if (!memory) {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    return createSchema(db);
}

int TVXMessageArchivingCoreDataStorage::releaseMemory()
{
    sqlite3 *handle = sqliteHandle(database());
    return handle ? sqlite3_db_release_memory(handle) : 0;
}

qint64 TVXMessageArchivingCoreDataStorage::cacheUsed() const
{
    int used = 0, highest = 0;
    sqlite3 *handle = sqliteHandle(database());
    return handle && sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) == SQLITE_OK ? used : 0;
}

QString TVXMessageArchivingCoreDataStorage::fold(const QString &text)
{
    // Searches fold alike everywhere: "Ärger" and "arger" match.
    return TVXContactSearch::folded(text);
}

bool TVXMessageArchivingCoreDataStorage::registerFunctions(QSqlDatabase &db)
{
    sqlite3 *handle = sqliteHandle(db);
    const int rc = handle ? sqlite3_create_function_v2(handle, "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                       &foldFunction, nullptr, nullptr, nullptr)
                          : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        TVX_LOG_ERROR("Cannot prepare the chat archive: no fold() ({})", sqlite3_errstr(rc));
        return false;
    }
    return true;
}

bool TVXMessageArchivingCoreDataStorage::createSchema(QSqlDatabase &db)
{
    QSqlQuery query(db);
    for (const char *statement : Schema) {
        if (!query.exec(QString::fromLatin1(statement))) {
            TVX_LOG_ERROR("Cannot prepare the chat archive: {}", query.lastError().text());
            return false;
        }
    }
    // An archive written before downloads were matched message by message.
    bool matched = false;
    if (query.exec(QStringLiteral("PRAGMA table_info(messages)")))
        while (query.next())
            matched = matched || query.value(1).toString() == QLatin1String("serverTimestamp");
    if (!matched && !query.exec(QStringLiteral("ALTER TABLE messages ADD COLUMN serverTimestamp INTEGER"))) {
        TVX_LOG_ERROR("Cannot prepare the chat archive: {}", query.lastError().text());
        return false;
    }
    return true;
}

void TVXMessageArchivingCoreDataStorage::setPersistent(bool persistent)
{
    if (persistent)
        migrateToSQLiteStore();
    else
        migrateToInMemoryStore();
}

// Copies every row between this connection's database and otherFile (attached for the copy).
bool TVXMessageArchivingCoreDataStorage::copyInto(const QString &connection, const QString &otherFile, bool fromOther)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("ATTACH DATABASE ? AS other"));
    query.addBindValue(otherFile);
    if (!query.exec()) {
        TVX_LOG_ERROR("Cannot attach {}: {}", otherFile, query.lastError().text());
        return false;
    }
    const QString source = fromOther ? QStringLiteral("other.") : QStringLiteral("main.");
    const QString target = fromOther ? QStringLiteral("main.") : QStringLiteral("other.");
    bool ok = db.transaction();
    const QString columns = QString::fromLatin1(CopiedMessageColumns);
    ok = ok &&
         query.exec(
             QStringLiteral("INSERT INTO %1messages (%3) SELECT %3 FROM %2messages ORDER BY id").arg(target, source, columns));
    ok = ok && query.exec(QStringLiteral("INSERT INTO %1contacts (streamBareJidStr, bareJidStr, "
                                         "mostRecentMessageTimestamp) SELECT streamBareJidStr, bareJidStr, "
                                         "mostRecentMessageTimestamp FROM %2contacts ORDER BY id")
                              .arg(target, source));
    ok = ok ? db.commit() : (db.rollback(), false);
    if (!ok)
        TVX_LOG_ERROR("Cannot copy the chat archive: {}", query.lastError().text());
    query.exec(QStringLiteral("DETACH DATABASE other"));
    return ok;
}

bool TVXMessageArchivingCoreDataStorage::withFile(const std::function<bool(QSqlDatabase &)> &work)
{
    const QString name = m_connection + QStringLiteral("-file");
    bool ok = false;
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        file.setDatabaseName(m_filePath);
        ok = file.open() && work(file);
        if (!ok && file.lastError().isValid())
            TVX_LOG_ERROR("Chat archive file {}: {}", m_filePath, file.lastError().text());
        file.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void TVXMessageArchivingCoreDataStorage::migrateToSQLiteStore()
{
    waitForBackgroundWrites();
    m_kindChosen = true;
    if (m_persistent)
        return;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    bool ok = false;
    if (!QFile::exists(m_filePath) || m_memoryHoldsFile) {
        // A new file, or the file the memory was loaded from (it holds nothing the memory lacks): the memory
        // database copied over it page by page.
        ok = withFile([&](QSqlDatabase &file) { return backupDatabase(sqliteHandle(database()), sqliteHandle(file)); }) &&
             open(false);
    } else {
        // An archive kept earlier: its schema first, then the rows held in memory appended to it.
        ok = withFile([&](QSqlDatabase &file) { return createSchema(file); }) && copyInto(m_connection, m_filePath, false) &&
             open(false);
    }
    if (!ok) {
        TVX_LOG_ERROR("Error migrating to SQLite store: {}", m_filePath);
    } else {
        m_persistent = true;
        m_memoryHoldsFile = false;
    }
    deduplicate();
    emit changed();
}

void TVXMessageArchivingCoreDataStorage::migrateToInMemoryStore()
{
    waitForBackgroundWrites();
    const bool first = !m_kindChosen;
    m_kindChosen = true;
    if (!m_persistent) {
        // In memory already. At the start, with archiving off, the archive kept in the file comes into memory as a
        // copy (the file stays as it is), as it does when archiving is switched off later.
        if (!first || !QFile::exists(m_filePath))
            return;
        if (withFile([&](QSqlDatabase &file) { return createSchema(file); }) && copyInto(m_connection, m_filePath, true))
            m_memoryHoldsFile = true;
        else
            TVX_LOG_ERROR("Error migrating to in memory store: {}", m_filePath);
        emit changed();
        return;
    }
    // The file's pages copied into a fresh memory database; the file stays on disk. The schema is made again for a
    // file that held none.
    bool ok = open(true);
    if (ok && QFile::exists(m_filePath)) {
        QSqlDatabase memory = database();
        ok = withFile([&](QSqlDatabase &file) { return backupDatabase(sqliteHandle(file), sqliteHandle(memory)); }) &&
             createSchema(memory);
    }
    if (!ok)
        TVX_LOG_ERROR("Error migrating to in memory store: {}", m_filePath);
    m_memoryHoldsFile = ok && QFile::exists(m_filePath);
    m_persistent = false;
    emit changed();
}

bool TVXMessageArchivingCoreDataStorage::backupTo(const QString &path)
{
    waitForBackgroundWrites();
    const QString name = m_connection + QStringLiteral("-backup");
    bool ok = false;
    {
        QSqlDatabase target = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        target.setDatabaseName(path);
        ok = target.open() && backupDatabase(sqliteHandle(database()), sqliteHandle(target));
        target.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void TVXMessageArchivingCoreDataStorage::destroyPersistentStore()
{
    waitForBackgroundWrites();
    if (m_persistent) {
        // Keep the rows: they move into memory first.
        migrateToInMemoryStore();
    }
    for (const QString &suffix : {QString(), QStringLiteral("-shm"), QStringLiteral("-wal")})
        QFile::remove(m_filePath + suffix);
    m_memoryHoldsFile = false;
}

void TVXMessageArchivingCoreDataStorage::commitChange()
{
    if (m_transactionDepth > 0)
        m_changedInTransaction = true;
    else
        emit changed();
}

void TVXMessageArchivingCoreDataStorage::transaction(const std::function<void()> &work)
{
    QSqlDatabase db = database();
    const bool outer = m_transactionDepth == 0;
    if (outer)
        db.transaction();
    ++m_transactionDepth;
    work();
    --m_transactionDepth;
    if (outer) {
        db.commit();
        if (m_changedInTransaction) {
            m_changedInTransaction = false;
            emit changed();
        }
    }
}

namespace {

// The partner of a message: the recipient of an outgoing one, the sender of an incoming one, bare.
QString partnerOf(const QXmppMessage &message, bool outgoing)
{
    return QXmppUtils::jidToBareJid(outgoing ? message.to() : message.from()).toLower();
}

} // namespace

bool TVXMessageArchivingCoreDataStorage::messageExistsInStorage(const QXmppMessage &message, bool outgoing,
                                                                const QString &streamBareJid) const
{
    const QDateTime date = message.stamp().isValid() ? message.stamp().toUTC() : now();
    const qint64 window = qint64(ChatConstants::DuplicateWindowSeconds) * 1000;
    QSqlQuery query(database());
    const bool room = message.type() == QXmppMessage::GroupChat;
    query.prepare(duplicateSql(!room));
    query.addBindValue(streamBareJid);
    query.addBindValue(partnerOf(message, outgoing));
    query.addBindValue(message.body());
    query.addBindValue(msecs(date) - window);
    query.addBindValue(msecs(date) + window);
    if (!room)
        query.addBindValue(int(outgoing));
    // A failed query counts as "does not exist".
    return query.exec() && query.next();
}

QDateTime TVXMessageArchivingCoreDataStorage::liveTime()
{
    // Only a burst is moved on (a millisecond a message); a clock set back by more is taken as it is.
    const qint64 at = msecs(now());
    const auto next = [at](qint64 last) { return at <= last && last - at < 1000 ? last + 1 : at; };
    qint64 last = m_lastLiveTime.load();
    while (!m_lastLiveTime.compare_exchange_weak(last, next(last))) {
    }
    return QDateTime::fromMSecsSinceEpoch(next(last), Qt::UTC);
}

ArchivedChatMessage TVXMessageArchivingCoreDataStorage::recordOf(const QXmppMessage &message, bool outgoing,
                                                                 const QString &streamBareJid, const QString &partner,
                                                                 const QDateTime &now)
{
    ArchivedChatMessage record;
    record.streamBareJidStr = streamBareJid;
    record.bareJidStr = partner;
    record.body = message.body().left(ChatConstants::MaxBodyCharacters);
    record.timestamp = message.stamp().isValid() ? message.stamp().toUTC() : now;
    record.outgoing = outgoing;
    record.type = message.type() == QXmppMessage::GroupChat ? QStringLiteral("groupchat") : QStringLiteral("chat");
    record.from = message.from().left(ChatConstants::MaxJidCharacters);
    record.stanza = stanzaXml(message);
    return record;
}

void TVXMessageArchivingCoreDataStorage::storeMessage(const QXmppMessage &message, bool outgoing, const QString &streamBareJid)
{
    const QString partner = partnerOf(message, outgoing);
    if (partner.isEmpty() || partner.size() > ChatConstants::MaxJidCharacters ||
        streamBareJid.size() > ChatConstants::MaxJidCharacters)
        return;
    transaction([&] {
        if (message.body().isEmpty()) {
            // A chat-state notification: the partner's typing record follows it.
            if (!outgoing && message.type() == QXmppMessage::Chat && message.state() != QXmppMessage::None)
                setComposing(streamBareJid, partner, message.state() == QXmppMessage::Composing, message.from());
            return;
        }
        if (!outgoing && message.type() == QXmppMessage::Chat)
            setComposing(streamBareJid, partner, false);
        insert(recordOf(message, outgoing, streamBareJid, partner, message.stamp().isValid() ? QDateTime() : liveTime()));
    });
}

// The store's writer thread: batches queue here; each wake-up stores everything queued in one transaction over a
// connection of its own, opened for that run (so a moved or deleted file is never held).
class TVXMessageArchivingCoreDataStorage::Worker : public QThread {
public:
    // A message as its row, made on the caller's thread: the writer thread only tests and writes.
    struct Row {
        QString partner;
        QString body; // whole, as the duplicate test compares it
        qint64 at;
        bool outgoing;
        bool room;
        QString from;
        QString stanza;
    };
    struct Batch {
        QVector<Row> rows;
        QString streamBareJid;
    };
    using Conversation = QPair<QString, QString>;
    Worker(TVXMessageArchivingCoreDataStorage *owner, const QString &connection) : m_owner(owner), m_connection(connection) {}
    ~Worker() override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stopping = true;
            m_wake.wakeAll();
        }
        wait();
    }
    void enqueue(Batch batch, const QString &file)
    {
        QMutexLocker lock(&m_mutex);
        m_file = file;
        m_queue.append(std::move(batch));
        if (!isRunning())
            start();
        m_wake.wakeAll();
    }
    void waitIdle()
    {
        QMutexLocker lock(&m_mutex);
        while (!m_queue.isEmpty() || m_busy)
            m_idle.wait(&m_mutex);
    }

protected:
    void run() override
    {
        for (;;) {
            QList<Batch> work;
            QString file;
            {
                QMutexLocker lock(&m_mutex);
                while (m_queue.isEmpty() && !m_stopping)
                    m_wake.wait(&m_mutex);
                if (m_queue.isEmpty())
                    return;
                work.swap(m_queue);
                file = m_file;
                m_busy = true;
            }
            storeWhileQueued(std::move(work), file);
            {
                QMutexLocker lock(&m_mutex);
                m_busy = false;
                m_idle.wakeAll();
            }
        }
    }

private:
    // Stores work, then whatever was queued for the same file meanwhile, over one connection (its page cache and
    // statements stay ready across the runs), one transaction a run; the connection closes once nothing is queued.
    void storeWhileQueued(QList<Batch> work, const QString &file)
    {
        const QString name = m_connection + QStringLiteral("-worker");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            bool open = db.open();
            if (open) {
                // As the store's own connection. In WAL mode NORMAL keeps the file consistent; a power cut may lose the
                // last run, which the next sync downloads again. A larger cache keeps the indexes in memory.
                QSqlQuery pragma(db);
                pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
                pragma.exec(QStringLiteral("PRAGMA cache_size=-16384"));
            } else {
                TVX_LOG_ERROR("Cannot open the chat archive {}: {}", file, db.lastError().text());
            }
            {
                RunStatements statements(sqliteHandle(db));
                if (open && !statements.isValid()) {
                    TVX_LOG_ERROR("Cannot archive chat messages: {}", sqlite3_errmsg(sqliteHandle(db)));
                    open = false;
                }
                for (;;) {
                    const int stored = open ? storeRun(db, statements, work) : 0;
                    int checked = 0;
                    for (const Batch &batch : work)
                        checked += batch.rows.size();
                    TVXMessageArchivingCoreDataStorage *owner = m_owner;
                    QMetaObject::invokeMethod(
                        owner, [owner, stored, checked] { owner->backgroundBatchDone(stored, checked); }, Qt::QueuedConnection);
                    QMutexLocker lock(&m_mutex);
                    if (m_queue.isEmpty() || m_file != file)
                        break;
                    work.clear();
                    work.swap(m_queue);
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

public:
    // The statements of a run on one connection, prepared once while it is open.
    struct RunStatements {
        explicit RunStatements(sqlite3 *db)
            : copies(db, copiesSql(true)), copiesInRoom(db, copiesSql(false)),
              anyInWindow(db, QStringLiteral("SELECT 1 FROM messages INDEXED BY messages_conversation WHERE "
                                             "streamBareJidStr = ? AND bareJidStr = ? AND timestamp >= ? AND timestamp "
                                             "<= ? AND isComposing = 0 LIMIT 1")),
              take(db, QStringLiteral("UPDATE messages SET serverTimestamp = ? WHERE id = ?")),
              insert(db, QStringLiteral("INSERT INTO messages (%1, serverTimestamp) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?)")
                             .arg(QLatin1String(MessageColumns)))
        {
        }
        bool isValid() const
        {
            return copies.isValid() && copiesInRoom.isValid() && anyInWindow.isValid() && take.isValid() && insert.isValid();
        }
        // The rows that may be copies of a downloaded message (account, partner, body, window, and the direction
        // unless in a room), nearest in time first: id, timestamp, serverTimestamp.
        static QString copiesSql(bool withDirection)
        {
            return QStringLiteral("SELECT id, timestamp, serverTimestamp FROM messages INDEXED BY messages_duplicates WHERE "
                                  "streamBareJidStr = ? AND bareJidStr = ? AND body = ? AND timestamp >= ? AND timestamp "
                                  "<= ? %1 AND isComposing = 0 ORDER BY abs(timestamp - ?), id")
                .arg(withDirection ? QStringLiteral("AND outgoing = ?") : QString());
        }
        Statement copies;
        Statement copiesInRoom;
        Statement anyInWindow;
        Statement take;
        Statement insert;
    };

    // Stores the downloaded messages of work in one transaction (begun here unless the caller holds one); how many
    // were new.
    //
    // A downloaded message is one the archive holds already when a row stands for it: the row that has its server
    // time, or the nearest row within the window that stands for no other archived message yet (a message that arrived
    // live, or one archived before rows kept their server time), which from then on stands for this one. So every
    // message of the download finds its own copy: two equal messages a few seconds apart are two, downloaded again
    // they add nothing.
    //
    // The test asks the file only where the file held rows of its conversation within the window around the run's
    // messages before the run; elsewhere the only possible copies are messages of this run, found by an in-memory
    // table of the run's rows.
    static int storeRun(QSqlDatabase &db, RunStatements &sql, const QList<Batch> &work, bool ownTransaction = true)
    {
        const qint64 window = qint64(ChatConstants::DuplicateWindowSeconds) * 1000;
        int count = 0;
        QHash<Conversation, QPair<qint64, qint64>> spans;
        for (const Batch &batch : work)
            for (const Row &row : batch.rows) {
                ++count;
                auto span = spans.find({batch.streamBareJid, row.partner});
                if (span == spans.end())
                    spans.insert({batch.streamBareJid, row.partner}, {row.at, row.at});
                else
                    *span = {std::min(span->first, row.at), std::max(span->second, row.at)};
            }

        // Immediate: the pre-run view of the file below holds until the commit.
        QSqlQuery begin(db);
        if (ownTransaction && !begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            TVX_LOG_ERROR("Cannot archive chat messages: {}", begin.lastError().text());
        QSet<Conversation> askFile;
        for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
            sql.anyInWindow.bind(1, it.key().first);
            sql.anyInWindow.bind(2, it.key().second);
            sql.anyInWindow.bind(3, it.value().first - window);
            sql.anyInWindow.bind(4, it.value().second + window);
            if (sql.anyInWindow.step() != SQLITE_DONE)
                askFile.insert(it.key());
            sql.anyInWindow.reset();
        }

        // The run's own rows by a hash of account, partner, body and time; equal hashes are compared in full.
        struct Written {
            const QString *streamBareJid;
            const Row *row;
        };
        QMultiHash<uint, Written> written;
        written.reserve(count);
        QHash<Conversation, qint64> touched;
        const QString chatType = QStringLiteral("chat");
        const QString roomType = QStringLiteral("groupchat");
        int stored = 0;
        for (const Batch &batch : work)
            for (const Row &row : batch.rows) {
                const Conversation conversation{batch.streamBareJid, row.partner};
                const bool checkedFile = askFile.contains(conversation);
                uint key = 0;
                if (checkedFile) {
                    if (takeCopy(db, sql, batch.streamBareJid, row))
                        continue;
                } else {
                    key = qHash(row.at, qHash(row.body, qHash(row.partner, qHash(batch.streamBareJid))));
                    bool found = false;
                    for (auto it = written.constFind(key); it != written.cend() && it.key() == key && !found; ++it) {
                        const Row &other = *it->row;
                        found = other.at == row.at && (row.room || other.outgoing == row.outgoing) && other.body == row.body &&
                                other.partner == row.partner && *it->streamBareJid == batch.streamBareJid;
                    }
                    if (found)
                        continue;
                }
                // The file's test compares the whole body with the stored one: a cut body matches nothing.
                const QString body = row.body.left(ChatConstants::MaxBodyCharacters);
                sql.insert.bind(1, batch.streamBareJid);
                sql.insert.bind(2, row.partner);
                sql.insert.bind(3, body);
                sql.insert.bind(4, row.at);
                sql.insert.bind(5, qint64(row.outgoing));
                sql.insert.bind(6, row.room ? roomType : chatType);
                sql.insert.bind(7, row.from);
                sql.insert.bind(8, row.stanza);
                sql.insert.bind(9, row.at);
                const int rc = sql.insert.step();
                sql.insert.reset();
                if (rc != SQLITE_DONE) {
                    TVX_LOG_ERROR("Cannot archive a chat message: {}", sqlite3_errmsg(sqliteHandle(db)));
                    continue;
                }
                ++stored;
                if (!checkedFile && body.size() == row.body.size())
                    written.insert(key, {&batch.streamBareJid, &row});
                auto newest = touched.find(conversation);
                if (newest == touched.end())
                    touched.insert(conversation, row.at);
                else
                    *newest = std::max(*newest, row.at);
            }
        for (auto it = touched.cbegin(); it != touched.cend(); ++it)
            touchContactIn(db, it.key().first, it.key().second, QDateTime::fromMSecsSinceEpoch(it.value(), Qt::UTC));
        if (ownTransaction && !db.commit())
            TVX_LOG_ERROR("Cannot archive chat messages: {}", db.lastError().text());
        return stored;
    }

private:
    // Whether a row of the file stands for the downloaded message row; a row that stood for none now stands for it.
    static bool takeCopy(QSqlDatabase &db, RunStatements &sql, const QString &streamBareJid, const Row &row)
    {
        const qint64 window = qint64(ChatConstants::DuplicateWindowSeconds) * 1000;
        Statement &copies = row.room ? sql.copiesInRoom : sql.copies;
        int index = 1;
        copies.bind(index++, streamBareJid);
        copies.bind(index++, row.partner);
        copies.bind(index++, row.body);
        copies.bind(index++, row.at - window);
        copies.bind(index++, row.at + window);
        if (!row.room)
            copies.bind(index++, qint64(row.outgoing));
        copies.bind(index++, row.at);
        std::optional<qint64> free;
        bool own = false;
        while (!own && copies.step() == SQLITE_ROW) {
            const qint64 id = copies.columnInt64(0);
            if (copies.isNull(2)) {
                if (!free)
                    free = id;
            } else {
                own = copies.columnInt64(2) == row.at;
            }
        }
        copies.reset();
        if (own)
            return true;
        if (!free)
            return false;
        sql.take.bind(1, row.at);
        sql.take.bind(2, *free);
        if (sql.take.step() != SQLITE_DONE)
            TVX_LOG_ERROR("Cannot archive chat messages: {}", sqlite3_errmsg(sqliteHandle(db)));
        sql.take.reset();
        return true;
    }

    TVXMessageArchivingCoreDataStorage *m_owner;
    QString m_connection;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    QList<Batch> m_queue;
    QString m_file;
    bool m_busy = false;
    bool m_stopping = false;
};

void TVXMessageArchivingCoreDataStorage::storeMessagesInBackground(const QList<PendingMessage> &messages,
                                                                   const QString &streamBareJid)
{
    if (messages.isEmpty() || streamBareJid.size() > ChatConstants::MaxJidCharacters)
        return;
    Worker::Batch batch{{}, streamBareJid};
    batch.rows.reserve(messages.size());
    if (!m_stanzaWriter)
        m_stanzaWriter = std::make_unique<StanzaWriter>();
    for (const PendingMessage &pending : messages) {
        const QXmppMessage &message = pending.message;
        QString partner = partnerOf(message, pending.outgoing);
        if (partner.isEmpty() || partner.size() > ChatConstants::MaxJidCharacters || message.body().isEmpty())
            continue;
        batch.rows.append({std::move(partner), message.body(),
                           msecs(message.stamp().isValid() ? message.stamp().toUTC() : liveTime()), pending.outgoing,
                           message.type() == QXmppMessage::GroupChat, message.from().left(ChatConstants::MaxJidCharacters),
                           m_stanzaWriter->write(message)});
    }
    if (!m_persistent) {
        // In memory at once, by the worker's rules.
        int stored = 0;
        transaction([&, site = TVX_LOG_SITE] {
            QSqlDatabase db = database();
            Worker::RunStatements statements(sqliteHandle(db));
            if (!statements.isValid()) {
                site.logError("Cannot archive chat messages: {}", sqlite3_errmsg(sqliteHandle(db)));
                return;
            }
            stored = Worker::storeRun(db, statements, {batch}, false);
            if (stored > 0)
                commitChange();
        });
        emit backgroundMessagesStored(stored);
        return;
    }
    if (!m_worker)
        m_worker = std::make_unique<Worker>(this, m_connection);
    m_worker->enqueue(std::move(batch), m_filePath);
}

void TVXMessageArchivingCoreDataStorage::waitForBackgroundWrites()
{
    if (m_worker)
        m_worker->waitIdle();
}

void TVXMessageArchivingCoreDataStorage::backgroundBatchDone(int stored, int checked)
{
    TVX_LOG_DEBUG("Chat archive download: {} messages checked on the writer thread, {} of them new.", checked, stored);
    if (stored > 0)
        emit changed();
    emit backgroundMessagesStored(stored);
}

qint64 TVXMessageArchivingCoreDataStorage::insert(const ArchivedChatMessage &record)
{
    qint64 rowid = 0;
    transaction([&] {
        rowid = insertInto(database(), record);
        if (rowid > 0)
            commitChange();
    });
    return rowid;
}

qint64 TVXMessageArchivingCoreDataStorage::insertInto(const QSqlDatabase &db, const ArchivedChatMessage &record)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO messages (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(QLatin1String(MessageColumns)));
    query.addBindValue(record.streamBareJidStr);
    query.addBindValue(record.bareJidStr);
    query.addBindValue(record.body);
    query.addBindValue(msecs(record.timestamp));
    query.addBindValue(optionalBool(record.outgoing));
    query.addBindValue(record.type);
    query.addBindValue(record.from);
    query.addBindValue(record.stanza);
    query.addBindValue(int(record.isComposing));
    if (!query.exec()) {
        TVX_LOG_ERROR("Cannot archive a chat message: {}", query.lastError().text());
        return 0;
    }
    const qint64 rowid = query.lastInsertId().toLongLong();
    if (!record.isComposing)
        touchContactIn(db, record.streamBareJidStr, record.bareJidStr, record.timestamp);
    return rowid;
}

void TVXMessageArchivingCoreDataStorage::touchContactIn(const QSqlDatabase &db, const QString &streamBareJid,
                                                        const QString &bareJid, const QDateTime &timestamp)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE contacts SET mostRecentMessageTimestamp = max(coalesce("
                                 "mostRecentMessageTimestamp, 0), ?) WHERE streamBareJidStr = ? AND bareJidStr = ?"));
    query.addBindValue(msecs(timestamp));
    query.addBindValue(streamBareJid);
    query.addBindValue(bareJid);
    if (query.exec() && query.numRowsAffected() > 0)
        return;
    insertContactInto(db, Contact{0, streamBareJid, bareJid, timestamp});
}

qint64 TVXMessageArchivingCoreDataStorage::insertContact(const Contact &contact)
{
    const qint64 rowid = insertContactInto(database(), contact);
    if (rowid > 0)
        commitChange();
    return rowid;
}

qint64 TVXMessageArchivingCoreDataStorage::insertContactInto(const QSqlDatabase &db, const Contact &contact)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO contacts (streamBareJidStr, bareJidStr, mostRecentMessageTimestamp) VALUES (?, ?, ?)"));
    query.addBindValue(contact.streamBareJidStr);
    query.addBindValue(contact.bareJidStr);
    query.addBindValue(contact.mostRecentMessageTimestamp.isValid() ? QVariant(msecs(contact.mostRecentMessageTimestamp))
                                                                    : QVariant(QVariant::LongLong));
    return query.exec() ? query.lastInsertId().toLongLong() : 0;
}

void TVXMessageArchivingCoreDataStorage::setComposing(const QString &streamBareJid, const QString &bareJid, bool composing,
                                                      const QString &from)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM messages INDEXED BY messages_typing WHERE isComposing = 1 AND "
                                 "streamBareJidStr = ? AND bareJidStr = ?"));
    query.addBindValue(streamBareJid);
    query.addBindValue(bareJid);
    query.exec();
    const bool removed = query.numRowsAffected() > 0;
    if (composing) {
        ArchivedChatMessage record;
        record.streamBareJidStr = streamBareJid;
        record.bareJidStr = bareJid;
        record.timestamp = now();
        record.type = QStringLiteral("chat");
        record.from = from.left(ChatConstants::MaxJidCharacters);
        record.isComposing = true;
        insert(record);
    } else if (removed) {
        commitChange();
    }
}

namespace {

QString rangeCondition(const TVXMessageArchivingCoreDataStorage::DateRange &range)
{
    QString condition;
    if (range.from.isValid())
        condition += QStringLiteral(" AND timestamp >= ?");
    if (range.to.isValid())
        condition += QStringLiteral(" AND timestamp < ?");
    return condition;
}

void bindRange(QSqlQuery &query, const TVXMessageArchivingCoreDataStorage::DateRange &range)
{
    if (range.from.isValid())
        query.addBindValue(msecs(range.from));
    if (range.to.isValid())
        query.addBindValue(msecs(range.to));
}

} // namespace

int TVXMessageArchivingCoreDataStorage::messageCount(const QString &streamBareJid, const QString &bareJid,
                                                     const DateRange &range) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT count(*) FROM messages WHERE streamBareJidStr = ? AND bareJidStr = ?") +
                  rangeCondition(range));
    query.addBindValue(streamBareJid);
    query.addBindValue(bareJid);
    bindRange(query, range);
    return query.exec() && query.next() ? query.value(0).toInt() : 0;
}

namespace {

// The columns of the conversation readers: the stanza only for file-transfer records.
QString selectConversationRows()
{
    return QStringLiteral("SELECT id, streamBareJidStr, bareJidStr, body, timestamp, outgoing, type, fromJid, CASE WHEN "
                          "type = '%1' THEN stanza END, isComposing FROM messages ")
        .arg(QLatin1String(ChatConstants::FileTransferType));
}

QList<ArchivedChatMessage> readAll(QSqlQuery &query)
{
    QList<ArchivedChatMessage> rows;
    if (!query.exec()) {
        TVX_LOG_ERROR("Cannot read the chat archive: {}", query.lastError().text());
        return rows;
    }
    while (query.next()) {
        ArchivedChatMessage m = readMessage(query);
        // A conversation's rows repeat their account, partner, type and sender: one copy of each, shared.
        if (!rows.isEmpty()) {
            const ArchivedChatMessage &previous = rows.constLast();
            for (auto field : {&ArchivedChatMessage::streamBareJidStr, &ArchivedChatMessage::bareJidStr,
                               &ArchivedChatMessage::type, &ArchivedChatMessage::from})
                if (m.*field == previous.*field)
                    m.*field = previous.*field;
        }
        rows.append(std::move(m));
    }
    return rows;
}

// Up to limit messages on one side of key (or from that end), through the conversation index in its order.
QList<ArchivedChatMessage> conversationRows(const QSqlDatabase &db, const QString &streamBareJid, const QString &bareJid,
                                            const std::optional<TVXMessageArchivingCoreDataStorage::MessageKey> &key, bool before,
                                            int limit, const TVXMessageArchivingCoreDataStorage::DateRange &range)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString side = before ? QStringLiteral("<") : QStringLiteral(">");
    query.prepare(selectConversationRows() +
                  QStringLiteral("INDEXED BY messages_conversation WHERE streamBareJidStr = ? AND bareJidStr = ? AND "
                                 "isComposing = 0") +
                  rangeCondition(range) +
                  (key ? QStringLiteral(" AND timestamp %1= ? AND (timestamp %1 ? OR id %1 ?)").arg(side) : QString()) +
                  (before ? QStringLiteral(" ORDER BY timestamp DESC, id DESC LIMIT ?")
                          : QStringLiteral(" ORDER BY timestamp, id LIMIT ?")));
    query.addBindValue(streamBareJid);
    query.addBindValue(bareJid);
    bindRange(query, range);
    if (key) {
        query.addBindValue(key->timestamp);
        query.addBindValue(key->timestamp);
        query.addBindValue(key->rowid);
    }
    query.addBindValue(limit);
    QList<ArchivedChatMessage> rows = readAll(query);
    if (before)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

} // namespace

QList<ArchivedChatMessage> TVXMessageArchivingCoreDataStorage::messagesBefore(const QString &streamBareJid,
                                                                              const QString &bareJid,
                                                                              const std::optional<MessageKey> &key, int limit,
                                                                              const DateRange &range) const
{
    return conversationRows(database(), streamBareJid, bareJid, key, true, limit, range);
}

QList<ArchivedChatMessage> TVXMessageArchivingCoreDataStorage::messagesAfter(const QString &streamBareJid, const QString &bareJid,
                                                                             const std::optional<MessageKey> &key, int limit,
                                                                             const DateRange &range) const
{
    return conversationRows(database(), streamBareJid, bareJid, key, false, limit, range);
}

int TVXMessageArchivingCoreDataStorage::messageCountBetween(const QString &streamBareJid, const QString &bareJid,
                                                            const MessageKey &first, const MessageKey &last) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT count(*) FROM messages INDEXED BY messages_conversation WHERE streamBareJidStr = "
                                 "? AND bareJidStr = ? AND isComposing = 0 AND timestamp >= ? AND (timestamp > ? OR id >= "
                                 "?) AND timestamp <= ? AND (timestamp < ? OR id <= ?)"));
    query.addBindValue(streamBareJid);
    query.addBindValue(bareJid);
    query.addBindValue(first.timestamp);
    query.addBindValue(first.timestamp);
    query.addBindValue(first.rowid);
    query.addBindValue(last.timestamp);
    query.addBindValue(last.timestamp);
    query.addBindValue(last.rowid);
    return query.exec() && query.next() ? query.value(0).toInt() : 0;
}

std::optional<ArchivedChatMessage> TVXMessageArchivingCoreDataStorage::typingRecord(const QString &streamBareJid,
                                                                                    const QString &bareJid,
                                                                                    const DateRange &range) const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(selectConversationRows() +
                  QStringLiteral("INDEXED BY messages_typing WHERE streamBareJidStr = ? AND bareJidStr = ? AND "
                                 "isComposing = 1") +
                  rangeCondition(range) + QStringLiteral(" ORDER BY timestamp DESC, id DESC LIMIT 1"));
    query.addBindValue(streamBareJid);
    query.addBindValue(bareJid);
    bindRange(query, range);
    const QList<ArchivedChatMessage> rows = readAll(query);
    return rows.isEmpty() ? std::nullopt : std::optional<ArchivedChatMessage>(rows.first());
}

QStringList TVXMessageArchivingCoreDataStorage::roomSenders(const QString &streamBareJid, const QString &roomJid) const
{
    // Sender by sender through the index: the room's first entry (a missing sender sorts first), then each time the
    // first entry past the sender before. A sender's entries are in row order, so each is found at its first message.
    const QString select = QStringLiteral("SELECT fromJid, id FROM messages INDEXED BY messages_room_senders WHERE "
                                          "streamBareJidStr = ? AND bareJidStr = ? AND type = 'groupchat'");
    const QString order = QStringLiteral(" ORDER BY fromJid, id LIMIT 1");
    const auto prepared = [&](const QString &condition) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        query.prepare(select + condition + order);
        query.bindValue(0, streamBareJid);
        query.bindValue(1, roomJid);
        return query;
    };
    QSqlQuery first = prepared({});
    QSqlQuery afterMissing = prepared(QStringLiteral(" AND fromJid >= ''"));
    QSqlQuery next = prepared(QStringLiteral(" AND fromJid > ?"));
    QList<std::pair<qint64, QString>> senders;
    for (QSqlQuery *query = &first; query->exec() && query->next();) {
        const QVariant sender = query->value(0);
        senders.append({query->value(1).toLongLong(), sender.toString()});
        if (sender.isNull()) {
            query = &afterMissing;
        } else {
            next.bindValue(2, sender);
            query = &next;
        }
    }
    std::sort(senders.begin(), senders.end());
    QStringList ordered;
    for (const auto &sender : std::as_const(senders))
        ordered.append(sender.second);
    return ordered;
}

QList<ArchivedChatMessage> TVXMessageArchivingCoreDataStorage::messagesContaining(const QString &streamBareJid,
                                                                                  const QString &text, int limit) const
{
    QList<ArchivedChatMessage> rows;
    if (text.isEmpty() || text.size() > MaxSearchCharacters)
        return rows;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(selectMessages() + QStringLiteral("WHERE streamBareJidStr = ? AND isComposing = 0 AND "
                                                    "instr(fold(body), fold(?)) > 0 ORDER BY timestamp, id LIMIT ?"));
    query.addBindValue(streamBareJid);
    query.addBindValue(text);
    query.addBindValue(limit);
    if (query.exec())
        while (query.next())
            rows.append(readMessage(query));
    else
        TVX_LOG_ERROR("Cannot search the chat archive: {}", query.lastError().text());
    return rows;
}

QList<ArchivedChatMessage> TVXMessageArchivingCoreDataStorage::allMessages() const
{
    QList<ArchivedChatMessage> rows;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (query.exec(selectMessages() + QStringLiteral("ORDER BY id")))
        while (query.next())
            rows.append(readMessage(query));
    return rows;
}

QList<TVXMessageArchivingCoreDataStorage::Contact> TVXMessageArchivingCoreDataStorage::contacts() const
{
    QList<Contact> rows;
    QSqlQuery query(database());
    if (query.exec(QStringLiteral("SELECT id, streamBareJidStr, bareJidStr, mostRecentMessageTimestamp FROM contacts "
                                  "ORDER BY id")))
        while (query.next())
            rows.append(
                {query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                 query.value(3).isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(query.value(3).toLongLong(), Qt::UTC)});
    return rows;
}

TVXMessageArchivingCoreDataStorage::ReadCancel
TVXMessageArchivingCoreDataStorage::readInBackground(std::function<void(sqlite3 *db)> read, std::function<void()> done)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_reads.erase(std::remove_if(m_reads.begin(), m_reads.end(), [](const auto &r) { return r.expired(); }), m_reads.end());
    m_reads.append(cancelled);
    if (!m_readQueue)
        m_readQueue = std::make_unique<DispatchQueue>(QStringLiteral("com.tolvanex.chatArchiveReader"));
    const QByteArray name = m_databaseName.toUtf8();
    const bool memory = !m_persistent;
    m_readQueue->async([this, cancelled, name, memory, read = std::move(read), done = std::move(done), site = TVX_LOG_SITE] {
        if (*cancelled)
            return;
        sqlite3 *db = nullptr;
        const int flags = (memory ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(name.constData(), &db, flags, nullptr) == SQLITE_OK &&
            sqlite3_create_function_v2(db, "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &foldFunction, nullptr,
                                       nullptr, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            // The memory archive is shared with the store's connection: reading takes no locks from its writes.
            if (memory)
                sqlite3_exec(db, "PRAGMA read_uncommitted = 1", nullptr, nullptr, nullptr);
            // A cancelled read stops at its next steps.
            sqlite3_progress_handler(
                db, 1000, [](void *flag) { return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0; }, cancelled.get());
            read(db);
        } else {
            site.logError("Cannot read the chat archive: {}", db ? sqlite3_errmsg(db) : "no connection");
        }
        sqlite3_close(db);
        // The store outlives its reads: its end cancels them and waits for this thread.
        QMetaObject::invokeMethod(
            this,
            [cancelled, done] {
                if (!*cancelled)
                    done();
            },
            Qt::QueuedConnection);
    });
    return cancelled;
}

void TVXMessageArchivingCoreDataStorage::cancelBackgroundReads()
{
    for (const auto &read : std::as_const(m_reads))
        if (const auto cancelled = read.lock())
            *cancelled = true;
    m_reads.clear();
    if (m_readQueue)
        m_readQueue->sync([] {});
}

namespace {

// The de-duplication's walk: each row (in order) is compared with the survivor before it; of two duplicates the current
// one survives when currentWins says so, else it goes. The ids of the rows to delete.
template <typename Row, typename Same, typename CurrentWins>
QList<qint64> duplicatesToDelete(const QList<Row> &rows, Same same, CurrentWins currentWins)
{
    QList<qint64> doomed;
    for (int i = 1, survivor = 0; i < rows.size(); ++i) {
        const Row &current = rows[i];
        const Row &kept = rows[survivor];
        if (!same(current, kept)) {
            survivor = i;
        } else if (currentWins(current, kept)) {
            doomed.append(kept.rowid);
            survivor = i;
        } else {
            doomed.append(current.rowid);
        }
    }
    return doomed;
}

} // namespace

// Duplicates are found by a grouped count: only values that occur twice or more are loaded. Each record is compared
// with the survivor before it in the sorted order; records equal in every compared field are sorted side by side, so
// another partner's record at the same time never stands between two copies (as it did for every shared time once
// the file's rows had come back from memory).
void TVXMessageArchivingCoreDataStorage::deduplicate()
{
    transaction([&] {
        deduplicateContacts();
        deduplicateMessages();
    });
}

void TVXMessageArchivingCoreDataStorage::deleteRows(const QString &table, const QList<qint64> &ids)
{
    QSqlQuery remove(database());
    remove.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table));
    for (qint64 id : ids) {
        remove.addBindValue(id);
        remove.exec();
    }
    if (!ids.isEmpty())
        commitChange();
}

void TVXMessageArchivingCoreDataStorage::deduplicateContacts()
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT id, streamBareJidStr, bareJidStr, mostRecentMessageTimestamp FROM contacts WHERE bareJidStr IN "
            "(SELECT bareJidStr FROM contacts GROUP BY bareJidStr HAVING count(*) >= 2) ORDER BY bareJidStr, "
            "streamBareJidStr, id"))) {
        TVX_LOG_ERROR("Error deduplicating contact entities: {}", query.lastError().text());
        return;
    }
    QList<Contact> rows;
    while (query.next())
        rows.append(
            {query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
             query.value(3).isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(query.value(3).toLongLong(), Qt::UTC)});
    deleteRows(QStringLiteral("contacts"), duplicatesToDelete(
                                               rows,
                                               [](const Contact &a, const Contact &b) {
                                                   return a.bareJidStr == b.bareJidStr &&
                                                          a.streamBareJidStr == b.streamBareJidStr;
                                               },
                                               // The later most recent message wins; on equal times the earlier record stays.
                                               [](const Contact &current, const Contact &kept) {
                                                   return current.mostRecentMessageTimestamp > kept.mostRecentMessageTimestamp;
                                               }));
}

void TVXMessageArchivingCoreDataStorage::deduplicateMessages()
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(selectMessages() +
                    QStringLiteral("WHERE timestamp IN (SELECT timestamp FROM messages GROUP BY timestamp HAVING count(*) >= "
                                   "2) ORDER BY timestamp, streamBareJidStr, bareJidStr, outgoing, body, id"))) {
        TVX_LOG_ERROR("Error deduplicating message entities: {}", query.lastError().text());
        return;
    }
    QList<ArchivedChatMessage> rows;
    while (query.next())
        rows.append(readMessage(query));
    deleteRows(QStringLiteral("messages"), duplicatesToDelete(
                                               rows,
                                               [](const ArchivedChatMessage &a, const ArchivedChatMessage &b) {
                                                   return a.timestamp == b.timestamp &&
                                                          a.streamBareJidStr == b.streamBareJidStr &&
                                                          a.bareJidStr == b.bareJidStr && a.outgoing == b.outgoing &&
                                                          a.body == b.body;
                                               },
                                               // By the records' names as strings: "p10" sorts before "p9" and goes.
                                               [](const ArchivedChatMessage &current, const ArchivedChatMessage &kept) {
                                                   return !(current.objectName() < kept.objectName());
                                               }));
}
