/*
 * Fills the chat history's list from the local archive and points the message model at the
 * selected conversation and day. Filter setters, archive writes, account changes and the window's
 * showing or hiding all lead to filter, which gives up a running read and starts another in the
 * background. There readRows groups messages into rows by partner or room and local day; showRows
 * then puts them into the list model, carries the selection over and emits entriesChanged. The
 * model holds the whole result but shows it in pages, and works out names when they are asked for.
 * m_read is the flag of the running read, set to true to give it up.
 */
#include "TVXChatHistoryWindowController.h"

#include "ChatConstants.h"
#include "ChatMessagesModel.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "TVXChatWindowController.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QXmppClient.h>
#include <QXmppRosterManager.h>
#include <QXmppUtils.h>
#include <algorithm>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace {

// The domain's beginning alone decides, so a stored JID can be judged without the roster or the
// message's type.
bool isRoom(const QString &jid)
{
    return QXmppUtils::jidToDomain(jid).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix));
}

// The sender a room message's resource names: the JID in "name <jid>", else the resource itself.
QString roomSender(const QString &fromJid)
{
    const QString resource = QXmppUtils::jidToResource(fromJid);
    // A message from the room itself has no resource. The empty result tells callers to leave it
    // out.
    if (resource.isEmpty())
        return {};
    const auto [name, jid] = TVXChatWindowController::nameAndJabberID(resource);
    Q_UNUSED(name);
    // The bare, lower-case form makes one sender out of several devices or spellings and can be
    // compared with the user's own JID. A plain nickname is kept as written.
    return jid && !jid->isEmpty() ? QXmppUtils::jidToBareJid(*jid).toLower() : resource;
}

qint64 msecs(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

using Row = ChatHistoryListModel::Row;

// One partner (or room sender) on one local day, with its first message, as the reader finds them.
struct Group {
    QString JID;
    QString sender; // a room message's sender as archived; empty for one-to-one messages
    // A Julian day number, as LocalDays::dayOf gives it.
    qint64 day = 0;
    // Milliseconds since the epoch of the earliest message found so far.
    qint64 first = 0;
    // Decides between messages of the same millisecond, so the order does not depend on how the
    // table was read.
    qint64 firstRowid = 0;
};

// The sender stays as archived, without parsing. Parsing it happens once per group afterwards
// instead of once per message.
struct GroupKey {
    QString JID;
    QString sender;
    qint64 day;
    bool operator==(const GroupKey &other) const = default;
};

// The three parts are chained through the seed; it has to cover fields that the equality compares,
// or equal keys could be missed.
uint qHash(const GroupKey &key, uint seed = 0)
{
    return ::qHash(key.JID, ::qHash(key.sender, ::qHash(key.day, seed)));
}

QString columnText(sqlite3_stmt *statement, int column)
{
    // SQLite owns this buffer and may reuse it at the next step, so the text is copied into the
    // QString. The length comes in bytes: 10 bytes are 5 characters. NULL gives an empty string.
    const auto *text = static_cast<const QChar *>(sqlite3_column_text16(statement, column));
    return text ? QString(text, sqlite3_column_bytes16(statement, column) / int(sizeof(QChar))) : QString();
}

// The local day of a moment, worked out on any thread by the system's time zone of its own: never through the C
// library's local time, whose one lock the main thread takes to show every date (a reader holding it for a million
// rows kept the main thread waiting, for as long as the reader's thread was off its processor).
class LocalDays {
public:
    // Made on the main thread.
    LocalDays() : m_zone(QTimeZone::systemTimeZone()), m_offsetNow(QDateTime::currentDateTime().offsetFromUtc()) {}
    // The Julian day of the local date at msecs since the epoch.
    qint64 dayOf(qint64 msecs) const
    {
        // The offset is that of the given moment, so summer and winter messages each get their
        // proper day. It is in seconds, hence the factor below.
        const int offset = m_zone.isValid() ? m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)) : m_offsetNow;
        const qint64 local = msecs + qint64(offset) * 1000;
        constexpr qint64 Day = 86400000;
        constexpr qint64 EpochJulianDay = 2440588;
        // Division has to round down, but C++ rounds towards zero. Local time 0 gives day 2440588;
        // -1 gives (-1 - 86400000 + 1) / 86400000 = -1 and so 2440587, where a plain division
        // would stay on 2440588.
        return EpochJulianDay + (local >= 0 ? local / Day : (local - Day + 1) / Day);
    }

