#include "ChatMessagesModel.h"

#include "ChatConstants.h"
#include "TVXChatWindowController.h"

#include <QSqlQuery>
#include <QXmppUtils.h>

ChatMessagesModel::ChatMessagesModel(TVXMessageArchivingCoreDataStorage *storage, const QString &streamBareJid,
                                     const QString &bareJid, QObject *parent)
    : QAbstractListModel(parent), m_storage(storage), m_streamBareJid(streamBareJid), m_bareJid(bareJid),
      m_room(QXmppUtils::jidToDomain(bareJid).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix))), m_pages(64)
{
    m_refetch.setSingleShot(true);
    m_refetch.setInterval(RefetchDelayMs);
    connect(&m_refetch, &QTimer::timeout, this, &ChatMessagesModel::refetch);
    if (m_storage)
        connect(m_storage, &TVXMessageArchivingCoreDataStorage::changed, this, &ChatMessagesModel::scheduleRefetch);
    refetch();
}

void ChatMessagesModel::setStreamBareJid(const QString &jid)
{
    if (jid == m_streamBareJid || jid.isEmpty())
        return;
    m_streamBareJid = jid;
    beginResetModel();
    m_count = 0;
    m_pages.clear();
    endResetModel();
    refetch();
}

QDateTime ChatMessagesModel::conversationStart(const QDateTime &now)
{
    return QDateTime(now.toLocalTime().addSecs(-ConversationLookBackSeconds).date(), QTime(0, 0)).toUTC();
}

void ChatMessagesModel::setBareJid(const QString &jid)
{
    if (jid == m_bareJid)
        return;
    m_bareJid = jid;
    m_room = QXmppUtils::jidToDomain(jid).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix));
    beginResetModel();
    m_count = 0;
    m_pages.clear();
    m_senderColors.clear();
    endResetModel();
    refetch();
}

void ChatMessagesModel::setDateRange(const QDateTime &from, const QDateTime &to)
{
    if (m_rangeSet && from == m_range.from && to == m_range.to)
        return;
    m_rangeSet = true;
    m_range = {from, to};
    beginResetModel();
    m_count = 0;
    m_pages.clear();
    endResetModel();
    refetch();
}

void ChatMessagesModel::refetch()
{
    if (!m_storage)
        return;
    const int count = m_bareJid.isEmpty() ? 0 : m_storage->messageCount(m_streamBareJid, m_bareJid, m_range);
    if (m_room) {
        QSqlQuery query(m_storage->database());
        query.prepare(QStringLiteral("SELECT fromJid FROM messages WHERE streamBareJidStr = ? AND bareJidStr = ? AND "
                                     "type = 'groupchat' GROUP BY fromJid ORDER BY min(id)"));
        query.addBindValue(m_streamBareJid);
        query.addBindValue(m_bareJid);
        m_senderColors.clear();
        if (query.exec())
            while (query.next())
                m_senderColors.insert(query.value(0).toString(), m_senderColors.size());
    }
    // The last row may have been a typing record; anything but pure growth is taken as a new list.
    const ArchivedChatMessage *last = m_count > 0 ? record(m_count - 1) : nullptr;
    const bool lastWasTyping = last && last->isComposing;
    if (count > m_count && !lastWasTyping) {
        // The page of the old last row may be partly filled; that row may start a run no more.
        const int old = m_count;
        if (old > 0)
            m_pages.remove((old - 1) / PageSize);
        beginInsertRows({}, old, count - 1);
        m_count = count;
        endInsertRows();
        if (old > 0)
            emit dataChanged(index(old - 1), index(old - 1));
        return;
    }
    beginResetModel();
    m_count = count;
    m_pages.clear();
    endResetModel();
}

int ChatMessagesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

const ArchivedChatMessage *ChatMessagesModel::record(int row) const
{
    if (row < 0 || row >= m_count || !m_storage)
        return nullptr;
    const int page = row / PageSize;
    QList<ArchivedChatMessage> *rows = m_pages.object(page);
    if (!rows) {
        rows =
            new QList<ArchivedChatMessage>(m_storage->messages(m_streamBareJid, m_bareJid, page * PageSize, PageSize, m_range));
        m_pages.insert(page, rows);
    }
    const int at = row - page * PageSize;
    return at < rows->size() ? &rows->at(at) : nullptr;
}

ChatMessagesModel::Kind ChatMessagesModel::kind(int row) const
{
    const ArchivedChatMessage *m = record(row);
    if (!m)
        return Incoming;
    if (m->isComposing)
        return Typing;
    if (m->type == QLatin1String(ChatConstants::InfoLineType))
        return InfoLine;
    if (m->outgoing.value_or(false))
        return Outgoing;
    // The own messages of a room are archived from the room's echo, as incoming: the nickname names the sender.
    if (m_room && m->type == QLatin1String("groupchat") && isOwnRoomSender(QXmppUtils::jidToResource(m->from)))
        return Outgoing;
    return Incoming;
}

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
    if (name.isEmpty() || name.contains(QLatin1Char('@')) || name.contains(QLatin1Char('/')))
        return {};
    return name + QLatin1Char('@');
}

QString ChatMessagesModel::senderOf(const ArchivedChatMessage &record) const
{
    return record.from;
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
        return m->timestamp.toLocalTime();
    case StartsDayRole: {
        if (row == 0)
            return true;
        const ArchivedChatMessage *previous = record(row - 1);
        return !previous || previous->timestamp.toLocalTime().date() != m->timestamp.toLocalTime().date();
    }
    case StartsRunRole: {
        if (row == 0 || data(index, StartsDayRole).toBool())
            return true;
        const ArchivedChatMessage *previous = record(row - 1);
        return !previous || kind(row - 1) != kind(row) || previous->from != m->from;
    }
    case SenderNameRole: {
        if (!m_room)
            return QXmppUtils::jidToUser(m->from);
        return TVXChatWindowController::nameAndJabberID(QXmppUtils::jidToResource(m->from)).first;
    }
    case SenderColorRole:
        return m_senderColors.value(m->from, 0) % SenderColors;
    case SenderJidRole: {
        if (!m_room)
            return QXmppUtils::jidToBareJid(m->from);
        return roomSenderKeyJID(QXmppUtils::jidToResource(m->from));
    }
    case FileTransferRole: {
        if (m->type != QLatin1String(ChatConstants::FileTransferType))
            return {};
        auto found = m_fileTransfers.find(m->rowid);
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
    return {
        {KindRole, "kind"},           {BodyRole, "body"},           {RowIdRole, "rowid"},       {TimestampRole, "timestamp"},
        {StartsDayRole, "startsDay"}, {StartsRunRole, "startsRun"}, {SenderNameRole, "sender"}, {SenderColorRole, "senderColor"},
        {SenderJidRole, "senderJid"}};
}
