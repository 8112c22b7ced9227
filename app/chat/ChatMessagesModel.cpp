/*
 * Keeps a window of one conversation's archived messages in m_rows and serves it to item views,
 * with one message remembered on either side so that day and group borders come out right at the
 * edges. Archive changes restart a timer that ends in refetch(), which appends what is new, or
 * rereads when the archive's count for the window no longer matches. Paging extends the window at
 * one end and trims it at the other. Changing the account, conversation or date range starts over
 * at the newest page. After release() the model stays empty until reload().
 */
#include "ChatMessagesModel.h"

#include "ChatConstants.h"
#include "TVXChatWindowController.h"

#include <QXmppUtils.h>
#include <algorithm>

// Reads the newest page at once, so the model has its rows before a view is attached. A null
// m_storage gives an empty list. m_room is derived from the domain's prefix and has to be worked
// out again whenever m_bareJid changes.
ChatMessagesModel::ChatMessagesModel(TVXMessageArchivingCoreDataStorage *storage, const QString &streamBareJid,
                                     const QString &bareJid, QObject *parent)
    : QAbstractListModel(parent), m_storage(storage), m_streamBareJid(streamBareJid), m_bareJid(bareJid),
      m_room(QXmppUtils::jidToDomain(bareJid).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix)))
{
    m_refetch.setSingleShot(true);
    m_refetch.setInterval(RefetchDelayMs);
    connect(&m_refetch, &QTimer::timeout, this, &ChatMessagesModel::refetch);
    if (m_storage)
        connect(m_storage, &TVXMessageArchivingCoreDataStorage::changed, this, &ChatMessagesModel::scheduleRefetch);
    readNewest();
}

// Starting a running QTimer restarts it, so a burst of changes costs one read: changes at 0, 60
// and 120 ms lead to a single refetch at 220 ms.
void ChatMessagesModel::scheduleRefetch()
{
    if (!m_released)
        m_refetch.start();
}

void ChatMessagesModel::setStreamBareJid(const QString &jid)
{
    // An empty account JID is ignored, so the rows of the last known account stay.
    if (jid == m_streamBareJid || jid.isEmpty())
        return;
    m_streamBareJid = jid;
    readNewest();
}

QDateTime ChatMessagesModel::conversationStart(const QDateTime &now)
{
    // At 10:00 on a Tuesday, 16 hours back is Monday 18:00, so the list starts on Monday at 00:00.
    // At 17:00 it is Tuesday 01:00, and the list starts on Tuesday at 00:00.
    return QDateTime(now.toLocalTime().addSecs(-ConversationLookBackSeconds).date(), QTime(0, 0)).toUTC();
}

void ChatMessagesModel::setBareJid(const QString &jid)
{
    if (jid == m_bareJid)
        return;
    m_bareJid = jid;
    m_room = QXmppUtils::jidToDomain(jid).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix));
    readNewest();
}

void ChatMessagesModel::setDateRange(const QDateTime &from, const QDateTime &to)
{
    // m_rangeSet tells a range that was set from the initial one, so the first call reads even
    // when its bounds equal those m_range began with.
    if (m_rangeSet && from == m_range.from && to == m_range.to)
        return;
    m_rangeSet = true;
    m_range = {from, to};
    readNewest();
}

void ChatMessagesModel::readNewest()
{
    // The read below covers whatever change the timer was waiting for.
    m_refetch.stop();
    beginResetModel();
    m_rows.clear();
    m_beforeFirst.reset();
    m_afterLast.reset();
    m_atStart = m_atEnd = true;
    if (m_storage && !m_released && !m_bareJid.isEmpty()) {
        // One row more than the page is asked for. If 129 come back, older messages exist: the
        // oldest of the 129 becomes m_beforeFirst instead of a row, which leaves 128.
        m_rows = m_storage->messagesBefore(m_streamBareJid, m_bareJid, std::nullopt, PageSize + 1, m_range);
        if (m_rows.size() > PageSize) {
            m_beforeFirst = m_rows.takeFirst();
            m_atStart = false;
        }
        // The typing record has to be the last row, because messageRows() and refetch() look for
        // it only there.
        if (auto typing = m_storage->typingRecord(m_streamBareJid, m_bareJid, m_range))
            m_rows.append(*typing);
    }
    readSenderColors();
    endResetModel();
}