private:
    QTimeZone m_zone;
    // Used when the system's time zone is not valid; in seconds, taken when the object was made.
    int m_offsetNow;
};

// The history's rows on the reader thread: the rows of sql (id, bareJidStr, whether a room message, fromJid,
// timestamp) grouped by partner or room sender and local day, each group dated by its first row; then one entry per
// partner (or room) and day in the order of their first groups, a room's entry naming its senders but own. The local
// day is worked out once per quarter hour (every zone's offset is a multiple of it). None when the read failed.
std::optional<QVector<Row>> readRows(sqlite3 *db, const QString &sql, const QVariantList &values, const QString &own,
                                     const LocalDays &days)
{
    QVector<Group> groups;
    sqlite3_stmt *statement = nullptr;
    // On failure SQLite leaves the statement null, so there is nothing to finalize.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        TVX_LOG_ERROR("Cannot read the chat history: {}", sqlite3_errmsg(db));
        return std::nullopt;
    }
    // SQLite counts parameters from 1, the list from 0. Strings are bound as UTF-16 with their
    // length in bytes; other values are bound as 64-bit integers.
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].userType() == QMetaType::QString) {
            const QString text = values[i].toString();
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the local
            // string ends with this pass of the loop.
            sqlite3_bind_text16(statement, i + 1, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement, i + 1, values[i].toLongLong());
        }
    }
    constexpr qint64 Quarter = 15 * 60 * 1000;
    QHash<qint64, qint64> dayOfQuarter;
    QHash<GroupKey, int> indexOf;
    // One copy of each JID for all its groups and entries.
    QSet<QString> jids;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const qint64 rowid = sqlite3_column_int64(statement, 0);
        const bool room = sqlite3_column_int(statement, 2) != 0;
        const qint64 at = sqlite3_column_int64(statement, 4);
        // Rounds down before the epoch as well. 1000000 falls into quarter 1, which starts at
        // 900000; -1 falls into quarter -1, not 0.
        const qint64 quarter = at >= 0 ? at / Quarter : (at - Quarter + 1) / Quarter;
        auto day = dayOfQuarter.constFind(quarter);
        if (day == dayOfQuarter.constEnd())
            day = dayOfQuarter.insert(quarter, days.dayOf(quarter * Quarter));
        // In one-to-one chats the sender is left empty, so both directions of a conversation fall
        // into one group.
        GroupKey key{columnText(statement, 1), room ? columnText(statement, 3) : QString(), *day};
        const auto found = indexOf.constFind(key);
        if (found == indexOf.constEnd()) {
            // The index is stored before the append, while size() is still the place the new group
            // will get.
            indexOf.insert(key, groups.size());
            groups.append({*jids.insert(key.JID), key.sender, key.day, at, rowid});
            continue;
        }
        Group &group = groups[*found];
        // The query has no ORDER BY, so the earliest message is kept as a running minimum. If
        // rowid 9 comes first and rowid 3 follows with the same time, 3 replaces it.
        if (at < group.first || (at == group.first && rowid < group.firstRowid)) {
            group.first = at;
            group.firstRowid = rowid;
        }
    }
    // Anything but SQLITE_DONE means the groups are incomplete, and they are dropped. An
    // interrupted read was given up on purpose and is not logged as an error.
    if (rc != SQLITE_DONE) {
        if (rc != SQLITE_INTERRUPT)
            TVX_LOG_ERROR("Cannot read the chat history: {}", sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    sqlite3_finalize(statement);
    // The pass below relies on this order: the first group met for a partner and day dates the
    // entry, and a room's senders are added in the order they first wrote.
    std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        return a.first != b.first ? a.first < b.first : a.firstRowid < b.firstRowid;
    });

    QVector<Row> rows;
    QHash<std::pair<QString, qint64>, int> byJidAndDay;
    for (const Group &group : std::as_const(groups)) {
        const std::pair<QString, qint64> key{group.JID, group.day};
        const auto found = byJidAndDay.constFind(key);
        if (isRoom(group.JID)) {
            const QString sender = roomSender(group.sender);
            // The user's own groups make no entry. A day on which nobody else wrote in a room is
            // therefore not listed, and other days are dated by the first message of someone else.
            if (sender.isEmpty() || sender == own)
                continue;
            if (found != byJidAndDay.constEnd()) {
                QStringList &senders = rows[*found].senders;
                // Different archived resources can lead to the same sender, for instance one
                // person under two nicknames that carry the same JID.
                if (!senders.contains(sender))
                    senders.append(sender);
                continue;
            }
            rows.append({group.first, group.day, group.JID, {sender}});
        } else {
            // Several groups can share this key when group chat messages are filed under a JID
            // that isRoom does not take for a room. The earliest one stands.
            if (found != byJidAndDay.constEnd())
                continue;
            rows.append({group.first, group.day, group.JID, {}});
        }
        // Reached when a row was just appended, so the last index is the entry's own.
        byJidAndDay.insert(key, rows.size() - 1);
    }
    return rows;
}

} // namespace

