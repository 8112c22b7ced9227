#include "TVXChatHistoryWindowController.h"

#include "ChatConstants.h"
#include "ChatMessagesModel.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "TVXChatWindowController.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmppClient.h>
#include <QXmppRosterManager.h>
#include <QXmppUtils.h>
#include <algorithm>
#include <memory>
#include <sqlite3.h>

namespace {

bool isRoom(const QString &jid)
{
    return QXmppUtils::jidToDomain(jid).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix));
}

// The sender a room message's resource names: the JID in "name <jid>", else the resource itself.
QString roomSender(const QString &fromJid)
{
    const QString resource = QXmppUtils::jidToResource(fromJid);
    if (resource.isEmpty())
        return {};
    const auto [name, jid] = TVXChatWindowController::nameAndJabberID(resource);
    Q_UNUSED(name);
    return jid && !jid->isEmpty() ? QXmppUtils::jidToBareJid(*jid).toLower() : resource;
}

qint64 msecs(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

using Group = TVXChatHistoryWindowController::Group;

struct GroupKey {
    QString JID;
    QString sender;
    qint64 day;
    bool operator==(const GroupKey &other) const = default;
};

uint qHash(const GroupKey &key, uint seed = 0)
{
    return ::qHash(key.JID, ::qHash(key.sender, ::qHash(key.day, seed)));
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = static_cast<const QChar *>(sqlite3_column_text16(statement, column));
    return text ? QString(text, sqlite3_column_bytes16(statement, column) / int(sizeof(QChar))) : QString();
}

// The history's groups on the reader thread: the rows of sql (id, bareJidStr, whether a room message, fromJid,
// timestamp) by partner or room sender and local day, each dated by its first row, in the order of those. The local
// day is worked out once per quarter hour (every zone's offset is a multiple of it).
QList<Group> readGroups(sqlite3 *db, const QString &sql, const QVariantList &values)
{
    QList<Group> groups;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        TVX_LOG_ERROR("Cannot read the chat history: {}", sqlite3_errmsg(db));
        return groups;
    }
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].userType() == QMetaType::QString) {
            const QString text = values[i].toString();
            sqlite3_bind_text16(statement, i + 1, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement, i + 1, values[i].toLongLong());
        }
    }
    constexpr qint64 Quarter = 15 * 60 * 1000;
    QHash<qint64, qint64> dayOfQuarter;
    QHash<GroupKey, int> indexOf;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const qint64 rowid = sqlite3_column_int64(statement, 0);
        const bool room = sqlite3_column_int(statement, 2) != 0;
        const qint64 at = sqlite3_column_int64(statement, 4);
        const qint64 quarter = at >= 0 ? at / Quarter : (at - Quarter + 1) / Quarter;
        auto day = dayOfQuarter.constFind(quarter);
        if (day == dayOfQuarter.constEnd())
            day = dayOfQuarter.insert(quarter,
                                      QDateTime::fromMSecsSinceEpoch(quarter * Quarter, Qt::LocalTime).date().toJulianDay());
        GroupKey key{columnText(statement, 1), room ? columnText(statement, 3) : QString(), *day};
        const auto found = indexOf.constFind(key);
        if (found == indexOf.constEnd()) {
            indexOf.insert(key, groups.size());
            groups.append({key.JID, key.sender, at, rowid});
            continue;
        }
        Group &group = groups[*found];
        if (at < group.first || (at == group.first && rowid < group.firstRowid)) {
            group.first = at;
            group.firstRowid = rowid;
        }
    }
    if (rc != SQLITE_DONE && rc != SQLITE_INTERRUPT)
        TVX_LOG_ERROR("Cannot read the chat history: {}", sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        return a.first != b.first ? a.first < b.first : a.firstRowid < b.firstRowid;
    });
    return groups;
}

} // namespace

bool TVXChatHistoryListEntry::operator==(const TVXChatHistoryListEntry &other) const
{
    return date.toLocalTime().date() == other.date.toLocalTime().date() &&
           QXmppUtils::jidToBareJid(JID).compare(QXmppUtils::jidToBareJid(other.JID), Qt::CaseInsensitive) == 0;
}

void ChatHistoryListModel::setEntries(QList<TVXChatHistoryListEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int ChatHistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_entries.size();
}

int ChatHistoryListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ChatHistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const TVXChatHistoryListEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A room is marked as one: its participants alone would read like a chat with them.
        return isRoom(entry.JID)
                   ? QCoreApplication::translate("TVXChatHistoryWindowController", "Group Chat: %1").arg(entry.participants)
                   : entry.participants;
    case ParticipantsRole:
        return entry.participants;
    case DateRole:
        return entry.date.toLocalTime();
    case JIDRole:
        return entry.JID;
    case Qt::ToolTipRole:
        return entry.JID;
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
    m_fetchTimer.setSingleShot(true);
    m_fetchTimer.setInterval(FetchDelayMs);
    connect(&m_fetchTimer, &QTimer::timeout, this, &TVXChatHistoryWindowController::fetch);
    // A burst of archive writes causes one fetch, while the window shows.
    if (storage)
        connect(storage, &TVXMessageArchivingCoreDataStorage::changed, this, [this] {
            if (m_shown)
                m_fetchTimer.start();
        });
    // Display names follow the roster once it has arrived.
    if (chat)
        if (auto *roster = chat->stream()->findExtension<QXmppRosterManager>())
            connect(roster, &QXmppRosterManager::rosterReceived, this, [this] { showEntries(entriesOf(m_groups)); });
    if (connectionManager) {
        NotificationCenter::defaultCenter()->addObserver(
            this, QString::fromLatin1(ConnectionManager::ConnectionStateChangedNotification), connectionManager,
            [this](const Notification &) { connectionStateDidChange(); });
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
        if (jid != m_streamBareJID)
            setStreamBareJID(QString());
        break;
    default:
        break;
    }
}

TVXChatHistoryWindowController::~TVXChatHistoryWindowController()
{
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
    m_messages->setBareJid(QString());
    m_messages->setStreamBareJid(jid);
    m_selected = -1;
    emit streamBareJIDChanged();
    fetch();
}

void TVXChatHistoryWindowController::setPartnerJID(const QString &jid)
{
    if (jid == m_partner)
        return;
    m_partner = jid;
    filter();
}

void TVXChatHistoryWindowController::setSearchText(const QString &text)
{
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
    m_fetchTimer.stop();
    ++m_fetchCount;
    filter();
}

QString TVXChatHistoryWindowController::ownJID() const
{
    return m_chat && !m_chat->myBareJabberID().isEmpty() ? m_chat->myBareJabberID() : m_streamBareJID;
}

QString TVXChatHistoryWindowController::displayName(const QString &jid) const
{
    return m_chat ? m_chat->nameForJID(jid) : QXmppUtils::jidToUser(jid);
}

void TVXChatHistoryWindowController::filter()
{
    if (m_read) {
        *m_read = true;
        m_read.reset();
    }
    if (!m_storage || m_streamBareJID.isEmpty() || !m_shown) {
        m_groups.clear();
        showEntries({});
        return;
    }
    // The filters as one condition with bound values, in the order partner, search, from, to.
    QString condition = QStringLiteral("streamBareJidStr = ? AND isComposing = 0");
    QVariantList values{m_streamBareJID};
    if (!m_partner.isEmpty()) {
        condition += QStringLiteral(" AND (bareJidStr = ? OR bareJidStr IN (SELECT DISTINCT bareJidStr FROM messages WHERE "
                                    "streamBareJidStr = ? AND type = 'groupchat' AND instr(substr(fromJid, "
                                    "instr(fromJid, '/') + 1), ?) > 0))");
        values << m_partner << m_streamBareJID << m_partner;
    }
    if (!m_search.isEmpty()) {
        condition += QStringLiteral(" AND instr(fold(body), fold(?)) > 0");
        values << m_search;
    }
    if (m_from.isValid()) {
        condition += QStringLiteral(" AND timestamp >= ?");
        values << msecs(QDateTime(m_from, QTime(0, 0)));
    }
    if (m_to.isValid()) {
        condition += QStringLiteral(" AND timestamp < ?");
        values << msecs(QDateTime(m_to.addDays(1), QTime(0, 0)));
    }
    // Without day bounds the rows are read in the table's order; with them through the time index.
    const QString sql = QStringLiteral("SELECT id, bareJidStr, type = 'groupchat', fromJid, timestamp FROM messages %1 WHERE ")
                            .arg(m_from.isValid() || m_to.isValid() ? QStringLiteral("INDEXED BY messages_timestamp")
                                                                    : QStringLiteral("NOT INDEXED")) +
                        condition;
    auto groups = std::make_shared<QList<Group>>();
    m_read = m_storage->readInBackground([sql, values, groups](sqlite3 *db) { *groups = readGroups(db, sql, values); },
                                         [this, groups] {
                                             m_read.reset();
                                             m_groups = std::move(*groups);
                                             showEntries(entriesOf(m_groups));
                                         });
}