void ChatMessagesModel::readAgain()
{
    // At the end the window goes back to the newest page, even if it had grown to several pages.
    if (m_atEnd) {
        readNewest();
        return;
    }
    // The same stretch of the conversation as it is now, as many rows as before.
    const std::optional<Key> after =
        m_beforeFirst ? std::optional<Key>(TVXMessageArchivingCoreDataStorage::keyOf(*m_beforeFirst)) : std::nullopt;
    const int count = std::max(1, messageRows());
    beginResetModel();
    // Reading starts behind m_beforeFirst, which itself stays as it is. With none, it starts at
    // the first message of the range.
    m_rows = readForward(after, count, &m_atEnd, &m_afterLast);
    readSenderColors();
    endResetModel();
}

// Asks for one row more than wanted. With count 128, a 129th row means the end is not reached, and
// that row goes to next; 128 or fewer mean the end. m_storage is used unchecked, so callers must
// have tested it.
QList<ArchivedChatMessage> ChatMessagesModel::readForward(const std::optional<Key> &after, int count, bool *atEnd,
                                                          std::optional<ArchivedChatMessage> *next) const
{
    QList<ArchivedChatMessage> rows = m_storage->messagesAfter(m_streamBareJid, m_bareJid, after, count + 1, m_range);
    *atEnd = rows.size() <= count;
    next->reset();
    if (!*atEnd)
        *next = rows.takeLast();
    else if (auto typing = m_storage->typingRecord(m_streamBareJid, m_bareJid, m_range))
        rows.append(*typing);
    return rows;
}

// Rooms colour their occupants by first appearance in the room's whole archive, so colours stay as the window moves
// and from one opening to the next; the store finds each sender's first message in an index.
void ChatMessagesModel::readSenderColors()
{
    m_senderColors.clear();
    if (!m_room || !m_storage || m_released)
        return;
    // The order of roomSenders() decides the colours, since addSenderColor() numbers the senders
    // as they come.
    for (const QString &sender : m_storage->roomSenders(m_streamBareJid, m_bareJid))
        addSenderColor(sender);
}

void ChatMessagesModel::addSenderColor(const QString &from)
{
    // The others only: the user's own messages and senders without a place in the room take no colour.
    const QString resource = QXmppUtils::jidToResource(from);
    if (resource.isEmpty() || isOwnRoomSender(resource) || m_senderColors.contains(from))
        return;
    // The size before the insertion is the next free number: the first sender gets 0, the second
    // 1. The key includes the nickname, so an occupant who returns under another one counts as a
    // new sender.
    m_senderColors.insert(from, m_senderColors.size());
}

// Senders not seen before are numbered after the known ones, so a number already given does not
// change while rows are added.
void ChatMessagesModel::addSenderColors(const QList<ArchivedChatMessage> &rows)
{
    if (!m_room)
        return;
    for (const ArchivedChatMessage &row : rows)
        if (row.type == QLatin1String("groupchat"))
            addSenderColor(row.from);
}

int ChatMessagesModel::messageRows() const
{
    // Five rows ending in a typing record hold four messages.
    return m_rows.size() - (!m_rows.isEmpty() && m_rows.last().isComposing ? 1 : 0);
}

std::optional<ChatMessagesModel::Key> ChatMessagesModel::firstMessageKey() const
{
    if (messageRows() == 0)
        return std::nullopt;
    return TVXMessageArchivingCoreDataStorage::keyOf(m_rows.first());
}

std::optional<ChatMessagesModel::Key> ChatMessagesModel::lastMessageKey() const
{
    const int count = messageRows();
    if (count == 0)
        return std::nullopt;
    return TVXMessageArchivingCoreDataStorage::keyOf(m_rows.at(count - 1));
}