bool TVXChatHistoryListEntry::operator==(const TVXChatHistoryListEntry &other) const
{
    // Two entries are equal when they name the same partner on the same local day; the time of
    // day, the resource and the participants do not count.
    return date.toLocalTime().date() == other.date.toLocalTime().date() &&
           QXmppUtils::jidToBareJid(JID).compare(QXmppUtils::jidToBareJid(other.JID), Qt::CaseInsensitive) == 0;
}

void ChatHistoryListModel::setRows(QVector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Views get the first page; further rows appear through fetchMore or showRow.
    m_shown = std::min<int>(m_rows.size(), PageSize);
    // Names are worked out afresh with each read.
    m_names.clear();
    endResetModel();
}

bool ChatHistoryListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_shown < m_rows.size();
}

void ChatHistoryListModel::fetchMore(const QModelIndex &parent)
{
    // Asking for the first hidden row uncovers the page it is in.
    if (canFetchMore(parent))
        showRow(m_shown);
}

void ChatHistoryListModel::showRow(int row)
{
    // A row already shown or out of range must not get further, since an insertion has to be
    // announced with a range that is not empty.
    if (row < m_shown || row >= m_rows.size())
        return;
    // Rounds up to the end of the row's page. With a page of 100, row 250 gives (2 + 1) * 100 =
    // 300 rows, or fewer if the list ends before.
    const int shown = std::min<int>(m_rows.size(), (row / PageSize + 1) * PageSize);
    // The rows are already in m_rows; what is inserted is their visibility. m_shown has to change
    // between the two calls, as rowCount reports it.
    beginInsertRows({}, m_shown, shown - 1);
    m_shown = shown;
    endInsertRows();
}

void ChatHistoryListModel::namesChanged()
{
    m_names.clear();
    // Makes views ask again for the rows they know. With none shown there is no valid range to
    // announce.
    if (m_shown > 0)
        emit dataChanged(index(0, 0), index(m_shown - 1, 0));
}

QString ChatHistoryListModel::nameOf(const QString &jid) const
{
    // Painting asks for the same names again and again, so a JID is looked up once until the names
    // are cleared. Without a naming function, the part before the @ serves.
    auto found = m_names.constFind(jid);
    if (found == m_names.constEnd()) {
        found = m_names.insert(jid, m_nameOf ? m_nameOf(jid) : QXmppUtils::jidToUser(jid));
        TVX_LOG_DEBUG("Chat history names {} {}.", jid, *found);
    }
    return *found;
}

QString ChatHistoryListModel::participants(int row) const
{
    const Row &r = m_rows.at(row);
    // A one-to-one entry has no senders and is named after its partner.
    if (r.senders.isEmpty())
        return nameOf(r.JID);
    QString text;
    const QStringList &senders = r.senders;
    for (int i = 0; i < senders.size(); ++i) {
        const QString name = nameOf(senders[i]);
        if (i == 0)
            text = name;
        else if (!text.contains(name))
            text += QStringLiteral(", ") + name;
    }
    return text;
}

TVXChatHistoryListEntry ChatHistoryListModel::entry(int row) const
{
    const Row &r = m_rows.at(row);
    // In UTC, while DateRole gives local time. The comparison of entries converts to local time
    // first, so both mean the same day.
    return {QDateTime::fromMSecsSinceEpoch(r.first, Qt::UTC), r.JID, participants(row)};
}