QList<TVXChatHistoryListEntry> TVXChatHistoryWindowController::entriesOf(const QList<Group> &groups) const
{
    QList<TVXChatHistoryListEntry> entries;
    const QString own = ownJID();
    QHash<QString, int> byJidAndDay;
    QHash<QString, QString> names;
    const auto nameOf = [&](const QString &jid) {
        auto it = names.find(jid);
        if (it == names.end())
            it = names.insert(jid, displayName(jid));
        return *it;
    };
    for (const Group &group : groups) {
        TVXChatHistoryListEntry entry;
        entry.JID = group.JID;
        entry.date = QDateTime::fromMSecsSinceEpoch(group.first, Qt::UTC);
        const QString key = entry.JID + QLatin1Char('\n') + entry.date.toLocalTime().date().toString(Qt::ISODate);
        if (isRoom(entry.JID)) {
            const QString sender = roomSender(group.sender);
            if (sender.isEmpty() || sender == own)
                continue;
            const QString name = nameOf(sender);
            const auto found = byJidAndDay.constFind(key);
            if (found != byJidAndDay.constEnd()) {
                TVXChatHistoryListEntry &existing = entries[*found];
                if (!existing.participants.contains(name))
                    existing.participants += QStringLiteral(", ") + name;
                continue;
            }
            entry.participants = name;
        } else {
            if (byJidAndDay.contains(key))
                continue;
            entry.participants = nameOf(entry.JID);
        }
        byJidAndDay.insert(key, entries.size());
        entries.append(entry);
    }
    return entries;
}

void TVXChatHistoryWindowController::showEntries(const QList<TVXChatHistoryListEntry> &entries)
{
    const QString selectedJid =
        m_selected >= 0 && m_selected < m_list->entries().size() ? m_list->entries()[m_selected].JID : QString();
    const QDate selectedDay = m_selected >= 0 && m_selected < m_list->entries().size()
                                  ? m_list->entries()[m_selected].date.toLocalTime().date()
                                  : QDate();
    m_list->setEntries(entries);
    // The selection stays on its partner and day while they are listed.
    int row = -1;
    for (int i = 0; i < m_list->entries().size() && !selectedJid.isEmpty(); ++i)
        if (m_list->entries()[i].JID == selectedJid && m_list->entries()[i].date.toLocalTime().date() == selectedDay)
            row = i;
    m_selected = -2;
    selectEntry(row);
    TVX_LOG_DEBUG("Chat history lists {} entries.", m_list->entries().size());
    emit entriesChanged();
}

void TVXChatHistoryWindowController::selectEntry(int row)
{
    if (row == m_selected)
        return;
    m_selected = row >= 0 && row < m_list->entries().size() ? row : -1;
    if (m_selected < 0) {
        m_messages->setBareJid(QString());
        return;
    }
    const TVXChatHistoryListEntry &entry = m_list->entries()[m_selected];
    const QDate day = entry.date.toLocalTime().date();
    m_messages->setDateRange(QDateTime(day, QTime(0, 0)).toUTC(), QDateTime(day.addDays(1), QTime(0, 0)).toUTC());
    m_messages->setBareJid(QXmppUtils::jidToBareJid(entry.JID));
}

void TVXChatHistoryWindowController::windowDidBecomeMain()
{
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
    QList<Partner> items{{QCoreApplication::translate("TVXChatHistoryWindowController", "All"), QString()}};
    QList<Partner> people;
    for (const QString &jid : contactJabberIDs())
        people.append({displayName(jid), jid});
    std::sort(people.begin(), people.end(),
              [](const Partner &a, const Partner &b) { return a.title.localeAwareCompare(b.title) < 0; });
    return items + people;
}