// Works in stages. With no messages held, it checks whether there are any now; otherwise it
// compares counts over the window, and only then reads what follows the last message. Additions go
// out as insert and remove signals, because a reset would make attached views start over.
void ChatMessagesModel::refetch()
{
    m_refetch.stop();
    if (!m_storage || m_released)
        return;
    if (m_bareJid.isEmpty())
        return;
    if (messageRows() == 0) {
        // Read again only when the conversation has begun or its typing record changed.
        const auto typing = m_storage->typingRecord(m_streamBareJid, m_bareJid, m_range);
        // Without messages, the only possible row is a typing record. It is unchanged when there
        // was none and still is none, or when both have the same row id.
        const bool sameTyping = m_rows.isEmpty() ? !typing : typing && typing->rowid == m_rows.last().rowid;
        if (!sameTyping || !m_storage->messagesBefore(m_streamBareJid, m_bareJid, std::nullopt, 1, m_range).isEmpty())
            readNewest();
        return;
    }
    // A change inside the window (rows of a sync between, rows removed): read it again.
    const std::optional<Key> last = lastMessageKey();
    // The count takes in both end keys. With 128 rows and a message kept before them it must be
    // 129; one message synced in between makes it 130, one removed makes it 128.
    const Key from = m_beforeFirst ? TVXMessageArchivingCoreDataStorage::keyOf(*m_beforeFirst) : *firstMessageKey();
    const int held = messageRows() + (m_beforeFirst ? 1 : 0);
    if (m_storage->messageCountBetween(m_streamBareJid, m_bareJid, from, *last) != held) {
        readAgain();
        return;
    }
    // Away from the end, new messages lie beyond the window and are read by fetchNewer() later.
    if (!m_atEnd)
        return;
    // If more than 1024 messages have arrived, none of the present rows could stay in the window,
    // so the newest page replaces it.
    QList<ArchivedChatMessage> added = m_storage->messagesAfter(m_streamBareJid, m_bareJid, last, MaxRows + 1, m_range);
    if (added.size() > MaxRows) {
        readNewest();
        return;
    }
    const std::optional<ArchivedChatMessage> typing = m_storage->typingRecord(m_streamBareJid, m_bareJid, m_range);
    const bool hadTyping = m_rows.last().isComposing;
    const bool sameTyping = hadTyping ? typing && typing->rowid == m_rows.last().rowid : !typing;
    if (added.isEmpty() && sameTyping)
        return;
    // Taken before the rows change: the message that was last may get a follower and then no
    // longer end its group.
    const int lastBefore = messageRows() - 1;
    // A typing record that is outdated leaves first, then messages are inserted, then the current
    // record is added, which keeps it last at each step.
    if (hadTyping && !sameTyping) {
        beginRemoveRows({}, m_rows.size() - 1, m_rows.size() - 1);
        m_rows.removeLast();
        endRemoveRows();
    }
    addSenderColors(added);
    if (!added.isEmpty()) {
        // New messages go before a typing record that stays.
        const int at = messageRows();
        beginInsertRows({}, at, at + added.size() - 1);
        for (int i = 0; i < added.size(); ++i)
            m_rows.insert(at + i, added.at(i));
        endInsertRows();
    }
    if (typing && !sameTyping) {
        beginInsertRows({}, m_rows.size(), m_rows.size());
        m_rows.append(*typing);
        endInsertRows();
    }
    lastRowMayChange(lastBefore);
    trimOldest();
}

void ChatMessagesModel::fetchOlder()
{
    if (!canFetchOlder() || !m_storage)
        return;
    const std::optional<Key> first = firstMessageKey();
    if (!first)
        return;
    QList<ArchivedChatMessage> older = m_storage->messagesBefore(m_streamBareJid, m_bareJid, first, PageSize + 1, m_range);
    const bool more = older.size() > PageSize;
    std::optional<ArchivedChatMessage> before;
    if (more)
        before = older.takeFirst();
    // Nothing older is left, for example because the message in m_beforeFirst was removed from the
    // archive. Row 0 is now the conversation's first and may begin a day or group that it did not
    // begin before.
    if (older.isEmpty()) {
        m_atStart = true;
        m_beforeFirst.reset();
        emit dataChanged(index(0), index(0));
        return;
    }
    beginInsertRows({}, 0, older.size() - 1);
    m_rows = older + m_rows;
    // Set before endInsertRows(), since views may ask for the day and group of row 0 as soon as
    // that signals.
    m_beforeFirst = before;
    m_atStart = !more;
    endInsertRows();
    // The old first row's day and run start on a row of the window now.
    emit dataChanged(index(older.size()), index(older.size()));
    // With 1024 rows held and 128 fetched, the 128 newest rows go.
    trimNewest();
}

void ChatMessagesModel::fetchNewer()
{
    if (!canFetchNewer() || !m_storage)
        return;
    // The read also updates m_atEnd and m_afterLast. Away from the end no typing record is held,
    // so the new rows can simply follow the last one.
    const QList<ArchivedChatMessage> newer = readForward(lastMessageKey(), PageSize, &m_atEnd, &m_afterLast);
    addSenderColors(newer);
    const int lastBefore = m_rows.size() - 1;
    if (!newer.isEmpty()) {
        beginInsertRows({}, m_rows.size(), m_rows.size() + newer.size() - 1);
        m_rows += newer;
        endInsertRows();
    }
    lastRowMayChange(lastBefore);
    trimOldest();
}

void ChatMessagesModel::moveToStart()
{
    // When the oldest message is already in the window, nothing is read or reset.
    if (!canFetchOlder() || !m_storage)
        return;
    beginResetModel();
    m_rows = readForward(std::nullopt, PageSize, &m_atEnd, &m_afterLast);
    m_beforeFirst.reset();
    m_atStart = true;
    readSenderColors();
    endResetModel();
}