QList<TVXChatHistoryListEntry> ChatHistoryListModel::entries() const
{
    QList<TVXChatHistoryListEntry> all;
    all.reserve(m_rows.size());
    // Goes through all rows, including those not yet shown, and so works out a name for each of
    // them.
    for (int row = 0; row < m_rows.size(); ++row)
        all.append(entry(row));
    return all;
}

int ChatHistoryListModel::rowCount(const QModelIndex &parent) const
{
    // The shown rows, not all that were read: this is what makes the paging work.
    return parent.isValid() ? 0 : m_shown;
}

int ChatHistoryListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ChatHistoryListModel::data(const QModelIndex &index, int role) const
{
    // A row that was read but not yet shown counts as missing, in step with rowCount.
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A room is marked as one: its participants alone would read like a chat with them.
        return isRoom(row.JID) ? QCoreApplication::translate("TVXChatHistoryWindowController", "Group Chat: %1")
                                     .arg(participants(index.row()))
                               : participants(index.row());
    case ParticipantsRole:
        return participants(index.row());
    case DateRole:
        // Local time, because the delegate prints the date part as the entry's day.
        return QDateTime::fromMSecsSinceEpoch(row.first, Qt::LocalTime);
    case JIDRole:
    case Qt::ToolTipRole:
        return row.JID;
    default:
        return {};
    }
}

TVXChatHistoryWindowController::TVXChatHistoryWindowController(TVXMessageArchivingCoreDataStorage *storage,
                                                               TVXChatWindowController *chat,
                                                               ConnectionManager *connectionManager, QObject *parent)
    : QObject(parent), m_storage(storage), m_chat(chat), m_connectionManager(connectionManager),
      m_list(new ChatHistoryListModel(this))
{
    m_messages = new ChatMessagesModel(storage, QString(), QString(), this);
    m_list->setNameOf([this](const QString &jid) { return displayName(jid); });
    m_fetchTimer.setSingleShot(true);
    m_fetchTimer.setInterval(FetchDelayMs);
    connect(&m_fetchTimer, &QTimer::timeout, this, &TVXChatHistoryWindowController::fetch);
    // A burst of archive writes causes one fetch, while the window shows.
    if (storage)
        connect(storage, &TVXMessageArchivingCoreDataStorage::changed, this, [this] {
            // Starting a running timer begins its delay anew, so the fetch comes FetchDelayMs
            // after the last write of a burst.
            if (m_shown)
                m_fetchTimer.start();
        });
    // Display names follow the roster once it has arrived.
    if (chat)
        if (auto *roster = chat->stream()->findExtension<QXmppRosterManager>())
            connect(roster, &QXmppRosterManager::rosterReceived, this, [this] {
                m_list->namesChanged();
                emit entriesChanged();
            });
    // And the function keys' names, once the user's keys have arrived.
    TVXFunctionKeyController *keys = chat ? chat->functionKeyController() : nullptr;
    // Without one from the chat, the program's function key controller is used if it has one.
    if (!keys)
        keys = ClientContext::program().existingService<TVXFunctionKeyController>();
    if (keys)
        connect(keys, &TVXFunctionKeyController::functionKeysListChanged, this, [this] {
            m_list->namesChanged();
            emit entriesChanged();
        });
    // With a connection manager the account follows its state from now on; without one, the chat's
    // archive JID is taken here.
    if (connectionManager) {
        NotificationCenter::defaultCenter()->addObserver(
            this, QString::fromLatin1(ConnectionManager::ConnectionStateChangedNotification), connectionManager,
            [this](const Notification &) { connectionStateDidChange(); });
        // Lower case matters because the queries compare streamBareJidStr exactly.
        setStreamBareJID(QXmppUtils::jidToBareJid(connectionManager->jabberID()).toLower());
    } else if (chat) {
        setStreamBareJID(chat->archiveBareJid());
    }
}

void TVXChatHistoryWindowController::connectionStateDidChange()
{
    if (!m_connectionManager)
        return;
    const QString jid = QXmppUtils::jidToBareJid(m_connectionManager->jabberID()).toLower();
    switch (m_connectionManager->connectionState()) {
    case TVXConnectionStateConnected:
        setStreamBareJID(jid);
        break;
    case TVXConnectionStateConnecting:
        // Connecting to another account empties the list at once, and the new account's history
        // follows when it is connected. A reconnect of the same account leaves everything as it
        // is, and so do the states not named here, which keeps the history readable offline.
        if (jid != m_streamBareJID)
            setStreamBareJID(QString());
        break;
    default:
        break;
    }
}

TVXChatHistoryWindowController::~TVXChatHistoryWindowController()
{
    // The read's completion uses this object, so the read has to be given up before the object
    // goes.
    if (m_read)
        *m_read = true;
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void TVXChatHistoryWindowController::setWindowShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Closed: nothing read, nothing held.
    if (!shown)
        m_fetchTimer.stop();
    // Called for both changes: shown, it starts a read; hidden, filter gives up the running read
    // and empties the list.
    fetch();
}

TVXChatWindowController *TVXChatHistoryWindowController::chatWindowController() const
{
    return m_chat;
}

void TVXChatHistoryWindowController::setStreamBareJID(const QString &jid)
{
    if (jid == m_streamBareJID)
        return;
    m_streamBareJID = jid;
    // The partner is cleared before the account changes, so the message model does not pair the
    // old partner with the new account.
    m_messages->setBareJid(QString());
    m_messages->setStreamBareJid(jid);
    // Keeps showRows from looking for the old account's selection among the new rows.
    m_selected = -1;
    emit streamBareJIDChanged();
    fetch();
}

void TVXChatHistoryWindowController::setPartnerJID(const QString &jid)
{
    // An unchanged value starts no read. The pop-up and the calendar can report the same choice
    // more than once, and the same check stands in the other setters.
    if (jid == m_partner)
        return;
    m_partner = jid;
    filter();
}

void TVXChatHistoryWindowController::setSearchText(const QString &text)
{
    // Cut before the comparison, so typing on beyond the limit changes nothing and starts no read.
    const QString bounded = text.left(TVXMessageArchivingCoreDataStorage::MaxSearchCharacters);
    if (bounded == m_search)
        return;
    m_search = bounded;
    filter();
}

void TVXChatHistoryWindowController::setFromDate(const QDate &date)
{
    if (date == m_from)
        return;
    m_from = date;
    filter();
}

void TVXChatHistoryWindowController::setToDate(const QDate &date)
{
    if (date == m_to)
        return;
    m_to = date;
    filter();
}

void TVXChatHistoryWindowController::fetch()
{
    // This read covers what the waiting timer was meant to fetch.
    m_fetchTimer.stop();
    ++m_fetchCount;
    filter();
}

QString TVXChatHistoryWindowController::ownJID() const
{
    // Used to leave the user's own messages out of a room's senders; the archive's account serves
    // when the chat has no JID to give.
    return m_chat && !m_chat->myBareJabberID().isEmpty() ? m_chat->myBareJabberID() : m_streamBareJID;
}

QString TVXChatHistoryWindowController::displayName(const QString &jid) const
{
    return m_chat ? m_chat->displayNameForJID(jid) : QXmppUtils::jidToUser(jid);
}