void ChatMessagesModel::moveToEnd()
{
    if (canFetchNewer())
        readNewest();
}

bool ChatMessagesModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && canFetchNewer();
}

void ChatMessagesModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        fetchNewer();
}

void ChatMessagesModel::trimOldest()
{
    const int excess = m_rows.size() - MaxRows;
    if (excess <= 0)
        return;
    // beginRemoveRows() must come before the erase, because listeners still read the leaving rows
    // through record() on its signal. Of 1152 rows, 0 to 127 go, and row 127 is kept as
    // m_beforeFirst.
    beginRemoveRows({}, 0, excess - 1);
    m_beforeFirst = m_rows.at(excess - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + excess);
    m_atStart = false;
    endRemoveRows();
    emit dataChanged(index(0), index(0));
}

void ChatMessagesModel::trimNewest()
{
    const int excess = m_rows.size() - MaxRows;
    if (excess <= 0)
        return;
    beginRemoveRows({}, MaxRows, m_rows.size() - 1);
    // Copied before the erase below destroys it. Setting m_atEnd to false afterwards lets
    // fetchNewer() bring the dropped rows back.
    m_afterLast = m_rows.at(MaxRows);
    m_rows.erase(m_rows.begin() + MaxRows, m_rows.end());
    m_atEnd = false;
    endRemoveRows();
    lastRowMayChange(MaxRows - 1);
}

void ChatMessagesModel::release()
{
    if (m_released)
        return;
    m_refetch.stop();
    beginResetModel();
    // Set before endResetModel(), so that a view reacting to the reset gets no from canFetchMore()
    // and starts no new read.
    m_released = true;
    m_rows = {};
    m_beforeFirst.reset();
    m_afterLast.reset();
    m_atStart = m_atEnd = true;
    m_senderColors.clear();
    m_fileTransfers.clear();
    endResetModel();
    m_storage->releaseMemory();
}

void ChatMessagesModel::reload()
{
    if (!m_released)
        return;
    // Has to be cleared first, since readNewest() reads nothing while it is set.
    m_released = false;
    readNewest();
}

int ChatMessagesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