void TVXChatHistoryWindowController::filter()
{
    // At most one read is current. Giving up the old one keeps a slow result for earlier filters
    // from replacing that of the present ones.
    if (m_read) {
        *m_read = true;
        m_read.reset();
    }
    if (!m_storage || m_streamBareJID.isEmpty() || !m_shown) {
        showRows({});
        return;
    }
    // The filters as one condition with bound values, in the order partner, search, from, to.
    QString condition = QStringLiteral("streamBareJidStr = ? AND isComposing = 0");
    // Values are bound by position, so each one appended has to follow the order of the question
    // marks.
    QVariantList values{m_streamBareJID};
    // Matches the partner's own conversation and whole rooms in which the partner wrote, not just
    // the partner's messages there. The JID is sought in the resource, the part of fromJid after
    // the first slash: in "r/abc" the slash is at 2 and the text is taken from 3. The three values
    // fill the three marks.
    if (!m_partner.isEmpty()) {
        condition += QStringLiteral(" AND (bareJidStr = ? OR bareJidStr IN (SELECT DISTINCT bareJidStr FROM messages WHERE "
                                    "streamBareJidStr = ? AND type = 'groupchat' AND instr(substr(fromJid, "
                                    "instr(fromJid, '/') + 1), ?) > 0))");
        values << m_partner << m_streamBareJID << m_partner;
    }
    if (!m_search.isEmpty()) {
        // Both sides go through fold so that they are compared alike. It is not built into SQLite,
        // so the connection used for the read has to provide it.
        condition += QStringLiteral(" AND instr(fold(body), fold(?)) > 0");
        values << m_search;
    }
    // Either bound also makes the statement name the index messages_timestamp. SQLite refuses to
    // prepare it when no such index exists, so renaming the index breaks filtering by day.
    if (m_from.isValid()) {
        condition += QStringLiteral(" AND timestamp >= ?");
        // Local midnight at the start of the day, itself included.
        values << msecs(QDateTime(m_from, QTime(0, 0)));
    }
    if (m_to.isValid()) {
        condition += QStringLiteral(" AND timestamp < ?");
        // The next day's midnight, itself excluded, so the same day in both fields covers that
        // whole day. Adding a calendar day instead of 24 hours stays right when the clocks change.
        values << msecs(QDateTime(m_to.addDays(1), QTime(0, 0)));
    }
    // Without day bounds the rows are read in the table's order; with them through the time index.
    const QString sql = QStringLiteral("SELECT id, bareJidStr, type = 'groupchat', fromJid, timestamp FROM messages %1 WHERE ")
                            .arg(m_from.isValid() || m_to.isValid() ? QStringLiteral("INDEXED BY messages_timestamp")
                                                                    : QStringLiteral("NOT INDEXED")) +
                        condition;
    // Shared by both callbacks: the read fills them, and the completion looks at them afterwards.
    auto rows = std::make_shared<std::optional<QVector<Row>>>();
    auto same = std::make_shared<bool>(false);
    // The entries on screen, compared with the read's on the reader thread: a read that finds the same entries (a
    // search all of them match, a fetch after a write elsewhere) leaves the list as it is, scrolled and selected.
    const QVector<Row> listed = m_list->rows();
    // The reading callback gets copies of all it needs and touches no member. The user's own JID
    // and the time zone are taken here, before the work leaves this thread.
    m_read = m_storage->readInBackground(
        [sql, values, rows, same, listed, own = ownJID(), days = LocalDays()](sqlite3 *db) {
            *rows = readRows(db, sql, values, own, days);
            *same = *rows && **rows == listed;
            // Released here, not by the main thread.
            if (*same)
                rows->reset();
        },
        [this, rows, same, listed = listed.constData()] {
            // This read has ended, so neither filter nor the destructor has anything left to give
            // up.
            m_read.reset();
            if (*same) {
                // Names are still worked out afresh with each read.
                if (m_list->rows().constData() == listed) {
                    // The same data pointer shows that the list has not been replaced since the
                    // read began, so the finding still holds.
                    m_list->namesChanged();
                    emit entriesChanged();
                } else {
                    // The list was replaced while the read ran. "Same" spoke of the old rows and
                    // the result was already released, so the archive is read again.
                    filter();
                }
                return;
            }
            // A failed read leaves the list as it was.
            if (*rows)
                showRows(std::move(**rows));
        });
}

void TVXChatHistoryWindowController::showRows(QVector<ChatHistoryListModel::Row> rows)
{
    // A reference to the model's own rows: after setRows it shows the new ones. The selected
    // partner and day are therefore copied out first.
    const QVector<Row> &shown = m_list->rows();
    const bool selected = m_selected >= 0 && m_selected < shown.size();
    const QString selectedJid = selected ? shown[m_selected].JID : QString();
    const qint64 selectedDay = selected ? shown[m_selected].day : 0;
    m_list->setRows(std::move(rows));
    // The selection stays on its partner and day while they are listed.
    int row = -1;
    for (int i = 0; i < shown.size() && selected; ++i)
        if (shown[i].day == selectedDay && shown[i].JID == selectedJid)
            row = i;
    // Neither a row nor -1, so selectEntry does not take the new row for the old one and return
    // early. After the reset even an unchanged row number has to be shown and passed to the
    // message model again.
    m_selected = -2;
    selectEntry(row);
    TVX_LOG_DEBUG("Chat history lists {} entries.", shown.size());
    emit entriesChanged();
}