// The pointer leads into m_rows and holds only until the rows change next.
const ArchivedChatMessage *ChatMessagesModel::record(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

// Row 0 has its neighbour outside m_rows. A window that begins in the middle of a day therefore
// marks no new day on its first row.
const ArchivedChatMessage *ChatMessagesModel::previousOf(int row) const
{
    if (row == 0)
        return m_beforeFirst ? &*m_beforeFirst : nullptr;
    return record(row - 1);
}

const ArchivedChatMessage *ChatMessagesModel::nextOf(int row) const
{
    if (row == m_rows.size() - 1)
        return m_afterLast ? &*m_afterLast : nullptr;
    return record(row + 1);
}

QDateTime ChatMessagesModel::localTime(const QDateTime &timestamp) const
{
    if (!timestamp.isValid())
        return timestamp.toLocalTime();
    // The cache is emptied as a whole, after a second or at 4096 entries. The timer is invalid
    // until its first start, so the first call comes through here too.
    if (!m_localTimesAge.isValid() || m_localTimesAge.hasExpired(LocalTimesKeptMs) || m_localTimes.size() >= MaxKeptLocalTimes) {
        m_localTimes.clear();
        m_localTimesAge.start();
    }
    const qint64 key = timestamp.toMSecsSinceEpoch();
    auto found = m_localTimes.constFind(key);
    if (found == m_localTimes.cend())
        found = m_localTimes.insert(key, timestamp.toLocalTime());
    return *found;
}

// Of two messages by one sender on one day, the second continues the group and gives false. With
// an info line between them it gives true, because its predecessor is then the info line.
bool ChatMessagesModel::startsRun(const ArchivedChatMessage &m, const ArchivedChatMessage *previous) const
{
    if (!previous || localTime(previous->timestamp).date() != localTime(m.timestamp).date())
        return true;
    // A partner's typing continues their group; an info line stands alone.
    const auto groupKind = [this](const ArchivedChatMessage &r) {
        const Kind kind = kindOf(r);
        return kind == Typing ? Incoming : kind;
    };
    // An error stands alone too, and ends the group before it.
    const Kind previousKind = groupKind(*previous);
    return previousKind == InfoLine || previousKind == Error || groupKind(m) == Error || previousKind != groupKind(m) ||
           previous->from != m.from;
}

void ChatMessagesModel::lastRowMayChange(int row)
{
    if (row >= 0 && row < m_rows.size())
        emit dataChanged(index(row), index(row));
}

// The order of the checks matters: an error stays an error even when it was outgoing, and a typing
// record is Typing whoever it came from.
ChatMessagesModel::Kind ChatMessagesModel::kindOf(const ArchivedChatMessage &m) const
{
    if (m.type == QLatin1String("error"))
        return Error;
    if (m.isComposing)
        return Typing;
    if (m.type == QLatin1String(ChatConstants::InfoLineType))
        return InfoLine;
    if (m.outgoing.value_or(false))
        return Outgoing;
    // The own messages of a room are archived from the room's echo, as incoming: the nickname names the sender.
    if (m_room && m.type == QLatin1String("groupchat") && isOwnRoomSender(QXmppUtils::jidToResource(m.from)))
        return Outgoing;
    return Incoming;
}

ChatMessagesModel::Kind ChatMessagesModel::kind(int row) const
{
    const ArchivedChatMessage *m = record(row);
    return m ? kindOf(*m) : Incoming;
}

// A nickname without a JID is tried as a JID itself. A plain name has no local part before an @
// and so does not match. Case is ignored on both sides.
bool ChatMessagesModel::isOwnRoomSender(const QString &resource) const
{
    if (resource.isEmpty() || m_streamBareJid.isEmpty())
        return false;
    const auto [name, jidText] = TVXChatWindowController::nameAndJabberID(resource);
    const QString sender = QXmppUtils::jidToBareJid(jidText.value_or(name)).toLower();
    return !QXmppUtils::jidToUser(sender).isEmpty() && sender == m_streamBareJid.toLower();
}

QString ChatMessagesModel::roomSenderKeyJID(const QString &resource)
{
    // A room occupant's nickname carries their JID ("name <jid>"); without one the name stands for the JID's
    // local part, so the key of a colleague who joined under their user name is found all the same.
    const auto [name, jidText] = TVXChatWindowController::nameAndJabberID(resource);
    const QString jid = jidText.value_or(name);
    if (!QXmppUtils::jidToUser(jid).isEmpty())
        return QXmppUtils::jidToBareJid(jid);
    // Such a name would give a malformed result, as "a/b" would become "a/b@", so the answer is
    // empty.
    if (name.isEmpty() || name.contains(QLatin1Char('@')) || name.contains(QLatin1Char('/')))
        return {};
    return name + QLatin1Char('@');
}

QVariant ChatMessagesModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    const ArchivedChatMessage *m = record(row);
    if (!m)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case BodyRole:
        return m->body;
    case KindRole:
        return int(kind(row));
    case RowIdRole:
        return m->rowid;
    case TimestampRole:
        return localTime(m->timestamp);
    case StartsDayRole: {
        const ArchivedChatMessage *previous = previousOf(row);
        return !previous || localTime(previous->timestamp).date() != localTime(m->timestamp).date();
    }
    case StartsRunRole:
        return startsRun(*m, previousOf(row));
    case EndsRunRole: {
        const ArchivedChatMessage *next = nextOf(row);
        // The same test as for StartsRunRole, asked of the next message with this one as its
        // predecessor, so the end of one group and the start of the next agree.
        return !next || startsRun(*next, m);
    }
    case SenderNameRole: {
        if (!m_room)
            return QXmppUtils::jidToUser(m->from);
        return TVXChatWindowController::nameAndJabberID(QXmppUtils::jidToResource(m->from)).first;
    }
    case SenderColorRole:
        return m_room ? m_senderColors.value(m->from, -1) : 0;
    case SenderJidRole: {
        if (!m_room)
            return QXmppUtils::jidToBareJid(m->from);
        return roomSenderKeyJID(QXmppUtils::jidToResource(m->from));
    }
    case FileTransferRole: {
        if (m->type != QLatin1String(ChatConstants::FileTransferType))
            return {};
        auto found = m_fileTransfers.find(m->rowid);
        // A stanza that gives no record is kept as an empty optional, so it is not parsed again
        // each time the row is asked for.
        if (found == m_fileTransfers.end()) {
            if (m_fileTransfers.size() > 4096)
                m_fileTransfers.clear();
            found = m_fileTransfers.insert(m->rowid, ChatFileTransferRecord::fromXml(m->stanza));
        }
        return *found ? QVariant::fromValue(**found) : QVariant();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessagesModel::roleNames() const
{
    // EndsRunRole and FileTransferRole have no name here and are reached by their number.
    return {
        {KindRole, "kind"},           {BodyRole, "body"},           {RowIdRole, "rowid"},       {TimestampRole, "timestamp"},
        {StartsDayRole, "startsDay"}, {StartsRunRole, "startsRun"}, {SenderNameRole, "sender"}, {SenderColorRole, "senderColor"},
        {SenderJidRole, "senderJid"}};
}