void TVXChatHistoryWindowController::selectEntry(int row)
{
    if (row == m_selected)
        return;
    // A row outside the list counts as no selection.
    m_selected = row >= 0 && row < m_list->rows().size() ? row : -1;
    if (m_selected < 0) {
        m_messages->setBareJid(QString());
        return;
    }
    // Pages are extended up to the row, so the window can form a valid index for it when it
    // restores the selection.
    m_list->showRow(m_selected);
    const Row &entry = m_list->rows()[m_selected];
    const QDate day = QDate::fromJulianDay(entry.day);
    // From local midnight to the next, given in UTC: at two hours ahead of UTC, the 3rd runs from
    // 22:00 on the 2nd to 22:00 on the 3rd. The range is in place before the partner is set.
    m_messages->setDateRange(QDateTime(day, QTime(0, 0)).toUTC(), QDateTime(day.addDays(1), QTime(0, 0)).toUTC());
    m_messages->setBareJid(QXmppUtils::jidToBareJid(entry.JID));
}

void TVXChatHistoryWindowController::windowDidBecomeMain()
{
    // Messages this brings into the archive reach the list through the storage's changed signal
    // and the fetch timer.
    if (m_chat)
        m_chat->syncMessageArchive();
}

QSet<QString> TVXChatHistoryWindowController::contactJabberIDsForRoomJID(const QString &roomJid) const
{
    QSet<QString> jids;
    if (!m_storage)
        return jids;
    QSqlQuery query(m_storage->database());
    query.prepare(QStringLiteral("SELECT DISTINCT fromJid FROM messages WHERE streamBareJidStr = ? AND bareJidStr = ? AND "
                                 "type = 'groupchat'"));
    query.addBindValue(m_streamBareJID);
    query.addBindValue(roomJid);
    if (query.exec())
        while (query.next()) {
            // DISTINCT works on the full sender as archived; several of them can come down to one
            // person, which the set then merges.
            const QString sender = roomSender(query.value(0).toString());
            if (!sender.isEmpty() && sender != m_streamBareJID)
                jids.insert(sender);
        }
    return jids;
}

QSet<QString> TVXChatHistoryWindowController::contactJabberIDs() const
{
    QSet<QString> jids;
    if (!m_storage)
        return jids;
    QSqlQuery query(m_storage->database());
    query.prepare(QStringLiteral("SELECT DISTINCT bareJidStr FROM contacts WHERE streamBareJidStr = ?"));
    query.addBindValue(m_streamBareJID);
    if (!query.exec())
        return jids;
    while (query.next()) {
        const QString jid = query.value(0).toString();
        // A room is replaced by the people who wrote in it and is not offered as a partner itself.
        // This costs one more query per room.
        if (isRoom(jid))
            jids.unite(contactJabberIDsForRoomJID(jid));
        else
            jids.insert(jid);
    }
    return jids;
}

QStringList TVXChatHistoryWindowController::bareJIDStrsOfGroupChatMessagesForJabberID(const QString &jid) const
{
    QStringList rooms;
    if (!m_storage)
        return rooms;
    QSqlQuery query(m_storage->database());
    // The same test as in filter's partner condition. Both have to change together, or this list
    // of rooms would differ from those the filter finds.
    query.prepare(QStringLiteral("SELECT DISTINCT bareJidStr FROM messages WHERE streamBareJidStr = ? AND type = "
                                 "'groupchat' AND instr(substr(fromJid, instr(fromJid, '/') + 1), ?) > 0"));
    query.addBindValue(m_streamBareJID);
    query.addBindValue(jid);
    if (query.exec())
        while (query.next())
            rooms.append(query.value(0).toString());
    return rooms;
}

QList<TVXChatHistoryWindowController::Partner> TVXChatHistoryWindowController::partners() const
{
    // The empty JID means no partner filter. The entry is kept out of the sorted list so that it
    // stays first whatever the names are.
    QList<Partner> items{{QCoreApplication::translate("TVXChatHistoryWindowController", "All"), QString()}};
    QList<Partner> people;
    for (const QString &jid : contactJabberIDs())
        people.append({displayName(jid), jid});
    // The set gives its JIDs in no fixed order, so the sort is what keeps the pop-up's order
    // steady between openings.
    std::sort(people.begin(), people.end(),
              [](const Partner &a, const Partner &b) { return a.title.localeAwareCompare(b.title) < 0; });
    return items + people;
}
